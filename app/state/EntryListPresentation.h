#pragma once

// What the entry list shows of a document's catalog: the checks' findings and statistics, one row per entry,
// the rows listed after the filter and the search with the folded texts the search looks in, the header
// row, the selection and the focus requests to the editor. The catalog belongs to the host, the document,
// which tells the presentation how it changed. Lives on the main thread; every observable field has its own
// signal, emitted after the value is stored, followed by changed().

#include "app/state/CatalogReadLease.h"
#include "app/state/EntryRows.h"
#include "app/state/FoldedSearchTexts.h"
#include "app/state/ObservedField.h"
#include "app/state/platform/Scheduler.h"
#include "core/checks/POValidator.h"
#include "core/checks/ValidationIssue.h"
#include "core/model/CatalogStats.h"
#include "core/model/POCatalog.h"
#include "core/text/Uuid.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VelaUI {

class Preferences;

// What checking a whole catalog finds: the entries' and the header's issues, the statistics and one row per
// entry (none for a header-like one). Made from the catalog alone, so that a worker can make it right after
// reading the file and the document adopts it instead of checking again.
struct CatalogCheck {
    VelaCore::CatalogIssues issues;
    std::vector<VelaCore::ValidationIssue> headerIssues;
    VelaCore::CatalogStats stats;
    std::vector<EntryRow> entryRows;
    // What the list shows of them first: the filter "all", no search.
    std::vector<EntryRow> listedRows;
};

class EntryListPresentation : public QObject {
    Q_OBJECT
public:
    using Time = std::chrono::system_clock::time_point;

    // What the presentation needs of the document that holds the catalog.
    class Host {
    public:
        virtual const VelaCore::POCatalog &catalog() const = 0;
        virtual std::optional<std::size_t> positionOf(const VelaCore::Uuid &id) const = 0;
        virtual const VelaCore::POEntry *entry(const std::optional<VelaCore::Uuid> &id) const = 0;
        virtual std::optional<VelaCore::Uuid> headerEntryID() const = 0;
        virtual std::optional<std::string> languageLabel() const = 0;
        virtual bool isTemplate() const = 0;
        virtual const std::filesystem::path &url() const = 0;
        virtual void showStatus(const std::string &text) = 0;

    protected:
        ~Host() = default;
    };

    // Checks the whole catalog, on any thread.
    static CatalogCheck checkWhole(const VelaCore::POCatalog &catalog, bool isTemplate);

    // `check`: checkWhole of the host's catalog made beforehand, adopted instead of checking again. Lists
    // the rows and chooses the first selection.
    EntryListPresentation(Host &host, std::shared_ptr<Preferences> preferences, Scheduler &scheduler,
                          std::shared_ptr<CatalogCheck> check);
    ~EntryListPresentation() override;

    const std::optional<VelaCore::Uuid> &selectedEntryID() const { return selectedEntryID_; }
    EntryFilter filter() const { return filter_; }
    const std::string &searchText() const { return searchText_; }
    const std::vector<EntryRow> &rows() const { return rows_; }
    const std::optional<EntryRowData> &headerRow() const { return headerRow_; }
    const VelaCore::CatalogStats &stats() const { return stats_; }
    const VelaCore::CatalogIssues &issues() const { return issues_; }
    const std::vector<VelaCore::ValidationIssue> &headerIssues() const { return headerIssues_; }
    std::int64_t focusToken() const { return focusToken_; }
    std::int64_t handledFocusToken() const { return handledFocusToken_; }
    Time focusRequestTime() const { return focusRequestTime_; }

    // Assigning the selection only stores it; the filter rebuilds at once and the search text after 120 ms
    // of quiet, neither keeping a selection that falls out of the list.
    void setSelectedEntryID(std::optional<VelaCore::Uuid> id);
    void setFilter(EntryFilter filter);
    void setSearchText(std::string text);
    // Raises a focus request to the editor (stamped with the scheduler's clock).
    void requestFocus();
    void setFocusToken(std::int64_t token);
    void setHandledFocusToken(std::int64_t token) { handledFocusToken_ = token; }

    // Issues, header issues, statistics, rows and header row at once; after 120 ms of quiet.
    void rebuildNow(bool preserveSelection);
    void scheduleRefresh(bool preserveSelection);
    bool hasPendingRefresh() const { return refreshTask_.isPending(); }
    void cancelRefresh() { refreshTask_.cancel(); }

    void selectNextEntry();
    void selectPreviousEntry();
    void selectHeader();
    // The next active entry after the selection, in catalog order and wrapping, that passes `predicate`
    // (the selected entry itself is tested last); reports `actionLabel` through the host when none does.
    void selectMatching(const std::string &actionLabel,
                        const std::function<bool(const VelaCore::POEntry &)> &predicate);
    void selectNextUntranslated();
    void selectNextFuzzy();
    // Selects the entry, first clearing the search and the filter when its row is not listed.
    void reveal(const VelaCore::Uuid &id);
    void chooseInitialSelection();
    // Selects the first entry (not header-like) with that key; false when none has it.
    bool selectByKey(const std::optional<std::string> &key);
    // A selection whose entry is gone becomes the initial one.
    void repairSelection();

    const std::vector<VelaCore::ValidationIssue> &issues(const VelaCore::Uuid &id) const;
    bool selectedIsHeader() const;
    std::string headerSummary() const;

    // How the host's catalog changed. Replaced whole: everything is checked and folded again.
    void catalogReplaced();
    // The entry at `index` replaced by one of the same identity. The next rebuild checks only the entries
    // replaced this way, as long as their keys, domain and obsolete flag (`sameKey`) and the catalog's
    // plural form count stay; any other change has it check the whole catalog.
    void entryReplaced(std::size_t index, bool sameKey);
    // The findings no longer hold although the catalog is the same: the next rebuild checks again.
    void invalidateFindings() { checkedRevision_.reset(); }
    // Ends the worker's fold, keeping the blocks it finished; the host calls it before it changes the
    // catalog or dies.
    void stopFold();

Q_SIGNALS:
    void selectedEntryIDChanged();
    void filterChanged();
    void searchTextChanged();
    void rowsChanged();
    void headerRowChanged();
    void statsChanged();
    void issuesChanged();
    void headerIssuesChanged();
    void focusTokenChanged();
    void changed();

private:
    const VelaCore::POCatalog &catalog() const { return host_.catalog(); }
    // Folds the search texts on a worker ahead of the first search, for a catalog too large to fold at once.
    void foldInBackground();
    void checkWholeCatalog();
    void adoptCheck(CatalogCheck check);
    void recheckReplacedEntries();
    EntryRow makeRow(const VelaCore::POEntry &entry) const;
    std::optional<EntryRowData> makeHeaderRow() const;
    template <typename T> void store(T &field, T value, void (EntryListPresentation::*signal)()) {
        storeObserved(*this, field, std::move(value), signal);
    }

    Host &host_;
    std::shared_ptr<Preferences> preferences_;
    Scheduler &scheduler_;
    std::optional<VelaCore::Uuid> selectedEntryID_;
    EntryFilter filter_ = EntryFilter::all;
    std::string searchText_;
    std::vector<EntryRow> rows_;
    std::optional<EntryRowData> headerRow_;
    VelaCore::CatalogStats stats_;
    VelaCore::CatalogIssues issues_;
    std::vector<VelaCore::ValidationIssue> headerIssues_;
    std::int64_t focusToken_ = 0;
    std::int64_t handledFocusToken_ = 0;
    Time focusRequestTime_ = Time::min();
    TimerHandle refreshTask_;

    // The catalog revision the findings were computed for: a filter or search change reuses them.
    std::uint64_t catalogRevision_ = 0;
    std::optional<std::uint64_t> checkedRevision_;
    VelaCore::POValidator::PluralForms checkedPluralForms_{0};
    std::vector<std::size_t> replacedEntries_; // positions replaced since the findings were made
    // Per catalog position, kept while positions stay: each entry's row (none for a header-like entry) and
    // its folded searchable text (made by a worker after the opening, or by the first search that finds it
    // missing), so that a keystroke or a filter change only walks the catalog.
    std::vector<EntryRow> entryRows_;
    FoldedSearchTexts foldedTexts_;
    struct BackgroundFold {
        std::shared_ptr<FoldedSearchTexts::Job> job;
        std::shared_ptr<CatalogReadLease> lease;
    };
    std::optional<BackgroundFold> fold_;
};

} // namespace VelaUI
