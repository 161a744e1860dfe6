#pragma once

// One open catalog file: the catalog, its edits and undo. What the entry list shows of it (the checks'
// findings and statistics, rows after filter and search, the header row, the selection, focus requests) is
// its list part's (EntryListPresentation); saving, compiling and watching the file are its file part's
// (DocumentFile). This face forwards to both, and their signals are its own. Lives on the main thread; every
// observable field has its own signal, emitted after the value is stored, followed by changed().

#include "app/facts/DiskStamp.h"
#include "app/state/CatalogReadLease.h"
#include "app/state/CompileState.h"
#include "app/state/DocumentFile.h"
#include "app/state/EntryListPresentation.h"
#include "app/state/EntryRows.h"
#include "app/state/FoldedSearchTexts.h"
#include "app/state/ObservedField.h"
#include "app/state/platform/FileWatcher.h"
#include "app/state/platform/Scheduler.h"
#include "app/state/platform/UndoManager.h"
#include "core/checks/MergeSummary.h"
#include "core/checks/ValidationIssue.h"
#include "core/io/SafeFileWriter.h"
#include "core/mo/MOCompiler.h"
#include "core/model/CatalogStats.h"
#include "core/model/POCatalog.h"
#include "core/text/Uuid.h"

#include <QObject>

#include <span>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace VelaUI {

class Preferences;

class PODocument : public QObject, private DocumentFile::Host, private EntryListPresentation::Host {
    Q_OBJECT
public:
    using Time = std::chrono::system_clock::time_point;

    // Checks the whole catalog, on any thread.
    static CatalogCheck checkWhole(const VelaCore::POCatalog &catalog, bool isTemplate) {
        return EntryListPresentation::checkWhole(catalog, isTemplate);
    }

    // `isCompiledMO` none: decided by the ".mo" extension. `sourceData` none: the file is read here, its
    // stamp taken from the descriptor before reading; bytes given without `sourceStamp` are stamped by path.
    // `check`: checkWhole of this catalog made beforehand, adopted instead of checking again.
    PODocument(std::filesystem::path url, VelaCore::POCatalog catalog,
               std::shared_ptr<Preferences> preferences, Scheduler &scheduler,
               std::optional<bool> isCompiledMO = std::nullopt,
               std::optional<std::vector<std::uint8_t>> sourceData = std::nullopt,
               std::optional<DiskStamp> sourceStamp = std::nullopt,
               std::shared_ptr<CatalogCheck> check = nullptr, QObject *parent = nullptr);
    ~PODocument() override;

    const VelaCore::Uuid &id() const { return id_; }
    const std::filesystem::path &url() const final { return file_->url(); }
    const VelaCore::POCatalog &catalog() const final { return catalog_; }
    bool isCompiledMO() const { return file_->isCompiledMO(); }
    const std::optional<VelaCore::Uuid> &selectedEntryID() const { return list_->selectedEntryID(); }
    EntryFilter filter() const { return list_->filter(); }
    const std::string &searchText() const { return list_->searchText(); }
    const std::vector<EntryRow> &rows() const { return list_->rows(); }
    const std::optional<EntryRowData> &headerRow() const { return list_->headerRow(); }
    const VelaCore::CatalogStats &stats() const { return list_->stats(); }
    const VelaCore::CatalogIssues &issues() const { return list_->issues(); }
    const std::vector<VelaCore::ValidationIssue> &headerIssues() const { return list_->headerIssues(); }
    bool isDirty() const { return file_->isDirty(); }
    bool isSaving() const { return file_->isSaving(); }
    const CompileState &compileState() const { return file_->compileState(); }
    bool externalChange() const { return file_->externalChange(); }
    const std::optional<std::string> &externalMessage() const { return file_->externalMessage(); }
    std::int64_t focusToken() const { return list_->focusToken(); }
    std::int64_t handledFocusToken() const { return list_->handledFocusToken(); }
    Time focusRequestTime() const { return list_->focusRequestTime(); }
    const std::optional<std::string> &lastError() const { return file_->lastError(); }
    const std::optional<Time> &lastSavedAt() const { return file_->lastSavedAt(); }
    std::int64_t undoRevision() const { return undoRevision_; }
    // Raised by every change of the catalog's entries.
    std::uint64_t editRevision() const final { return editRevision_; }
    Preferences &preferences() const { return *preferences_; }
    UndoManager &undoManager() const { return *undoManager_; }
    Scheduler &scheduler() const { return scheduler_; }
    // The file's bytes: shared, as both usually hold the same bytes (null: none).
    using Bytes = DocumentFile::Bytes;
    const Bytes &lastWrittenData() const { return file_->lastWrittenData(); }
    const Bytes &openedData() const { return file_->openedData(); }
    const std::optional<DiskStamp> &diskStamp() const { return file_->diskStamp(); }

    // Set by the workspace.
    std::function<void(PODocument &)> onFileSaved;
    std::function<void(const std::string &)> onStatus;
    std::function<PODocument *(PODocument &)> moConflict;

    // Assigning the selection only stores it; the filter rebuilds at once and the search text after 120 ms
    // of quiet, neither keeping a selection that falls out of the list.
    void setSelectedEntryID(std::optional<VelaCore::Uuid> id) { list_->setSelectedEntryID(std::move(id)); }
    void setFilter(EntryFilter filter) { list_->setFilter(filter); }
    void setSearchText(std::string text) { list_->setSearchText(std::move(text)); }
    // Raises a focus request to the editor (stamped with the scheduler's clock).
    void requestFocus() { list_->requestFocus(); }
    void setFocusToken(std::int64_t token) { list_->setFocusToken(token); }
    void setHandledFocusToken(std::int64_t token) { list_->setHandledFocusToken(token); }
    // The error banner's Close empties it.
    void setLastError(std::optional<std::string> error) { file_->setLastError(std::move(error)); }

    // Issues, header issues, statistics, rows and header row at once; after 120 ms of quiet.
    void rebuildNow(bool preserveSelection) { list_->rebuildNow(preserveSelection); }
    void scheduleRefresh(bool preserveSelection) { list_->scheduleRefresh(preserveSelection); }
    bool hasPendingRefresh() const { return list_->hasPendingRefresh(); }

    void selectNextEntry() { list_->selectNextEntry(); }
    void selectPreviousEntry() { list_->selectPreviousEntry(); }
    void selectHeader() { list_->selectHeader(); }
    // The next active entry after the selection, in catalog order and wrapping, that passes `predicate`
    // (the selected entry itself is tested last); reports `actionLabel` through onStatus when none does.
    void selectMatching(const std::string &actionLabel,
                        const std::function<bool(const VelaCore::POEntry &)> &predicate) {
        list_->selectMatching(actionLabel, predicate);
    }
    void selectNextUntranslated() { list_->selectNextUntranslated(); }
    void selectNextFuzzy() { list_->selectNextFuzzy(); }
    // Selects the entry, first clearing the search and the filter when its row is not listed.
    void reveal(const VelaCore::Uuid &id) { list_->reveal(id); }
    void chooseInitialSelection() { list_->chooseInitialSelection(); }

    const VelaCore::POEntry *entry(const std::optional<VelaCore::Uuid> &id) const final;
    const std::vector<VelaCore::ValidationIssue> &issues(const VelaCore::Uuid &id) const {
        return list_->issues(id);
    }
    std::optional<VelaCore::Uuid> headerEntryID() const final;
    bool selectedIsHeader() const { return list_->selectedIsHeader(); }
    std::string headerSummary() const { return list_->headerSummary(); }
    std::optional<std::string> languageLabel() const final;
    std::optional<std::string> pluralExamples(std::int64_t form);

    bool isTemplate() const final { return file_->isTemplate(); }
    std::optional<std::filesystem::path> moURL() const { return file_->moURL(); }
    bool canCompile() const { return file_->canCompile(); }
    // Turns an idle state into success or stale by an MO file already on disk.
    void detectExistingMO() { file_->detectExistingMO(); }

    // --- Edits (PODocumentEdits.cpp) ---
    // Unknown identities, form indexes outside 0...999 and unchanged values are ignored.
    void setTranslation(const VelaCore::Uuid &entryID, std::int64_t formIndex, std::string text);
    void setTranslatorComment(const VelaCore::Uuid &entryID, std::string_view text);
    void copySource(const VelaCore::Uuid &entryID, std::optional<std::int64_t> formIndex = std::nullopt);
    void clearTranslation(const VelaCore::Uuid &entryID);
    void toggleFuzzy(const VelaCore::Uuid &entryID);
    // Header operations do nothing without a header entry. Line breaks in values become blanks; names
    // that are empty or hold a colon, a line break or a control character are refused.
    void setHeaderValue(std::string value, std::string_view key);
    void removeHeaderField(std::string_view key);
    void addHeaderField(std::string_view key, std::string value);
    void setHeaderRevisionDateNow();
    void applyLanguagePreset(const std::string &code);
    static bool acceptsHeaderFieldName(std::string_view key);
    // Both throw SourceExtractionError::configuration and change nothing when the catalog changed under
    // the sheet or an external change is pending.
    void applyProperties(const VelaCore::POHeader &header, const VelaCore::POHeader &expectedHeader,
                         bool trimExtraForms);
    void applyExtraction(VelaCore::POCatalog catalog, const std::vector<VelaCore::POEntry> &expectedEntries);
    // Returns each replaced entry as it was; no undo step (the run registers one with registerBulkUndo).
    std::unordered_map<VelaCore::Uuid, VelaCore::POEntry>
    applyAITranslations(const std::unordered_map<VelaCore::Uuid, std::vector<std::string>> &answers,
                        const std::unordered_set<VelaCore::Uuid> &needsReview);
    void registerBulkUndo(const std::unordered_map<VelaCore::Uuid, VelaCore::POEntry> &originals,
                          const std::string &actionName);
    // Throws DocumentError (compiled MO; an external change pending), the template's read or parse error
    // (nothing changed) or, once merged, DocumentError when the save fails (the merge stays, undoable).
    VelaCore::MergeSummary mergeWithTemplate(const std::filesystem::path &templateURL);
    bool canRevertToOpened() const;
    // Throws the parse error of the opened bytes, changing nothing.
    void revertToOpened();
    std::int64_t batchEditDepth() const { return file_->batchEditDepth(); }

    // --- Saving, autosave and MO compilation: the file part's ---
    // Writes the catalog (MO bytes for an MO document) on the main thread. A save asked for while an
    // autosave is writing waits for that write and then writes again only when still needed; false when
    // the write failed or an external change is pending (lastError says why).
    bool save(bool force = false) { return file_->save(force); }
    // Saves under a new name; a failure leaves the document as it was, watching its old file. The file
    // written holds what the window shows, so a loss of the reading is not asked about.
    bool saveAs(const std::filesystem::path &url) { return file_->saveAs(url); }
    // The catalog was read with losses (bytes replaced, entries or forms dropped) and the user has not yet
    // agreed that a save replaces the file with it: no autosave runs and save() refuses to write.
    bool hasUnconfirmedLoss() const { return file_->hasUnconfirmedLoss(); }
    // The file read with losses while they are unconfirmed: the document's own, or the one it left by Save
    // As, which no compilation replaces unasked.
    std::optional<std::filesystem::path> lossyFile() const { return file_->lossyFile(); }
    // Whether a save here, with the MO compilation that follows it, would replace lossyFile().
    bool saveReplacesLossyFile() const { return file_->saveReplacesLossyFile(); }
    // Whether saving as `url`, or compiling after it, would replace lossyFile().
    bool saveAsReplacesLossyFile(const std::filesystem::path &url) const {
        return file_->saveAsReplacesLossyFile(url);
    }
    bool compileReplacesLossyFile(const std::filesystem::path &url) const {
        return file_->compileReplacesLossyFile(url);
    }
    void confirmLossyReplacement() { file_->confirmLossyReplacement(); }
    // What the reading lost, where: one line per lossy warning, at most `listed` of them and then one that
    // counts the rest.
    std::vector<std::string> lossNotes(std::size_t listed = SIZE_MAX) const {
        return file_->lossNotes(listed);
    }
    void compile() { file_->compile(); }
    // Where compile() writes; none (and the state says why) when it doesn't.
    std::optional<std::filesystem::path> compileTarget() { return file_->compileTarget(); }
    // Creates the target's folders, compiles and replaces the target. Throws.
    static VelaCore::MOCompiler::Result writeMO(const VelaCore::POCatalog &catalog,
                                                const std::filesystem::path &target) {
        return DocumentFile::writeMO(catalog, target);
    }
    void scheduleAutosave() { file_->scheduleAutosave(); }
    bool hasPendingAutosave() const { return file_->hasPendingAutosave(); }
    bool writeInProgress() const { return file_->writeInProgress(); }
    // The system calls the document's writes go through; tests use theirs to meet another program's write.
    void setWriterSystem(const VelaCore::SafeFileWriter::System &system) { file_->setWriterSystem(system); }
    // While a batch edit runs (depth above zero) no autosave is scheduled.
    void beginBatchEdit() { file_->beginBatchEdit(); }
    void endBatchEdit() { file_->endBatchEdit(); }

    // --- External changes and reload: the file part's ---
    // Watches the file now at url, replacing the previous watch.
    void configureWatcher() { file_->configureWatcher(); }
    const FileWatcher *watcher() const { return file_->watcher(); }
    // Events of the file: one check 250 ms after the last of a burst.
    void watcherFired(FileEvents events) { file_->watcherFired(events); }
    bool hasPendingWatcherCheck() const { return file_->hasPendingWatcherCheck(); }
    bool isWaitingForReappearance() const { return file_->isWaitingForReappearance(); }
    void reloadFromDisk() { file_->reloadFromDisk(); }
    void keepLocalChanges() { file_->keepLocalChanges(); }
    void stopObserving();
    // Undoes stopObserving for a quit that did not happen: the file is watched again and the work it dropped
    // is scheduled again (the rows' refresh, an autosave of unsaved changes).
    void resumeObserving();
    // Parses `data` and makes it the document's version on disk; `stamp` is the file's stamp taken before
    // the bytes were read (none: taken now). Throws the parse error, changing nothing.
    void applyReloaded(std::span<const std::uint8_t> data,
                       std::optional<DiskStamp> stamp = std::nullopt) final;
    static const std::string &deletedMessage() { return DocumentFile::deletedMessage(); }

Q_SIGNALS:
    void urlChanged();
    void catalogChanged();
    void isCompiledMOChanged();
    void selectedEntryIDChanged();
    void filterChanged();
    void searchTextChanged();
    void rowsChanged();
    void headerRowChanged();
    void statsChanged();
    void issuesChanged();
    void headerIssuesChanged();
    void isDirtyChanged();
    void isSavingChanged();
    void hasUnconfirmedLossChanged();
    void compileStateChanged();
    void externalChangeChanged();
    void externalMessageChanged();
    void focusTokenChanged();
    void lastErrorChanged();
    void lastSavedAtChanged();
    void undoRevisionChanged();
    void changed();

protected:
    // For the other parts of the document: store and announce.
    void assignCatalog(VelaCore::POCatalog catalog);
    // Replaces the entry at `index` by an edited one of the same identity. The next rebuild checks only the
    // entries replaced this way, as long as their keys, domain and obsolete flag and the catalog's plural
    // form count stay; any other change has it check the whole catalog.
    void replaceEntry(std::size_t index, VelaCore::POEntry entry);
    // The findings no longer hold although the catalog is the same (the file became a template or stopped
    // being one): the next rebuild checks again.
    void invalidateFindings() final { list_->invalidateFindings(); }

    // --- Edits (PODocumentEdits.cpp) ---
    using Snapshot = std::shared_ptr<const VelaCore::POCatalog>;
    // Writes an entry back by identity; marks the edit when anything changed. No undo step.
    void replaceEntry(VelaCore::POEntry entry);
    void replaceCatalogWithUndo(VelaCore::POCatalog catalog, const std::string &actionName);
    void setHeader(const VelaCore::POHeader &header);
    void markEdited();
    void registerEntryUndo(VelaCore::POEntry after, VelaCore::POEntry before, const std::string &actionName);
    void registerCatalogUndo(Snapshot expected, Snapshot restore, const std::string &actionName);
    // `restore`, keeping every entry that `current` changed since `expected`.
    static VelaCore::POCatalog restoring(const VelaCore::POCatalog &restore,
                                         const VelaCore::POCatalog &expected,
                                         const VelaCore::POCatalog &current);
    void assignExternalChange(bool pending) { file_->assignExternalChange(pending); }

private:
    // The host of both parts: the catalog is this document's.
    void adoptWritten(const DocumentFile::PreparedCatalog &prepared) final;
    void setDomainHint(std::optional<std::string> hint) final;
    void fileSaved() final;
    void showStatus(const std::string &text) final;
    std::optional<std::filesystem::path> moConflictingFile() final;
    std::optional<std::size_t> positionOf(const VelaCore::Uuid &id) const final;
    // The parts' signals are this document's.
    void forwardFileSignals();
    void forwardListSignals();
    void observeUndoManager();
    // The only way to change the catalog: workers reading it stop first.
    VelaCore::POCatalog &mutableCatalog();
    void stopCatalogReaders();
    template <typename T> void store(T &field, T value, void (PODocument::*signal)());
    // Edits: the position of an entry, trying the last one edited first (typing stays on one entry).
    std::optional<std::size_t> editPosition(const VelaCore::Uuid &id) const;
    void mutateEntry(const VelaCore::Uuid &id, const std::string &actionName,
                     const std::function<void(VelaCore::POEntry &)> &change);
    // Header edits: the form count an active plural entry takes for `count` forms, whether any changes,
    // and the change itself.
    std::size_t headerFormTarget(const VelaCore::POEntry &entry, std::size_t count) const;
    bool needsFormPadding();
    void padPluralForms();

    VelaCore::Uuid id_ = VelaCore::Uuid::random();
    VelaCore::POCatalog catalogStore_; // changed through mutableCatalog() only
    const VelaCore::POCatalog &catalog_ = catalogStore_;
    std::int64_t undoRevision_ = 0;
    std::shared_ptr<Preferences> preferences_;
    Scheduler &scheduler_;
    std::unique_ptr<UndoManager> undoManager_;
    mutable std::size_t editHint_ = 0;
    // Forms that header edits padded, per entry: the count before the first of them. While nothing but
    // header edits follows, forms those edits added and that are still empty go again when the count drops.
    std::uint64_t editSerial_ = 0;
    std::uint64_t headerBurstSerial_ = 0;
    std::unordered_map<VelaCore::Uuid, std::size_t> headerBurstForms_;
    std::uint64_t editRevision_ = 0; // raised by every change of the catalog's entries
    // Plural examples for one Plural-Forms value: form index -> up to four numbers.
    std::pair<std::string, std::map<std::int64_t, std::vector<std::int64_t>>> pluralExampleCache_{
        std::string(1, '\0'), {}};

    // The parts, after the catalog so that they go first: their workers read it.
    std::unique_ptr<DocumentFile> file_;
    std::unique_ptr<EntryListPresentation> list_;
};

// In the header: every part of the document stores its fields this way.
template <typename T> void PODocument::store(T &field, T value, void (PODocument::*signal)()) {
    storeObserved(*this, field, std::move(value), signal);
}

} // namespace VelaUI
