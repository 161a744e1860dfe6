#include "app/state/PODocument.h"

#include "app/state/Preferences.h"
#include "core/checks/POValidator.h"
#include "core/checks/PluralExpression.h"
#include "core/checks/PluralRules.h"
#include "core/mo/MOReader.h"
#include "core/po/POParser.h"
#include "core/text/Localization.h"
#include "core/text/Parallel.h"
#include "core/text/Unicode.h"

#include <algorithm>
#include <cassert>

namespace VelaUI {

using VelaCore::EntryStatus;
using VelaCore::POCatalog;
using VelaCore::POEntry;
using VelaCore::Uuid;
using VelaCore::ValidationIssue;

namespace {

constexpr std::chrono::milliseconds refreshDelay(120);

bool isActive(const POEntry &entry) {
    return !entry.isObsolete && !entry.isHeader();
}

const std::vector<ValidationIssue> &noIssues() {
    static const std::vector<ValidationIssue> none;
    return none;
}

// Rows a thread is worth starting for.
constexpr std::size_t rowsPerWorker = 16384;

EntryRow rowFor(const POEntry &entry, const VelaCore::CatalogIssues &issues) {
    if (entry.isHeader())
        return nullptr;
    const auto found = issues.find(entry.id);
    const auto &own = found == issues.end() ? noIssues() : found->second;
    return std::make_shared<const EntryRowData>(
        EntryRowData::forEntry(entry, VelaCore::POValidator::status(entry, own), own));
}

} // namespace

PODocument::PODocument(std::filesystem::path url, VelaCore::POCatalog catalog,
                       std::shared_ptr<Preferences> preferences, Scheduler &scheduler,
                       std::optional<bool> isCompiledMO, std::optional<std::vector<std::uint8_t>> sourceData,
                       std::optional<DiskStamp> sourceStamp, std::shared_ptr<CatalogCheck> check,
                       QObject *parent)
    : QObject(parent), catalogStore_(std::move(catalog)), preferences_(std::move(preferences)),
      scheduler_(scheduler) {
    DocumentFile::Host &host = *this;
    file_ = std::make_unique<DocumentFile>(host, std::move(url), preferences_, scheduler_, isCompiledMO,
                                           std::move(sourceData), sourceStamp);
    forwardFileSignals();
    undoManager_ = std::make_unique<UndoManager>(scheduler_, 100);

    if (check) {
        assert(check->entryRows.size() == catalog_.entries.size());
        std::vector<EntryRow> listed = std::move(check->listedRows);
        adoptCheck(std::move(*check));
        // What rebuildNow lists with nothing selected yet, no search and the filter "all".
        store(rows_, std::move(listed), &PODocument::rowsChanged);
        store(headerRow_, makeHeaderRow(), &PODocument::headerRowChanged);
        foldInBackground();
    } else {
        rebuildNow(true);
    }
    chooseInitialSelection();
    observeUndoManager();
}

PODocument::~PODocument() {
    stopObserving();
    stopCatalogReaders();
}

void PODocument::forwardFileSignals() {
    const DocumentFile *file = file_.get();
    connect(file, &DocumentFile::urlChanged, this, &PODocument::urlChanged);
    connect(file, &DocumentFile::isCompiledMOChanged, this, &PODocument::isCompiledMOChanged);
    connect(file, &DocumentFile::isDirtyChanged, this, &PODocument::isDirtyChanged);
    connect(file, &DocumentFile::isSavingChanged, this, &PODocument::isSavingChanged);
    connect(file, &DocumentFile::hasUnconfirmedLossChanged, this, &PODocument::hasUnconfirmedLossChanged);
    connect(file, &DocumentFile::compileStateChanged, this, &PODocument::compileStateChanged);
    connect(file, &DocumentFile::externalChangeChanged, this, &PODocument::externalChangeChanged);
    connect(file, &DocumentFile::externalMessageChanged, this, &PODocument::externalMessageChanged);
    connect(file, &DocumentFile::lastErrorChanged, this, &PODocument::lastErrorChanged);
    connect(file, &DocumentFile::lastSavedAtChanged, this, &PODocument::lastSavedAtChanged);
    connect(file, &DocumentFile::changed, this, &PODocument::changed);
}

void PODocument::observeUndoManager() {
    auto raise = [this] { store(undoRevision_, undoRevision_ + 1, &PODocument::undoRevisionChanged); };
    connect(undoManager_.get(), &UndoManager::groupClosed, this, raise);
    connect(undoManager_.get(), &UndoManager::didUndo, this, raise);
    connect(undoManager_.get(), &UndoManager::didRedo, this, raise);
}

// --- Fields that react to being assigned ---------------------------------------------------------

void PODocument::setSelectedEntryID(std::optional<Uuid> id) {
    store(selectedEntryID_, std::move(id), &PODocument::selectedEntryIDChanged);
}

void PODocument::setFilter(EntryFilter filter) {
    store(filter_, filter, &PODocument::filterChanged);
    refreshTask_.cancel();
    rebuildNow(false);
}

void PODocument::setSearchText(std::string text) {
    store(searchText_, std::move(text), &PODocument::searchTextChanged);
    scheduleRefresh(false);
}

void PODocument::setFocusToken(std::int64_t token) {
    focusRequestTime_ = scheduler_.wallNow();
    store(focusToken_, token, &PODocument::focusTokenChanged);
}

void PODocument::requestFocus() {
    setFocusToken(focusToken_ + 1);
}

// --- Workers reading the catalog --------------------------------------------------------------------

VelaCore::POCatalog &PODocument::mutableCatalog() {
    stopCatalogReaders();
    return catalogStore_;
}

void PODocument::stopCatalogReaders() {
    stopFold();
    file_->discardAutosaveCopy();
}

// Below this many entries a search folds every text at once in a few milliseconds.
constexpr std::size_t backgroundFoldMinimum = FoldedSearchTexts::entriesPerBlock;

void PODocument::foldInBackground() {
    if (fold_ || catalog_.entries.size() <= backgroundFoldMinimum)
        return;
    auto job = foldedTexts_.job(catalog_.entries.size());
    if (!job)
        return;
    auto lease = std::make_shared<CatalogReadLease>();
    fold_ = BackgroundFold{job, lease};
    // The lease keeps the entries alive for the worker: the document revokes it before it changes them or
    // dies.
    const std::vector<POEntry> *entries = &catalog_.entries;
    scheduler_.background(
        TaskPriority::userInitiated,
        [job, lease, entries] {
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

void PODocument::stopFold() {
    if (!fold_)
        return;
    fold_->lease->revoke();
    foldedTexts_.take(*fold_->job);
    fold_.reset();
}

void PODocument::assignCatalog(VelaCore::POCatalog catalog) {
    mutableCatalog() = std::move(catalog);
    ++catalogRevision_;
    ++editRevision_;
    foldedTexts_.clear();
    Q_EMIT catalogChanged();
    Q_EMIT changed();
}

void PODocument::replaceEntry(std::size_t index, POEntry entry) {
    POEntry &slot = mutableCatalog().entries[index];
    const bool sameKey = slot.id == entry.id && !slot.isHeader() && !entry.isHeader() &&
                         slot.isObsolete == entry.isObsolete && slot.context == entry.context &&
                         slot.msgid == entry.msgid && slot.domain == entry.domain &&
                         slot.msgidPlural.has_value() == entry.msgidPlural.has_value();
    foldedTexts_.invalidate(index);
    slot = std::move(entry);
    ++editRevision_;
    if (sameKey)
        replacedEntries_.push_back(index);
    else
        checkedRevision_.reset();
    Q_EMIT catalogChanged();
    Q_EMIT changed();
}

// --- Rows ----------------------------------------------------------------------------------------------

EntryRow PODocument::makeRow(const POEntry &entry) const {
    return rowFor(entry, issues_);
}

CatalogCheck PODocument::checkWhole(const VelaCore::POCatalog &catalog, bool isTemplate) {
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
        const std::size_t begin = entries.size() * worker / workers;
        const std::size_t end = entries.size() * (worker + 1) / workers;
        for (std::size_t i = begin; i < end; ++i)
            check.entryRows[i] = rowFor(entries[i], check.issues);
    });
    check.listedRows.reserve(check.entryRows.size());
    for (const EntryRow &row : check.entryRows)
        if (row && passes(EntryFilter::all, *row))
            check.listedRows.push_back(row);
    return check;
}

void PODocument::checkWholeCatalog() {
    adoptCheck(checkWhole(catalog_, isTemplate()));
}

void PODocument::adoptCheck(CatalogCheck check) {
    store(issues_, std::move(check.issues), &PODocument::issuesChanged);
    store(headerIssues_, std::move(check.headerIssues), &PODocument::headerIssuesChanged);
    store(stats_, check.stats, &PODocument::statsChanged);
    entryRows_ = std::move(check.entryRows);
    checkedRevision_ = catalogRevision_;
    checkedPluralForms_ = catalog_.pluralFormCount();
    replacedEntries_.clear();
}

void PODocument::recheckReplacedEntries() {
    const std::int64_t nplurals = catalog_.pluralFormCount();
    if (nplurals != checkedPluralForms_) {
        checkWholeCatalog();
        return;
    }
    std::sort(replacedEntries_.begin(), replacedEntries_.end());
    replacedEntries_.erase(std::unique(replacedEntries_.begin(), replacedEntries_.end()),
                           replacedEntries_.end());
    bool changedIssues = false;
    for (std::size_t index : replacedEntries_) {
        const POEntry &e = catalog_.entries[index];
        auto found = issues_.find(e.id);
        auto fresh = VelaCore::POValidator::recheckedIssues(
            e, nplurals, isTemplate(), found == issues_.end() ? noIssues() : found->second);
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
        entryRows_[index] = makeRow(e);
    }
    replacedEntries_.clear();
    if (changedIssues) {
        Q_EMIT issuesChanged();
        Q_EMIT changed();
    }
    store(stats_, catalog_.stats(issues_), &PODocument::statsChanged);
}

void PODocument::rebuildNow(bool preserveSelection) {
    // A filter or search change on an unchanged catalog keeps the findings; edited entries are checked alone.
    if (checkedRevision_ != catalogRevision_)
        checkWholeCatalog();
    else if (!replacedEntries_.empty())
        recheckReplacedEntries();

    const std::string query =
        VelaCore::Unicode::searchFolded(VelaCore::Unicode::trimWhitespaceAndNewlines(searchText_));
    const bool searching = !query.empty();

    if (searching) {
        stopFold();
        foldedTexts_.update(catalog_.entries);
    }

    std::vector<EntryRow> rows;
    std::vector<std::size_t> positions; // each row's place in the catalog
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
        if (auto position = positionOf(*selectedEntryID_); position && entryRows_[*position]) {
            const auto at =
                std::upper_bound(positions.begin(), positions.end(), *position) - positions.begin();
            rows.insert(rows.begin() + at, entryRows_[*position]);
        }
    }
    store(rows_, std::move(rows), &PODocument::rowsChanged);

    if (!preserveSelection && !selectedIsHeader()) {
        const bool listed = selectedEntryID_ &&
                            std::any_of(rows_.begin(), rows_.end(),
                                        [&](const EntryRow &row) { return row->id == *selectedEntryID_; });
        if (!listed)
            setSelectedEntryID(rows_.empty() ? std::nullopt : std::optional<Uuid>(rows_.front()->id));
    }
    store(headerRow_, makeHeaderRow(), &PODocument::headerRowChanged);
    foldInBackground();
}

void PODocument::scheduleRefresh(bool preserveSelection) {
    refreshTask_.cancel();
    refreshTask_ =
        scheduler_.after(refreshDelay, this, [this, preserveSelection] { rebuildNow(preserveSelection); });
}

std::optional<EntryRowData> PODocument::makeHeaderRow() const {
    const POEntry *header = entry(headerEntryID());
    if (!header)
        return std::nullopt;
    return EntryRowData::forHeader(*header, headerSummary(), url().parent_path().string(), headerIssues_);
}

// --- Selection -----------------------------------------------------------------------------------------

void PODocument::selectNextEntry() {
    if (rows_.empty())
        return;
    auto found = std::find_if(rows_.begin(), rows_.end(), [&](const EntryRow &row) {
        return selectedEntryID_ && row->id == *selectedEntryID_;
    });
    const std::size_t next = found == rows_.end() ? 0 : (found - rows_.begin() + 1) % rows_.size();
    setSelectedEntryID(rows_[next]->id);
    if (preferences_->focusEditorOnNavigation())
        requestFocus();
}

void PODocument::selectPreviousEntry() {
    if (rows_.empty())
        return;
    auto found = std::find_if(rows_.begin(), rows_.end(), [&](const EntryRow &row) {
        return selectedEntryID_ && row->id == *selectedEntryID_;
    });
    const std::size_t count = rows_.size();
    const std::size_t previous =
        found == rows_.end() ? count - 1 : (found - rows_.begin() + count - 1) % count;
    setSelectedEntryID(rows_[previous]->id);
    if (preferences_->focusEditorOnNavigation())
        requestFocus();
}

void PODocument::selectHeader() {
    if (auto header = headerEntryID())
        setSelectedEntryID(*header);
}

void PODocument::selectMatching(const std::string &actionLabel,
                                const std::function<bool(const POEntry &)> &predicate) {
    std::vector<const POEntry *> candidates;
    std::optional<std::size_t> start;
    for (const POEntry &e : catalog_.entries) {
        if (!isActive(e))
            continue;
        if (selectedEntryID_ && e.id == *selectedEntryID_)
            start = candidates.size();
        candidates.push_back(&e);
    }
    if (candidates.empty())
        return;
    const std::size_t count = candidates.size();
    // From the one after the selection round to the selection itself; from the first without one.
    for (std::size_t k = 1; k <= count; ++k) {
        const POEntry &candidate = *candidates[start ? (*start + k) % count : k - 1];
        if (predicate(candidate)) {
            reveal(candidate.id);
            if (preferences_->focusEditorOnNavigation())
                requestFocus();
            return;
        }
    }
    if (onStatus)
        onStatus(actionLabel);
}

void PODocument::selectNextUntranslated() {
    selectMatching(VelaCore::tr("Усі записи перекладено"),
                   [](const POEntry &e) { return !e.hasTranslation(); });
}

void PODocument::selectNextFuzzy() {
    selectMatching(VelaCore::tr("Немає нечітких записів"), [](const POEntry &e) { return e.isFuzzy(); });
}

void PODocument::reveal(const Uuid &id) {
    if (std::any_of(rows_.begin(), rows_.end(), [&](const EntryRow &row) { return row->id == id; })) {
        setSelectedEntryID(id);
        return;
    }
    setSearchText(std::string());
    setFilter(EntryFilter::all);
    refreshTask_.cancel();
    rebuildNow(true);
    setSelectedEntryID(id);
}

void PODocument::chooseInitialSelection() {
    std::optional<Uuid> choice;
    const POEntry *first = nullptr;
    for (const POEntry &e : catalog_.entries) {
        if (!isActive(e))
            continue;
        if (!first)
            first = &e;
        if (!preferences_->selectFirstUntranslated() || !e.hasTranslation()) {
            choice = e.id;
            break;
        }
    }
    if (!choice && first)
        choice = first->id;
    if (!choice)
        choice = headerEntryID();
    setSelectedEntryID(choice);
    if (selectedEntryID_ != headerEntryID())
        requestFocus();
}

// --- Queries -------------------------------------------------------------------------------------------

std::optional<std::size_t> PODocument::positionOf(const Uuid &id) const {
    const auto &entries = catalog_.entries;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].id == id)
            return i;
    return std::nullopt;
}

const POEntry *PODocument::entry(const std::optional<Uuid> &id) const {
    if (!id)
        return nullptr;
    auto position = positionOf(*id);
    return position ? &catalog_.entries[*position] : nullptr;
}

const std::vector<ValidationIssue> &PODocument::issues(const Uuid &id) const {
    auto found = issues_.find(id);
    return found == issues_.end() ? noIssues() : found->second;
}

std::optional<Uuid> PODocument::headerEntryID() const {
    auto index = catalog_.headerIndex();
    return index ? std::optional<Uuid>(catalog_.entries[*index].id) : std::nullopt;
}

bool PODocument::selectedIsHeader() const {
    const POEntry *selected = entry(selectedEntryID_);
    return selected && selected->isHeader();
}

std::optional<std::string> PODocument::languageLabel() const {
    auto language = catalog_.header().language();
    if (!language || language->empty())
        return std::nullopt;
    if (auto rule = VelaCore::PluralRules::rule(*language))
        return *language + " · " + rule->localizedName();
    return *language;
}

std::string PODocument::headerSummary() const {
    std::string summary = languageLabel().value_or(VelaCore::tr("мова не вказана"));
    const bool hasPlural = std::any_of(catalog_.entries.begin(), catalog_.entries.end(),
                                       [](const POEntry &e) { return e.msgidPlural.has_value(); });
    if (hasPlural)
        summary += " · " + VelaCore::tr("Форм множини: %lld", catalog_.pluralFormCount());
    summary += " · " + VelaCore::tr("Записів: %lld", stats_.total);
    return summary;
}

std::optional<std::string> PODocument::pluralExamples(std::int64_t form) {
    const std::string formula = catalog_.header().value("Plural-Forms").value_or(std::string());
    if (formula != pluralExampleCache_.first) {
        std::map<std::int64_t, std::vector<std::int64_t>> examples;
        try {
            const VelaCore::PluralExpression expression(formula);
            for (std::int64_t n = 0; n <= 200; ++n) {
                auto &numbers = examples[expression.index(n)];
                if (numbers.size() < 4)
                    numbers.push_back(n);
            }
        } catch (const VelaCore::PluralExpressionError &) {
            examples.clear(); // none for any form; not parsed again for the same text
        }
        pluralExampleCache_ = {formula, std::move(examples)};
    }
    auto found = pluralExampleCache_.second.find(form);
    if (found == pluralExampleCache_.second.end() || found->second.empty())
        return std::nullopt;
    std::string text;
    for (std::int64_t n : found->second) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(n);
    }
    if (found->second.size() == 4)
        text += "…";
    return text;
}

// --- The file part's host -----------------------------------------------------------------------------

void PODocument::adoptWritten(const DocumentFile::PreparedCatalog &prepared) {
    // The catalog in memory becomes the one written: it differs at most in its header entry, line ending,
    // encoding flags and repair warnings, so those are brought over rather than the whole copy.
    const bool hadEncodingNotes = catalog_.hadBOM || catalog_.convertedFromLegacyEncoding;
    const std::size_t warningCount = catalog_.warnings.size();
    bool rebuild = hadEncodingNotes;

    if (prepared.header == DocumentFile::PreparedCatalog::HeaderChange::inserted) {
        POCatalog updated = std::move(mutableCatalog());
        updated.entries.insert(updated.entries.begin(), *prepared.headerEntry);
        assignCatalog(std::move(updated));
        rebuild = true;
    } else if (prepared.header == DocumentFile::PreparedCatalog::HeaderChange::replaced) {
        replaceEntry(*catalog_.headerIndex(), *prepared.headerEntry);
        rebuild = true;
    }
    POCatalog &catalog = mutableCatalog();
    catalog.lineEnding = prepared.lineEnding;
    catalog.hadBOM = false;
    catalog.convertedFromLegacyEncoding = false;
    std::erase_if(catalog.warnings, [](const VelaCore::ParseWarning &w) { return w.isRepair; });
    if (catalog_.warnings.size() != warningCount)
        rebuild = true;
    if (rebuild) {
        if (prepared.header == DocumentFile::PreparedCatalog::HeaderChange::none) {
            invalidateFindings(); // the header's findings list the encoding and the warnings
            Q_EMIT catalogChanged();
            Q_EMIT changed();
        }
        refreshTask_.cancel();
        rebuildNow(true);
    }
}

void PODocument::setDomainHint(std::optional<std::string> hint) {
    mutableCatalog().domainHint = std::move(hint);
}

void PODocument::fileSaved() {
    if (onFileSaved)
        onFileSaved(*this);
}

void PODocument::showStatus(const std::string &text) {
    if (onStatus)
        onStatus(text);
}

std::optional<std::filesystem::path> PODocument::moConflictingFile() {
    if (moConflict)
        if (PODocument *other = moConflict(*this))
            return other->url();
    return std::nullopt;
}

void PODocument::applyReloaded(std::span<const std::uint8_t> data, std::optional<DiskStamp> stamp) {
    const POEntry *selected = entry(selectedEntryID_);
    const bool headerSelected = selected && selected->isHeader();
    const std::optional<std::string> key =
        selected && !selected->isHeader() ? std::optional<std::string>(selected->key()) : std::nullopt;

    const bool isMO = VelaCore::MOReader::looksLikeMO(data);
    const std::string domainHint = url().stem().string();
    VelaCore::POCatalog parsed =
        isMO ? VelaCore::MOReader::parse(data, domainHint) : VelaCore::POParser::parse(data, domainHint);

    const bool wasTemplate = isTemplate();
    assignCatalog(std::move(parsed));
    undoManager_->removeAllActions();
    store(undoRevision_, undoRevision_ + 1, &PODocument::undoRevisionChanged);
    file_->adoptReloaded(data, stamp, isMO);
    if (isTemplate() != wasTemplate)
        invalidateFindings();
    refreshTask_.cancel();
    rebuildNow(true);

    if (headerSelected && headerEntryID())
        setSelectedEntryID(headerEntryID());
    else if (!selectByKey(key))
        chooseInitialSelection();
}

void PODocument::stopObserving() {
    file_->stopObserving();
    refreshTask_.cancel();
}

void PODocument::resumeObserving() {
    file_->resumeObserving();
    scheduleRefresh(true);
}

} // namespace VelaUI
