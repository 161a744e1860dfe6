/*
 * Turns a catalog into the rows a list shows and keeps a selection over them. A check of the
 * catalog yields findings, statistics and one cached row per entry; rebuildNow then filters and
 * searches those cached rows into the listed ones and settles the selection. Edits are only noted,
 * by raising a revision or recording an index, and the next rebuild uses these notes to choose
 * between a whole check, a recheck of single entries, or none. Search texts are folded in the
 * background under a lease that must be revoked before the entries change.
 */
#include "app/state/EntryListPresentation.h"

#include "app/state/Preferences.h"
#include "core/checks/POValidator.h"
#include "core/checks/PluralRules.h"
#include "core/text/Localization.h"
#include "core/text/Parallel.h"
#include "core/text/Unicode.h"

#include <algorithm>
#include <cassert>

namespace VelaUI {

using VelaCore::POEntry;
using VelaCore::Uuid;
using VelaCore::ValidationIssue;

namespace {

// Restarted by each change of the search text, so a rebuild follows once typing pauses for 120 ms.
// A filter change doesn't wait for it.
constexpr std::chrono::milliseconds refreshDelay(120);

// The entries that keyboard jumps and the initial selection consider. The list itself goes by the
// filter instead.
bool isActive(const POEntry &entry) {
    return !entry.isObsolete && !entry.isHeader();
}

// Lets lookups return a reference even for an entry without findings; the static outlives every
// caller's use of it.
const std::vector<ValidationIssue> &noIssues() {
    static const std::vector<ValidationIssue> none;
    return none;
}

// Rows a thread is worth starting for.
constexpr std::size_t rowsPerWorker = 16384;

// The header gives a null row rather than being left out, so a row's index stays equal to its
// entry's index in the catalog. The workers of checkWhole call this at the same time, so it only
// reads the issues.
EntryRow rowFor(const POEntry &entry, const VelaCore::CatalogIssues &issues) {
    if (entry.isHeader())
        return nullptr;
    const auto found = issues.find(entry.id);
    const auto &own = found == issues.end() ? noIssues() : found->second;
    return std::make_shared<const EntryRowData>(
        EntryRowData::forEntry(entry, VelaCore::POValidator::status(entry, own), own));
}

} // namespace

// A check made beforehand spares the whole validation here, but it must come from the catalog the
// host holds now: its rows are matched to entries by index alone.
EntryListPresentation::EntryListPresentation(Host &host, std::shared_ptr<Preferences> preferences,
                                             Scheduler &scheduler, std::shared_ptr<CatalogCheck> check)
    : host_(host), preferences_(std::move(preferences)), scheduler_(scheduler) {
    if (check) {
        assert(check->entryRows.size() == catalog().entries.size());
        // Taken out first, because the next line moves the rest of the check away.
        std::vector<EntryRow> listed = std::move(check->listedRows);
        adoptCheck(std::move(*check));
        // What rebuildNow lists with nothing selected yet, no search and the filter "all".
        store(rows_, std::move(listed), &EntryListPresentation::rowsChanged);
        // Follows adoptCheck, since the header row shows the header's findings and the total from
        // the statistics.
        store(headerRow_, makeHeaderRow(), &EntryListPresentation::headerRowChanged);
        foldInBackground();
    } else {
        rebuildNow(true);
    }
    chooseInitialSelection();
}

// The pending refresh captures this object, and the fold's worker reads the host's entries, so
// both are ended here.
EntryListPresentation::~EntryListPresentation() {
    refreshTask_.cancel();
    stopFold();
}

// Checks nothing by itself: the raised revision no longer equals checkedRevision_, which makes the
// next rebuildNow validate everything.
void EntryListPresentation::catalogReplaced() {
    ++catalogRevision_;
    foldedTexts_.clear();
}

// With the key unchanged, the entry is queued to be rechecked alone. A changed key forgets the
// checked revision, so the next rebuild validates the whole catalog. The index must still be right
// at that rebuild, as it addresses both the entries and entryRows_.
void EntryListPresentation::entryReplaced(std::size_t index, bool sameKey) {
    foldedTexts_.invalidate(index);
    if (sameKey)
        replacedEntries_.push_back(index);
    else
        checkedRevision_.reset();
}

// --- Fields that react to being assigned ---------------------------------------------------------

void EntryListPresentation::setSelectedEntryID(std::optional<Uuid> id) {
    store(selectedEntryID_, std::move(id), &EntryListPresentation::selectedEntryIDChanged);
}

void EntryListPresentation::setFilter(EntryFilter filter) {
    store(filter_, filter, &EntryListPresentation::filterChanged);
    // The rebuild below already uses the current search text, so a search refresh still waiting
    // would only repeat it.
    refreshTask_.cancel();
    rebuildNow(false);
}

void EntryListPresentation::setSearchText(std::string text) {
    store(searchText_, std::move(text), &EntryListPresentation::searchTextChanged);
    scheduleRefresh(false);
}

void EntryListPresentation::setFocusToken(std::int64_t token) {
    // Set before the token, so a handler of focusTokenChanged finds the time of this very request.
    focusRequestTime_ = scheduler_.wallNow();
    store(focusToken_, token, &EntryListPresentation::focusTokenChanged);
}

// A counter rather than a flag: two requests in a row give two different values.
void EntryListPresentation::requestFocus() {
    setFocusToken(focusToken_ + 1);
}

// Below this many entries a search folds every text at once in a few milliseconds.
constexpr std::size_t backgroundFoldMinimum = FoldedSearchTexts::entriesPerBlock;

// Called after each rebuild, and does nothing while a fold is under way. A search that comes
// sooner stops the fold and finishes the folding itself.
void EntryListPresentation::foldInBackground() {
    if (fold_ || catalog().entries.size() <= backgroundFoldMinimum)
        return;
    auto job = foldedTexts_.job(catalog().entries.size());
    if (!job)
        return;
    auto lease = std::make_shared<CatalogReadLease>();
    // Recorded before the work is handed over, because the completion compares its job with this
    // one.
    fold_ = BackgroundFold{job, lease};
    // The lease keeps the entries alive for the worker: the document revokes it before it changes them or
    // dies.
    const std::vector<POEntry> *entries = &catalog().entries;
    scheduler_.background(
        TaskPriority::userInitiated,
        [job, lease, entries] {
            // Held for the whole run. If it tests false, the entries aren't touched at all; if the
            // lease is revoked later, the job learns it through the callback.
            CatalogReadLease::Reading reading(*lease);
            if (reading)
                job->run(*entries, [&] { return lease->revoked(); });
        },
        this,
        [this, job](Outcome<void>) {
            if (!fold_ || fold_->job != job)
                return; // stopped meanwhile, its blocks taken then
            fold_.reset();
            foldedTexts_.take(*job);
        });
}

// Keeps the blocks folded so far instead of wasting them. Clearing fold_ makes the completion,
// which may still arrive, do nothing.
void EntryListPresentation::stopFold() {
    if (!fold_)
        return;
    fold_->lease->revoke();
    foldedTexts_.take(*fold_->job);
    fold_.reset();
}

// --- Rows ----------------------------------------------------------------------------------------------

EntryRow EntryListPresentation::makeRow(const POEntry &entry) const {
    return rowFor(entry, issues_);
}

// Uses only its arguments and no member, so the result can be prepared before a presentation
// exists and handed to the constructor.
CatalogCheck EntryListPresentation::checkWhole(const VelaCore::POCatalog &catalog, bool isTemplate) {
    CatalogCheck check;
    check.issues = VelaCore::POValidator::catalogIssues(catalog, isTemplate);
    check.headerIssues = VelaCore::POValidator::headerIssues(catalog, isTemplate);
    for (const auto &warning : catalog.warnings)
        check.headerIssues.push_back({ValidationIssue::Severity::warning, ValidationIssue::Kind::other,
                                      VelaCore::tr("Рядок %lld: %@", warning.line, warning.message)});
    if (catalog.convertedFromLegacyEncoding)
        check.headerIssues.push_back(
            {ValidationIssue::Severity::info, ValidationIssue::Kind::header,
             VelaCore::tr("Файл відкрито з кодуванням, відмінним від UTF-8. Під час збереження він "
                          "буде перекодований у UTF-8.")});
    check.stats = catalog.stats(check.issues);
    // A large catalog's rows are made side by side: each is a small allocation of its own.
    const auto &entries = catalog.entries;
    check.entryRows.resize(entries.size());
    const std::size_t workers = VelaCore::Parallel::workerCount(entries.size(), rowsPerWorker);
    VelaCore::Parallel::forEachIndex(workers, [&](std::size_t worker) {
        // Multiplying before dividing leaves no gap or overlap: 40000 entries and 3 workers give
        // 0–13333, 13333–26666 and 26666–40000. Each worker fills only its own slots of the
        // already sized vector, so no lock is needed.
        const std::size_t begin = entries.size() * worker / workers;
        const std::size_t end = entries.size() * (worker + 1) / workers;
        for (std::size_t i = begin; i < end; ++i)
            check.entryRows[i] = rowFor(entries[i], check.issues);
    });
    // Gathered on one thread after the workers, which keeps the catalog's order.
    check.listedRows.reserve(check.entryRows.size());
    for (const EntryRow &row : check.entryRows)
        if (row && passes(EntryFilter::all, *row))
            check.listedRows.push_back(row);
    return check;
}

void EntryListPresentation::checkWholeCatalog() {
    adoptCheck(checkWhole(catalog(), host_.isTemplate()));
}

// Marks the current revision and plural forms as checked, so the check must describe the catalog
// as it is now. Queued edits are dropped because a whole check covers them.
void EntryListPresentation::adoptCheck(CatalogCheck check) {
    store(issues_, std::move(check.issues), &EntryListPresentation::issuesChanged);
    store(headerIssues_, std::move(check.headerIssues), &EntryListPresentation::headerIssuesChanged);
    store(stats_, check.stats, &EntryListPresentation::statsChanged);
    entryRows_ = std::move(check.entryRows);
    checkedRevision_ = catalogRevision_;
    checkedPluralForms_ = VelaCore::POValidator::PluralForms::of(catalog());
    replacedEntries_.clear();
}

void EntryListPresentation::recheckReplacedEntries() {
    const auto plurals = VelaCore::POValidator::PluralForms::of(catalog());
    // The plural forms bear on the findings of entries that weren't edited too, so a change in
    // them calls for a whole check.
    if (plurals != checkedPluralForms_) {
        checkWholeCatalog();
        return;
    }
    // An entry edited repeatedly is queued repeatedly: 7, 3, 7 becomes 3, 7, and each is validated
    // once.
    std::sort(replacedEntries_.begin(), replacedEntries_.end());
    replacedEntries_.erase(std::unique(replacedEntries_.begin(), replacedEntries_.end()),
                           replacedEntries_.end());
    bool changedIssues = false;
    for (std::size_t index : replacedEntries_) {
        const POEntry &e = catalog().entries[index];
        auto found = issues_.find(e.id);
        auto fresh = VelaCore::POValidator::recheckedIssues(
            e, plurals, host_.isTemplate(), found == issues_.end() ? noIssues() : found->second);
        // Entries without findings have no key in issues_, so an emptied list is erased below
        // rather than stored.
        if (found == issues_.end()) {
            if (!fresh.empty()) {
                issues_.emplace(e.id, std::move(fresh));
                changedIssues = true;
            }
        } else if (fresh != found->second) {
            if (fresh.empty())
                issues_.erase(found);
            else
                found->second = std::move(fresh);
            changedIssues = true;
        }
        // Remade even when the findings are the same, since the entry's own text or state may
        // differ. The old row object isn't altered, so rows_ shows it until the rebuild replaces
        // it.
        entryRows_[index] = makeRow(e);
    }
    replacedEntries_.clear();
    if (changedIssues) {
        // The map was edited in place, not through store, so the signals are sent here, once for
        // the whole batch.
        Q_EMIT issuesChanged();
        Q_EMIT changed();
    }
    store(stats_, catalog().stats(issues_), &EntryListPresentation::statsChanged);
}

// With preserveSelection the selected entry stays listed even if it fails the filter or search.
// Without it, a selection that dropped out moves to the first row, or to none when the list is
// empty.
void EntryListPresentation::rebuildNow(bool preserveSelection) {
    // A filter or search change on an unchanged catalog keeps the findings; edited entries are checked alone.
    if (checkedRevision_ != catalogRevision_)
        checkWholeCatalog();
    else if (!replacedEntries_.empty())
        recheckReplacedEntries();

    // Trimmed first, so a search text of blanks alone counts as no search.
    const std::string query =
        VelaCore::Unicode::searchFolded(VelaCore::Unicode::trimWhitespaceAndNewlines(searchText_));
    const bool searching = !query.empty();

    // The fold is stopped first so that its finished blocks are taken over; update then readies
    // the texts that the loop below reads by index.
    if (searching) {
        stopFold();
        foldedTexts_.update(catalog().entries);
    }

    std::vector<EntryRow> rows;
    std::vector<std::size_t> positions; // each row's place in the catalog
    // Only an estimate to save reallocations: nearly all rows when nothing is filtered, otherwise
    // about as many as last time.
    rows.reserve(filter_ == EntryFilter::all && !searching ? entryRows_.size() : rows_.size() + 16);
    positions.reserve(rows.capacity());
    bool selectedListed = false;
    for (std::size_t i = 0; i < entryRows_.size(); ++i) {
        const EntryRow &row = entryRows_[i];
        if (!row || !passes(filter_, *row))
            continue;
        if (searching && foldedTexts_.text(i).find(query) == std::string_view::npos)
            continue;
        rows.push_back(row);
        positions.push_back(i);
        selectedListed = selectedListed || (selectedEntryID_ && row->id == *selectedEntryID_);
    }

    // The selected entry stays listed at its place while it is selected, though it no longer passes.
    if (preserveSelection && selectedEntryID_ && !selectedListed) {
        // A selected header has a null row, so it is never inserted among the entries.
        if (auto position = host_.positionOf(*selectedEntryID_); position && entryRows_[*position]) {
            // With listed positions 2, 5, 9 and the selection at 7, this gives 2, so the row goes
            // between 5 and 9.
            const auto at =
                std::upper_bound(positions.begin(), positions.end(), *position) - positions.begin();
            rows.insert(rows.begin() + at, entryRows_[*position]);
        }
    }
    store(rows_, std::move(rows), &EntryListPresentation::rowsChanged);

    // The header is never among rows_, so without this test each filter change would take the
    // selection away from it.
    if (!preserveSelection && !selectedIsHeader()) {
        const bool listed = selectedEntryID_ &&
                            std::any_of(rows_.begin(), rows_.end(),
                                        [&](const EntryRow &row) { return row->id == *selectedEntryID_; });
        if (!listed)
            setSelectedEntryID(rows_.empty() ? std::nullopt : std::optional<Uuid>(rows_.front()->id));
    }
    store(headerRow_, makeHeaderRow(), &EntryListPresentation::headerRowChanged);
    foldInBackground();
}

// Only the latest request survives, and its preserveSelection is the one that counts.
void EntryListPresentation::scheduleRefresh(bool preserveSelection) {
    refreshTask_.cancel();
    refreshTask_ =
        scheduler_.after(refreshDelay, this, [this, preserveSelection] { rebuildNow(preserveSelection); });
}

std::optional<EntryRowData> EntryListPresentation::makeHeaderRow() const {
    const POEntry *header = host_.entry(host_.headerEntryID());
    if (!header)
        return std::nullopt;
    return EntryRowData::forHeader(*header, headerSummary(), host_.url().parent_path().string(),
                                   headerIssues_);
}

// --- Selection -----------------------------------------------------------------------------------------

void EntryListPresentation::selectNextEntry() {
    if (rows_.empty())
        return;
    auto found = std::find_if(rows_.begin(), rows_.end(), [&](const EntryRow &row) {
        return selectedEntryID_ && row->id == *selectedEntryID_;
    });
    // Wraps round: from the last of 5 rows, (4 + 1) % 5 gives 0. A selection that isn't listed,
    // such as the header, also leads to the first row.
    const std::size_t next = found == rows_.end() ? 0 : (found - rows_.begin() + 1) % rows_.size();
    setSelectedEntryID(rows_[next]->id);
    if (preferences_->focusEditorOnNavigation())
        requestFocus();
}

void EntryListPresentation::selectPreviousEntry() {
    if (rows_.empty())
        return;
    auto found = std::find_if(rows_.begin(), rows_.end(), [&](const EntryRow &row) {
        return selectedEntryID_ && row->id == *selectedEntryID_;
    });
    const std::size_t count = rows_.size();
    // Adding count before subtracting keeps the value from going below zero: from row 0 of 5, (0 +
    // 5 - 1) % 5 gives 4.
    const std::size_t previous =
        found == rows_.end() ? count - 1 : (found - rows_.begin() + count - 1) % count;
    setSelectedEntryID(rows_[previous]->id);
    if (preferences_->focusEditorOnNavigation())
        requestFocus();
}

void EntryListPresentation::selectHeader() {
    if (auto header = host_.headerEntryID())
        setSelectedEntryID(*header);
}

// Searches the catalog rather than the listed rows, so it also finds matches that the filter or
// search hides; reveal then brings them into view. The label is shown only when nothing matches.
void EntryListPresentation::selectMatching(const std::string &actionLabel,
                                           const std::function<bool(const POEntry &)> &predicate) {
    std::vector<const POEntry *> candidates;
    std::optional<std::size_t> start;
    for (const POEntry &e : catalog().entries) {
        if (!isActive(e))
            continue;
        // Stays unset when the header, an obsolete entry or nothing is selected; the search then
        // begins at the first candidate.
        if (selectedEntryID_ && e.id == *selectedEntryID_)
            start = candidates.size();
        candidates.push_back(&e);
    }
    if (candidates.empty())
        return;
    const std::size_t count = candidates.size();
    // From the one after the selection round to the selection itself; from the first without one.
    for (std::size_t k = 1; k <= count; ++k) {
        // With 4 candidates and the selection at 2, the order is 3, 0, 1, 2, so the selected entry
        // is tried last and can match again.
        const POEntry &candidate = *candidates[start ? (*start + k) % count : k - 1];
        if (predicate(candidate)) {
            reveal(candidate.id);
            if (preferences_->focusEditorOnNavigation())
                requestFocus();
            return;
        }
    }
    host_.showStatus(actionLabel);
}

void EntryListPresentation::selectNextUntranslated() {
    selectMatching(VelaCore::tr("Усі записи перекладено"),
                   [](const POEntry &e) { return !e.hasTranslation(); });
}

void EntryListPresentation::selectNextFuzzy() {
    selectMatching(VelaCore::tr("Немає нечітких записів"), [](const POEntry &e) { return e.isFuzzy(); });
}

// Keeps the filter and search when the entry is already listed, and gives both up otherwise.
void EntryListPresentation::reveal(const Uuid &id) {
    if (std::any_of(rows_.begin(), rows_.end(), [&](const EntryRow &row) { return row->id == id; })) {
        setSelectedEntryID(id);
        return;
    }
    // Emptied before the filter is set, because setFilter rebuilds at once and would otherwise
    // still apply the old search.
    setSearchText(std::string());
    setFilter(EntryFilter::all);
    refreshTask_.cancel();
    rebuildNow(true);
    // Comes after the rebuilds, since one that doesn't preserve the selection may have moved it to
    // the first row.
    setSelectedEntryID(id);
}

void EntryListPresentation::chooseInitialSelection() {
    std::optional<Uuid> choice;
    const POEntry *first = nullptr;
    for (const POEntry &e : catalog().entries) {
        if (!isActive(e))
            continue;
        if (!first)
            first = &e;
        // Without the preference the first active entry is taken at once. With it, the loop goes
        // on to the first untranslated one, and a fully translated catalog falls back to the first
        // active entry.
        if (!preferences_->selectFirstUntranslated() || !e.hasTranslation()) {
            choice = e.id;
            break;
        }
    }
    if (!choice && first)
        choice = first->id;
    if (!choice)
        choice = host_.headerEntryID();
    setSelectedEntryID(choice);
    // The editor gets focus only for an ordinary entry; a catalog with neither entries nor header
    // asks for none.
    if (selectedEntryID_ != host_.headerEntryID())
        requestFocus();
}

bool EntryListPresentation::selectedIsHeader() const {
    const POEntry *selected = host_.entry(selectedEntryID_);
    return selected && selected->isHeader();
}

std::string EntryListPresentation::headerSummary() const {
    std::string summary = host_.languageLabel().value_or(VelaCore::tr("мова не вказана"));
    const bool hasPlural = std::any_of(catalog().entries.begin(), catalog().entries.end(),
                                       [](const POEntry &e) { return e.msgidPlural.has_value(); });
    // The number of plural forms is mentioned only when some entry has a plural.
    if (hasPlural)
        summary += " · " + VelaCore::tr("Форм множини: %lld", catalog().pluralFormCount());
    summary += " · " + VelaCore::tr("Записів: %lld", stats_.total);
    return summary;
}

// The reference points into issues_, so it must not be kept across a rebuild, which may replace or
// erase the list.
const std::vector<ValidationIssue> &EntryListPresentation::issues(const Uuid &id) const {
    auto found = issues_.find(id);
    return found == issues_.end() ? noIssues() : found->second;
}

// Takes the first entry with the key, leaving the header out. When it returns false the selection
// is unchanged. The rows aren't rebuilt, so the entry may be selected without being listed.
bool EntryListPresentation::selectByKey(const std::optional<std::string> &key) {
    if (!key)
        return false;
    for (const POEntry &e : catalog().entries)
        if (!e.isHeader() && e.key() == *key) {
            setSelectedEntryID(e.id);
            return true;
        }
    return false;
}

// For use after entries have changed: a selection that still exists is left alone, and one that is
// gone, or was never made, is chosen anew.
void EntryListPresentation::repairSelection() {
    if (!host_.entry(selectedEntryID_))
        chooseInitialSelection();
}

} // namespace VelaUI
