/*
 * Ties one catalog to a file part and a list part, which call back into the document as their host
 * and whose signals it passes on as its own. Changes to the catalog after construction go through
 * mutableCatalog(), which first stops the workers that may be reading it. assignCatalog() and
 * replaceEntry() build on that: they write, raise editRevision_, tell the list part, then emit.
 * Neither rebuilds the list itself, so adoptWritten() and applyReloaded() finish with
 * cancelRefresh() and rebuildNow().
 */
#include "app/state/PODocument.h"

#include "app/state/Preferences.h"
#include "core/checks/PluralExpression.h"
#include "core/checks/PluralRules.h"
#include "core/mo/MOReader.h"
#include "core/po/POParser.h"
#include "core/text/Localization.h"

#include <algorithm>

namespace VelaUI {

using VelaCore::POCatalog;
using VelaCore::POEntry;
using VelaCore::Uuid;

PODocument::PODocument(std::filesystem::path url, VelaCore::POCatalog catalog,
                       std::shared_ptr<Preferences> preferences, Scheduler &scheduler,
                       std::optional<bool> isCompiledMO, std::optional<std::vector<std::uint8_t>> sourceData,
                       std::optional<DiskStamp> sourceStamp, std::shared_ptr<CatalogCheck> check,
                       QObject *parent)
    : QObject(parent), catalogStore_(std::move(catalog)), preferences_(std::move(preferences)),
      scheduler_(scheduler) {
    // The Host bases are private, so the conversion is done here, inside a member; make_unique
    // could not convert a PODocument to them itself.
    DocumentFile::Host &host = *this;
    file_ = std::make_unique<DocumentFile>(host, std::move(url), preferences_, scheduler_, isCompiledMO,
                                           std::move(sourceData), sourceStamp);
    forwardFileSignals();
    undoManager_ = std::make_unique<UndoManager>(scheduler_, 100);

    EntryListPresentation::Host &listHost = *this;
    // Comes after file_ because host calls such as url() and isTemplate() are answered through it.
    list_ = std::make_unique<EntryListPresentation>(listHost, preferences_, scheduler_, std::move(check));
    forwardListSignals();
    observeUndoManager();
}

// Refreshes and readers are stopped while both parts and the catalog still exist; only then does
// member destruction begin.
PODocument::~PODocument() {
    stopObserving();
    stopCatalogReaders();
}

void PODocument::forwardFileSignals() {
    // Signals are connected directly to signals, so on one thread the document emits in the order
    // the part did, before the part's emit returns.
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

void PODocument::forwardListSignals() {
    const EntryListPresentation *list = list_.get();
    connect(list, &EntryListPresentation::selectedEntryIDChanged, this, &PODocument::selectedEntryIDChanged);
    connect(list, &EntryListPresentation::filterChanged, this, &PODocument::filterChanged);
    connect(list, &EntryListPresentation::searchTextChanged, this, &PODocument::searchTextChanged);
    connect(list, &EntryListPresentation::rowsChanged, this, &PODocument::rowsChanged);
    connect(list, &EntryListPresentation::headerRowChanged, this, &PODocument::headerRowChanged);
    connect(list, &EntryListPresentation::statsChanged, this, &PODocument::statsChanged);
    connect(list, &EntryListPresentation::issuesChanged, this, &PODocument::issuesChanged);
    connect(list, &EntryListPresentation::headerIssuesChanged, this, &PODocument::headerIssuesChanged);
    connect(list, &EntryListPresentation::focusTokenChanged, this, &PODocument::focusTokenChanged);
    connect(list, &EntryListPresentation::changed, this, &PODocument::changed);
}

void PODocument::observeUndoManager() {
    // The new value always differs from the stored one, so store() never skips the signals.
    // Clearing the undo stack is not among these three events; applyReloaded() raises the revision
    // itself.
    auto raise = [this] { store(undoRevision_, undoRevision_ + 1, &PODocument::undoRevisionChanged); };
    connect(undoManager_.get(), &UndoManager::groupClosed, this, raise);
    connect(undoManager_.get(), &UndoManager::didUndo, this, raise);
    connect(undoManager_.get(), &UndoManager::didRedo, this, raise);
}

// --- Workers reading the catalog --------------------------------------------------------------------

VelaCore::POCatalog &PODocument::mutableCatalog() {
    // Stopping comes before the reference is handed out. Write through it at once: a reader
    // started later is not held off by a reference kept from earlier.
    stopCatalogReaders();
    return catalogStore_;
}

void PODocument::stopCatalogReaders() {
    list_->stopFold();
    file_->discardAutosaveCopy();
}

void PODocument::assignCatalog(VelaCore::POCatalog catalog) {
    mutableCatalog() = std::move(catalog);
    // The revision and the list part are brought up to date before the signals, so a slot that
    // reads either one sees the new catalog.
    ++editRevision_;
    list_->catalogReplaced();
    Q_EMIT catalogChanged();
    Q_EMIT changed();
}

void PODocument::replaceEntry(std::size_t index, POEntry entry) {
    // `index` must be valid; it is not checked.
    POEntry &slot = mutableCatalog().entries[index];
    // Compared before the move below overwrites the slot. A header on either side makes it false.
    // For the plural source only its presence counts: changing its text keeps the key, adding or
    // removing it does not.
    const bool sameKey = slot.id == entry.id && !slot.isHeader() && !entry.isHeader() &&
                         slot.isObsolete == entry.isObsolete && slot.context == entry.context &&
                         slot.msgid == entry.msgid && slot.domain == entry.domain &&
                         slot.msgidPlural.has_value() == entry.msgidPlural.has_value();
    slot = std::move(entry);
    ++editRevision_;
    list_->entryReplaced(index, sameKey);
    Q_EMIT catalogChanged();
    Q_EMIT changed();
}

// --- Queries -------------------------------------------------------------------------------------------

std::optional<std::size_t> PODocument::positionOf(const Uuid &id) const {
    const auto &entries = catalog_.entries;
    // A linear scan; if two entries shared an identity, the first would be found.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].id == id)
            return i;
    return std::nullopt;
}

const POEntry *PODocument::entry(const std::optional<Uuid> &id) const {
    if (!id)
        return nullptr;
    auto position = positionOf(*id);
    // The pointer leads into the entries vector, so it must not be kept across an insertion or a
    // replaced catalog.
    return position ? &catalog_.entries[*position] : nullptr;
}

std::optional<Uuid> PODocument::headerEntryID() const {
    auto index = catalog_.headerIndex();
    return index ? std::optional<Uuid>(catalog_.entries[*index].id) : std::nullopt;
}

std::optional<std::string> PODocument::languageLabel() const {
    auto language = catalog_.header().language();
    if (!language || language->empty())
        return std::nullopt;
    // A language without a plural rule is shown as its bare code.
    if (auto rule = VelaCore::PluralRules::rule(*language))
        return *language + " · " + rule->localizedName();
    return *language;
}

std::optional<std::string> PODocument::pluralExamples(std::int64_t form) {
    const std::string formula = catalog_.header().value("Plural-Forms").value_or(std::string());
    // The cache starts with a key of one NUL character, which no empty value equals, so even a
    // missing Plural-Forms is evaluated once.
    if (formula != pluralExampleCache_.first) {
        std::map<std::int64_t, std::vector<std::int64_t>> examples;
        try {
            const VelaCore::PluralExpression expression(formula);
            // Each n from 0 to 200 goes to the form the expression picks, up to four per form.
            // With plural=(n != 1), form 0 collects 1 and form 1 collects 0, 2, 3, 4, giving "1"
            // and "0, 2, 3, 4…".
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
    // A form no number fell into, a negative one included, is simply not found.
    auto found = pluralExampleCache_.second.find(form);
    if (found == pluralExampleCache_.second.end() || found->second.empty())
        return std::nullopt;
    std::string text;
    for (std::int64_t n : found->second) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(n);
    }
    // Only a list that reached the cap of four gets the ellipsis; a shorter one is complete for
    // the range tried.
    if (found->second.size() == 4)
        text += "…";
    return text;
}

// --- The file part's host -----------------------------------------------------------------------------

void PODocument::adoptWritten(const DocumentFile::PreparedCatalog &prepared) {
    // The catalog in memory becomes the one written: it differs at most in its header entry, line ending,
    // encoding flags and repair warnings, so those are brought over rather than the whole copy.
    const bool hadEncodingNotes = catalog_.hadBOM || catalog_.convertedFromLegacyEncoding;
    // Taken before the repair warnings are erased; a smaller count afterwards shows that the
    // header's findings changed.
    const std::size_t warningCount = catalog_.warnings.size();
    bool rebuild = hadEncodingNotes;

    if (prepared.header == DocumentFile::PreparedCatalog::HeaderChange::inserted) {
        // An insertion at the front shifts every index, so the catalog is replaced whole rather
        // than by entry. catalog_ is in a moved-from state until assignCatalog() puts the contents
        // back.
        POCatalog updated = std::move(mutableCatalog());
        updated.entries.insert(updated.entries.begin(), *prepared.headerEntry);
        assignCatalog(std::move(updated));
        rebuild = true;
    } else if (prepared.header == DocumentFile::PreparedCatalog::HeaderChange::replaced) {
        // `replaced` presumes a header in the catalog: the index is dereferenced unchecked.
        replaceEntry(*catalog_.headerIndex(), *prepared.headerEntry);
        rebuild = true;
    }
    POCatalog &catalog = mutableCatalog();
    // These fields are not entries, so editRevision_ stays as it is.
    catalog.lineEnding = prepared.lineEnding;
    catalog.hadBOM = false;
    catalog.convertedFromLegacyEncoding = false;
    std::erase_if(catalog.warnings, [](const VelaCore::ParseWarning &w) { return w.isRepair; });
    if (catalog_.warnings.size() != warningCount)
        rebuild = true;
    if (rebuild) {
        // The inserted and replaced cases have already told the list part and emitted; only the
        // unchanged header still needs both.
        if (prepared.header == DocumentFile::PreparedCatalog::HeaderChange::none) {
            invalidateFindings(); // the header's findings list the encoding and the warnings
            Q_EMIT catalogChanged();
            Q_EMIT changed();
        }
        // The rebuild below does the work of a pending refresh, which would otherwise repeat it.
        list_->cancelRefresh();
        rebuildNow(true);
    }
}

void PODocument::setDomainHint(std::optional<std::string> hint) {
    // Even this small write stops the readers first; it emits nothing and leaves the revision
    // alone.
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
    // Without a callback, or when it returns null, there is no conflict.
    if (moConflict)
        if (PODocument *other = moConflict(*this))
            return other->url();
    return std::nullopt;
}

void PODocument::applyReloaded(std::span<const std::uint8_t> data, std::optional<DiskStamp> stamp) {
    // `selected` points into the catalog about to be replaced, so what is needed later, the header
    // flag and the key, is copied out now.
    const POEntry *selected = entry(selectedEntryID());
    const bool headerSelected = selected && selected->isHeader();
    const std::optional<std::string> key =
        selected && !selected->isHeader() ? std::optional<std::string>(selected->key()) : std::nullopt;

    const bool isMO = VelaCore::MOReader::looksLikeMO(data);
    const std::string domainHint = url().stem().string();
    // Parsed into a local, so a throw leaves the catalog, undo steps and selection untouched.
    VelaCore::POCatalog parsed =
        isMO ? VelaCore::MOReader::parse(data, domainHint) : VelaCore::POParser::parse(data, domainHint);

    const bool wasTemplate = isTemplate();
    assignCatalog(std::move(parsed));
    // The undo steps were recorded against the catalog just replaced.
    undoManager_->removeAllActions();
    store(undoRevision_, undoRevision_ + 1, &PODocument::undoRevisionChanged);
    file_->adoptReloaded(data, stamp, isMO);
    // adoptReloaded() may change what isTemplate() answers, after the list part was told of the
    // new catalog. The findings must be dropped before the rebuild below, which would otherwise
    // rely on the old answer.
    if (isTemplate() != wasTemplate)
        invalidateFindings();
    list_->cancelRefresh();
    rebuildNow(true);

    // Runs after the rebuild, once the rows match the new entries. A header stays selected if
    // there still is one; another entry is looked up by key, and failing that an initial selection
    // is chosen.
    if (headerSelected && headerEntryID())
        setSelectedEntryID(headerEntryID());
    else if (!list_->selectByKey(key))
        chooseInitialSelection();
}

void PODocument::stopObserving() {
    file_->stopObserving();
    list_->cancelRefresh();
}

void PODocument::resumeObserving() {
    file_->resumeObserving();
    // stopObserving() cancels a refresh without noting whether one was pending, so one is
    // scheduled in any case.
    scheduleRefresh(true);
}

} // namespace VelaUI
