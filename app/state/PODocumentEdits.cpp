// Every change to the open catalog: typing, the entry commands, header edits, the sheets' changes, AI
// answers, merging with a template and reverting, with their named undo steps. Entry steps keep two entries;
// whole-catalog steps keep shared snapshots, so typing never copies the catalog.

#include "app/state/DocumentError.h"
#include "app/state/PODocument.h"

#include "app/state/Preferences.h"
#include "core/checks/POMerger.h"
#include "core/checks/POValidator.h"
#include "core/checks/PluralRules.h"
#include "core/extraction/SourceExtractionError.h"
#include "core/mo/MOReader.h"
#include "core/po/POParser.h"
#include "core/text/LocaleText.h"
#include "core/text/Localization.h"
#include "core/text/Unicode.h"

#include <algorithm>

namespace VelaUI {

using VelaCore::POCatalog;
using VelaCore::POEntry;
using VelaCore::POHeader;
using VelaCore::Uuid;

namespace {

// setTranslation grows an entry's form list to reach the index it is given, so this bound keeps a
// stray index from allocating a huge list. Index 999 still passes, which allows 1000 forms.
constexpr std::int64_t maxFormIndex = 999;

// A singular entry has one form whatever the header declares. For a plural one the lower bound of
// 1 is applied before the cast, so a count of zero or below cannot wrap to a huge size.
std::size_t formCountFor(const POEntry &entry, std::int64_t pluralForms) {
    return entry.isPlural() ? static_cast<std::size_t>(std::max<std::int64_t>(pluralForms, 1)) : 1;
}

// A pasted line break would start another header field.
std::string singleLine(std::string value) {
    // Replaced one for one, so the length stays the same and "\r\n" turns into two spaces.
    std::replace_if(
        value.begin(), value.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return value;
}

// Line breaks are deliberately not blanks here: trimming leaves them in a field name, and
// acceptsHeaderFieldName then refuses it.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Narrows the view from both ends and copies once at the end. A key made of blanks alone gives an
// empty string.
std::string trimmedBlanks(std::string_view key) {
    while (!key.empty() && isBlank(key.front()))
        key.remove_prefix(1);
    while (!key.empty() && isBlank(key.back()))
        key.remove_suffix(1);
    return std::string(key);
}

} // namespace

// --- Marking and writing back ----------------------------------------------------------------------------

void PODocument::markEdited() {
    // The serial also marks where a run of header edits ends. setHeader copies it into
    // headerBurstSerial_ after calling here, so an edit from elsewhere makes the two differ and
    // the remembered form counts are dropped.
    ++editSerial_;
    file_->markEdited();
    scheduleRefresh(true);
    // Inside a batch no autosave is scheduled from here, so a single edit of an unfinished batch
    // does not start one.
    if (file_->batchEditDepth() == 0)
        file_->scheduleAutosave();
}

// Tries the place found last time before searching, since typing hits the same entry again and
// again. The hint may be stale after the catalog was replaced, so both its range and the identity
// found there are checked.
std::optional<std::size_t> PODocument::editPosition(const Uuid &id) const {
    const auto &entries = catalog_.entries;
    if (editHint_ < entries.size() && entries[editHint_].id == id)
        return editHint_;
    auto position = positionOf(id);
    if (position)
        editHint_ = *position;
    return position;
}

// Finds the place by identity, and leaves an unknown or equal entry without marking an edit. No
// undo step is registered here; a caller that wants one does it itself.
void PODocument::replaceEntry(POEntry entry) {
    auto position = editPosition(entry.id);
    if (!position || catalog_.entries[*position] == entry)
        return;
    replaceEntry(*position, std::move(entry));
    markEdited();
}

// --- Entry edits -------------------------------------------------------------------------------------------

void PODocument::setTranslation(const Uuid &entryID, std::int64_t formIndex, std::string text) {
    // Tested while the index is still signed: after the cast to size_t, -1 would be an enormous
    // position.
    if (formIndex < 0 || formIndex > maxFormIndex)
        return;
    auto position = editPosition(entryID);
    if (!position)
        return;
    const POEntry &current = catalog_.entries[*position];
    const auto index = static_cast<std::size_t>(formIndex);
    // Setting the text a form already has must not mark the catalog edited.
    if (index < current.translations.size() && current.translations[index] == text)
        return;
    if (index >= current.translations.size() && text.empty())
        return; // the form is empty already; padding alone is not stored
    // The change is made on a copy, because current refers into the catalog and replaceEntry takes
    // the finished entry as a whole.
    POEntry edited = current;
    // Grows the list but does not shrink it. With one stored form and index 2 the size becomes
    // max(1, 3) = 3: form 1 stays empty and form 2 takes the text.
    edited.translations.resize(std::max(edited.translations.size(), index + 1));
    edited.translations[index] = std::move(text);
    // Unlike mutateEntry, this path registers no undo step.
    replaceEntry(*position, std::move(edited));
    markEdited();
}

void PODocument::setTranslatorComment(const Uuid &entryID, std::string_view text) {
    auto position = editPosition(entryID);
    if (!position)
        return;
    // Empty text means no comment lines at all, so the list stays empty instead of taking whatever
    // commentLines makes of an empty string.
    std::vector<std::string> lines;
    if (!text.empty())
        lines = POEntry::commentLines(text);
    if (catalog_.entries[*position].translatorComments == lines)
        return;
    POEntry edited = catalog_.entries[*position];
    edited.translatorComments = std::move(lines);
    replaceEntry(*position, std::move(edited));
    markEdited();
}

// Common path of the entry commands: the change runs on a copy, and only a real difference is
// written, registered for undo and marked as an edit. For an unknown identity the callback is not
// called.
void PODocument::mutateEntry(const Uuid &id, const std::string &actionName,
                             const std::function<void(POEntry &)> &change) {
    auto position = editPosition(id);
    if (!position)
        return;
    POEntry before = catalog_.entries[*position];
    POEntry after = before;
    change(after);
    if (after == before)
        return;
    // Passed as a copy, because the undo step on the next line takes over after itself.
    replaceEntry(*position, after);
    registerEntryUndo(std::move(after), std::move(before), actionName);
    undoManager_->setActionName(actionName);
    markEdited();
}

// Without a form index every form is filled, otherwise just the one asked for. The plural count is
// read from the catalog before the change starts, since the callback sees nothing but the entry.
void PODocument::copySource(const Uuid &entryID, std::optional<std::int64_t> formIndex) {
    const std::int64_t pluralForms = catalog_.pluralFormCount();
    mutateEntry(entryID, VelaCore::tr("Копіювати оригінал"), [&](POEntry &e) {
        // Pads first, so that a form the header declares but the entry does not store yet can be
        // addressed. With three declared forms and one stored, index 2 becomes valid.
        const std::size_t count = formCountFor(e, pluralForms);
        if (e.translations.size() < count)
            e.translations.resize(count);
        if (formIndex) {
            if (*formIndex < 0 || static_cast<std::size_t>(*formIndex) >= e.translations.size())
                return;
            // Form 0 takes the singular source and later forms the plural one; an entry without a
            // plural source uses msgid for whichever form was asked.
            e.translations[static_cast<std::size_t>(*formIndex)] =
                *formIndex == 0 || !e.msgidPlural ? e.msgid : *e.msgidPlural;
            return;
        }
        // Assigning a new list also drops surplus forms a singular entry may have carried.
        if (!e.msgidPlural) {
            e.translations = std::vector<std::string>{e.msgid};
            return;
        }
        for (std::size_t i = 0; i < e.translations.size(); ++i)
            e.translations[i] = i == 0 ? e.msgid : *e.msgidPlural;
    });
}

void PODocument::clearTranslation(const Uuid &entryID) {
    mutateEntry(entryID, VelaCore::tr("Очистити переклад"), [](POEntry &e) {
        // Keeps the number of forms and empties them: three forms become three empty strings. An
        // entry with no stored form gets one empty slot. Flags are left alone, so a fuzzy mark
        // survives clearing.
        e.translations.assign(std::max<std::size_t>(e.translations.size(), 1), std::string());
    });
}

void PODocument::toggleFuzzy(const Uuid &entryID) {
    // The new state is taken from the entry when the command runs, so the same action works in
    // both directions.
    mutateEntry(entryID, VelaCore::tr("Нечіткий переклад"),
                [](POEntry &e) { e.setFlag("fuzzy", !e.isFuzzy()); });
}

// --- Undo steps --------------------------------------------------------------------------------------------

void PODocument::registerEntryUndo(POEntry after, POEntry before, const std::string &actionName) {
    // The step looks the entry up by identity when it runs, because its position may have moved
    // since. It then registers its own opposite, which is how undo and redo keep alternating. Only
    // translations and flags are restored, so a change made through mutateEntry to another field
    // would not come back from here.
    undoManager_->registerUndo(this,
                               [this, after = std::move(after), before = std::move(before), actionName] {
                                   auto position = editPosition(after.id);
                                   if (!position)
                                       return; // the entry is gone: the chain ends here
                                   POEntry current = catalog_.entries[*position];
                                   POEntry result = current;
                                   // Only what still holds the values the step left goes back; later changes
                                   // stay.
                                   if (current.translations == after.translations)
                                       result.translations = before.translations;
                                   // Translations and flags are judged separately. If a step
                                   // cleared the text and the fuzzy flag was toggled afterwards by
                                   // other means, undo brings the text back and leaves the newer
                                   // flag.
                                   if (current.flags == after.flags)
                                       result.flags = before.flags;
                                   // This overload marks the edit itself and does nothing if the
                                   // result equals the current entry. The opposite step below is
                                   // registered even then, so the undo and redo chain stays
                                   // complete.
                                   replaceEntry(result);
                                   registerEntryUndo(std::move(result), std::move(current), actionName);
                                   undoManager_->setActionName(actionName);
                               });
}

// Here expected is the catalog as the step left it and restore is the one to bring back. The
// closure holds shared pointers, so copying it does not copy a catalog. Callers set the action
// name after registering.
void PODocument::registerCatalogUndo(Snapshot expected, Snapshot restore, const std::string &actionName) {
    undoManager_->registerUndo(
        this, [this, expected = std::move(expected), restore = std::move(restore), actionName] {
            replaceCatalogWithUndo(restoring(*restore, *expected, catalog_), actionName);
        });
}

// Three-way restore: entries that changed after the step keep their current version, and the rest
// come from the restore snapshot.
POCatalog PODocument::restoring(const POCatalog &restore, const POCatalog &expected,
                                const POCatalog &current) {
    // With no entry touched since the step, the snapshot can be returned whole, without building
    // the lookup tables.
    if (current.entries == expected.entries)
        return restore;
    // The maps hold pointers into the two catalogs passed in, so neither may change before the
    // result is built.
    std::unordered_map<Uuid, const POEntry *> expectedByID, currentByID;
    expectedByID.reserve(expected.entries.size());
    currentByID.reserve(current.entries.size());
    for (const POEntry &e : expected.entries)
        expectedByID.emplace(e.id, &e); // on a repeated identity the first counts
    for (const POEntry &e : current.entries)
        currentByID.emplace(e.id, &e);
    // The restored snapshot decides which entries exist and in what order: entries the step added
    // vanish and those it removed return.
    POCatalog result = restore;
    for (POEntry &e : result.entries) {
        auto was = expectedByID.find(e.id);
        auto is = currentByID.find(e.id);
        // If a step changed entries A and B and B was edited afterwards, A goes back while B is
        // kept as it is now, including what the step itself did to B.
        if (was != expectedByID.end() && is != currentByID.end() && !(*is->second == *was->second))
            e = *is->second;
    }
    return result;
}

void PODocument::replaceCatalogWithUndo(POCatalog catalog, const std::string &actionName) {
    // The catalog moves into the opposite step's snapshot; only the new one is copied.
    auto old = std::make_shared<const POCatalog>(std::move(mutableCatalog()));
    auto fresh = std::make_shared<const POCatalog>(std::move(catalog));
    // Since the move above, the open catalog has held nothing usable, so no code may read it
    // before this assignment.
    assignCatalog(*fresh);
    // In the opposite step the new catalog is the expected state and the old one is what comes
    // back.
    registerCatalogUndo(fresh, std::move(old), actionName);
    undoManager_->setActionName(actionName);
    // The list is rebuilt at once below, so a refresh still waiting is dropped first. The
    // selection is repaired last, because the selected entry may not exist in the new catalog.
    list_->cancelRefresh();
    rebuildNow(true);
    list_->repairSelection();
    markEdited();
}

// Call this after the changes are written: the present catalog becomes the expected state, and the
// one to restore is rebuilt by putting the originals back into a copy. applyAITranslations returns
// a map of this shape and registers no step itself. An empty map registers nothing.
void PODocument::registerBulkUndo(const std::unordered_map<Uuid, POEntry> &originals,
                                  const std::string &actionName) {
    if (originals.empty())
        return;
    auto expected = std::make_shared<const POCatalog>(catalog_);
    POCatalog restore = catalog_;
    for (POEntry &e : restore.entries)
        if (auto found = originals.find(e.id); found != originals.end())
            e = found->second;
    registerCatalogUndo(std::move(expected), std::make_shared<const POCatalog>(std::move(restore)),
                        actionName);
    undoManager_->setActionName(actionName);
}

// --- Header ------------------------------------------------------------------------------------------------

bool PODocument::acceptsHeaderFieldName(std::string_view key) {
    if (trimmedBlanks(key).empty())
        return false;
    // A colon would end the name early in a "Name: value" line, and a line break would start
    // another line. A tab inside the name is tolerated.
    return std::none_of(key.begin(), key.end(), [](char c) {
        // Where char is signed, the bytes of non-ASCII text are negative: 0xD0 would be -48 and
        // count as a control character without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return c == ':' || (byte < 0x20 && c != '\t') || byte == 0x7f;
    });
}

// Picks the cheapest undo step that covers the change: an entry step when only the header text
// differs, a catalog step when the header entry is new or plural entries must gain or lose forms.
void PODocument::setHeader(const POHeader &header) {
    const std::string actionName = VelaCore::tr("Заголовок файлу");
    const auto headerIndex = catalog_.headerIndex();
    if (!headerIndex) {
        // Copied before the open catalog is moved into the undo snapshot, which leaves nothing to
        // copy from.
        POCatalog copy = catalog_;
        copy.setHeader(header);
        auto old = std::make_shared<const POCatalog>(std::move(mutableCatalog()));
        assignCatalog(std::move(copy));
        // Must follow the assignment, because the count comes from the new header, and precede the
        // snapshot below, which has to include the padded forms.
        padPluralForms(); // the header entry is new: a catalog step either way
        registerCatalogUndo(std::make_shared<const POCatalog>(catalog_), std::move(old), actionName);
        undoManager_->setActionName(actionName);
        markEdited();
        // Taken after markEdited has raised the serial. The next header edit finds the two equal
        // and continues the same run.
        headerBurstSerial_ = editSerial_;
        return;
    }

    POEntry before = catalog_.entries[*headerIndex];
    POEntry after = before;
    // The header is stored as the single translation of its entry, so the whole field list is
    // replaced in one go.
    after.translations = {header.text()};
    const bool headerChanged = !(after == before);
    Snapshot old;
    // Written before the padding test, which reads the plural count from the catalog's header.
    if (headerChanged)
        replaceEntry(*headerIndex, after);
    if (needsFormPadding()) {
        // Only when forms change is the whole catalog kept, twice.
        POCatalog previous = catalog_;
        // The catalog already holds the new header, so the former header entry is put back to make
        // the snapshot show the state before this edit.
        previous.entries[*headerIndex] = before;
        old = std::make_shared<const POCatalog>(std::move(previous));
        padPluralForms();
    } else if (!headerChanged) {
        // Neither the text nor a form count changes, so there is no undo step and no edit mark.
        return;
    }
    if (old)
        registerCatalogUndo(std::make_shared<const POCatalog>(catalog_), std::move(old), actionName);
    else
        registerEntryUndo(std::move(after), std::move(before), actionName);
    undoManager_->setActionName(actionName);
    markEdited();
    headerBurstSerial_ = editSerial_;
}

// Tells how many forms a plural entry should have for the given count. Too few grow to the count.
// Surplus forms stay unless this run of header edits added them.
std::size_t PODocument::headerFormTarget(const POEntry &e, std::size_t count) const {
    const std::size_t forms = e.translations.size();
    if (forms < count)
        return count;
    auto padded = headerBurstForms_.find(e.id);
    if (padded == headerBurstForms_.end())
        return forms;
    std::size_t keep = forms;
    // Trimming stops at the size the entry had before the run, or at the count if that is larger.
    // An entry of 2 forms padded to 23 has a floor of max(2, 3) = 3 once the count reads 3, so its
    // empty tail shrinks to 3.
    const std::size_t floor = std::max(padded->second, count);
    while (keep > floor && e.translations[keep - 1].empty())
        --keep;
    return keep;
}

bool PODocument::needsFormPadding() {
    // Typing in the Plural-Forms field passes through values such as "23" on the way to "3": forms that
    // the same run of header edits padded, and that are still empty, go again once the count drops.
    if (headerBurstSerial_ != editSerial_)
        headerBurstForms_.clear();
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(catalog_.pluralFormCount(), 1));
    // Must select the same entries as padPluralForms. Otherwise setHeader would keep two whole
    // catalogs for nothing, or pad without a step that can undo it.
    return std::any_of(catalog_.entries.begin(), catalog_.entries.end(), [&](const POEntry &e) {
        return e.isPlural() && !e.isObsolete && headerFormTarget(e, count) != e.translations.size();
    });
}

void PODocument::padPluralForms() {
    // Repeated here because setHeader calls this directly when the header entry is new, without
    // asking needsFormPadding first.
    if (headerBurstSerial_ != editSerial_)
        headerBurstForms_.clear();
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(catalog_.pluralFormCount(), 1));
    for (std::size_t i = 0; i < catalog_.entries.size(); ++i) {
        const POEntry &e = catalog_.entries[i];
        if (!e.isPlural() || e.isObsolete)
            continue;
        const std::size_t target = headerFormTarget(e, count);
        if (target == e.translations.size())
            continue;
        // emplace keeps an earlier record, so the size from before the first padding survives:
        // going 2, 23, 3 still remembers 2.
        headerBurstForms_.emplace(e.id, e.translations.size());
        POEntry changed = e;
        changed.translations.resize(target);
        replaceEntry(i, std::move(changed));
    }
}

void PODocument::setHeaderValue(std::string value, std::string_view key) {
    if (!catalog_.headerIndex() || !acceptsHeaderFieldName(key))
        return;
    // Cleaned before the comparison, so "a\nb" counts as equal to a stored "a b" and causes no
    // edit.
    value = singleLine(std::move(value));
    POHeader header = catalog_.header();
    if (header.value(key) == value)
        return;
    header.setValue(value, key);
    setHeader(header);
}

// Needs no test for whether the field exists, because setHeader compares the resulting header text
// with the stored one.
void PODocument::removeHeaderField(std::string_view key) {
    if (!catalog_.headerIndex())
        return;
    POHeader header = catalog_.header();
    header.removeValue(key);
    setHeader(header);
}

void PODocument::addHeaderField(std::string_view key, std::string value) {
    // Trimmed once, so the name that is checked is also the name that is stored.
    const std::string name = trimmedBlanks(key);
    if (!catalog_.headerIndex() || !acceptsHeaderFieldName(name))
        return;
    POHeader header = catalog_.header();
    header.setValue(singleLine(std::move(value)), name);
    setHeader(header);
}

// The pattern stops at minutes, so a second call within the same minute gives the same value and
// makes no edit.
void PODocument::setHeaderRevisionDateNow() {
    setHeaderValue(VelaCore::LocaleText::formatDate(scheduler_.wallNow(), "yyyy-MM-dd HH:mmZ"),
                   "PO-Revision-Date");
}

void PODocument::applyLanguagePreset(const std::string &code) {
    if (!catalog_.headerIndex())
        return;
    POHeader header = catalog_.header();
    // Both fields are set on one header copy, so a single undo step covers them and the forms are
    // padded along with it. For a language without a known rule the present Plural-Forms stays.
    header.setValue(singleLine(code), "Language");
    if (auto rule = VelaCore::PluralRules::rule(code))
        header.setValue(rule->expression, "Plural-Forms");
    setHeader(header);
}

// --- Sheets and the AI run
// -----------------------------------------------------------------------------------

void PODocument::applyProperties(const POHeader &header, const POHeader &expectedHeader,
                                 bool trimExtraForms) {
    // The header passed in was edited from expectedHeader. If the catalog's header has moved on,
    // or the file changed on disk, applying it would overwrite that change.
    if (!(catalog_.header() == expectedHeader) || externalChange())
        throw VelaCore::SourceExtractionError::configuration(
            VelaCore::tr("Каталог змінився, поки були відкриті властивості. Закрийте їх, перевірте зміни й "
                         "відкрийте знову."));
    POCatalog copy = catalog_;
    copy.setHeader(header);
    // Read from the copy, after the new header went in, so the forms follow the new count.
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(copy.pluralFormCount(), 1));
    for (POEntry &e : copy.entries) {
        if (!e.isPlural() || e.isObsolete)
            continue;
        // With a count of 2, an entry of one form grows to 2 in both modes. One of four forms is
        // cut to max(2, 0) = 2 when trimming and left alone otherwise; text in the cut forms
        // survives in the undo snapshot.
        if (e.translations.size() < count || trimExtraForms)
            e.translations.resize(std::max(count, trimExtraForms ? 0 : e.translations.size()));
    }
    if (copy.entries == catalog_.entries)
        return;
    replaceCatalogWithUndo(std::move(copy), VelaCore::tr("Властивості перекладу"));
}

// The catalog passed in was built from expectedEntries, so an edit made meanwhile would be lost by
// installing it. The comparison covers the entries themselves, in order.
void PODocument::applyExtraction(POCatalog catalog, const std::vector<POEntry> &expectedEntries) {
    if (isCompiledMO() || catalog_.entries != expectedEntries || externalChange())
        throw VelaCore::SourceExtractionError::configuration(
            VelaCore::tr("Каталог змінився після початку сканування. Закрийте перегляд і запустіть "
                         "витягування знову."));
    replaceCatalogWithUndo(std::move(catalog), VelaCore::tr("Оновити з коду"));
}

// Returns the former versions of the entries it changed, by identity, for the caller to undo with.
// An answer that fails a check is skipped without stopping the others.
std::unordered_map<Uuid, POEntry>
PODocument::applyAITranslations(const std::unordered_map<Uuid, std::vector<std::string>> &answers,
                                const std::unordered_set<Uuid> &needsReview) {
    std::unordered_map<Uuid, POEntry> replaced;
    if (answers.empty())
        return replaced;
    const auto plurals = VelaCore::POValidator::PluralForms::of(catalog_);
    std::vector<std::pair<std::size_t, POEntry>> changes;
    for (std::size_t i = 0; i < catalog_.entries.size(); ++i) {
        const POEntry &current = catalog_.entries[i];
        auto answer = answers.find(current.id);
        if (answer == answers.end() || current.isObsolete || current.isHeader())
            continue;
        const auto &forms = answer->second;
        // The number of forms must match exactly: with three plural forms declared, an answer of
        // two is dropped rather than padded.
        if (forms.size() != formCountFor(current, plurals.count))
            continue;
        if (std::any_of(forms.begin(), forms.end(), [](const std::string &form) {
                return VelaCore::Unicode::trimWhitespaceAndNewlines(form).empty();
            }))
            continue;
        POEntry changed = current;
        changed.translations = forms;
        // Sets the flag or clears it, so an entry that was fuzzy loses the mark when its answer
        // needs no review.
        changed.setFlag("fuzzy", needsReview.count(current.id) > 0);
        const auto issues = VelaCore::POValidator::issues(changed, plurals);
        // Only format errors reject an answer. Other findings let it through.
        if (std::any_of(issues.begin(), issues.end(), [](const VelaCore::ValidationIssue &issue) {
                return issue.severity == VelaCore::ValidationIssue::Severity::error &&
                       issue.kind == VelaCore::ValidationIssue::Kind::format;
            }))
            continue;
        // On a repeated identity the first changed entry wins, because the returned map can hold
        // one former version for each identity.
        if (changed == current || replaced.count(current.id))
            continue;
        // Changes are gathered here and written after the loop, so current still refers to the
        // former entry while it is copied.
        replaced.emplace(current.id, current);
        changes.emplace_back(i, std::move(changed));
    }
    if (changes.empty())
        return replaced;
    // Written in place: the next refresh checks only these entries.
    for (auto &[index, changed] : changes)
        replaceEntry(index, std::move(changed));
    markEdited();
    return replaced;
}

// --- Merge and revert --------------------------------------------------------------------------------------

VelaCore::MergeSummary PODocument::mergeWithTemplate(const std::filesystem::path &templateURL) {
    if (isCompiledMO())
        throw DocumentError(DocumentError::mergeIntoCompiledMO,
                            VelaCore::tr("Оновлення з POT неможливе для скомпільованого MO-файлу."));
    // Merged into a catalog the file no longer holds, the save would refuse after the merge was applied.
    if (externalChange())
        throw DocumentError(DocumentError::mergeExternalChange,
                            VelaCore::tr("Файл змінено ззовні. Перезавантажте його або підтвердьте «Залишити "
                                         "моє» перед оновленням з шаблону."));
    // Reading and parsing come before the catalog is touched, so an exception from either leaves
    // it as it was.
    const auto bytes = readStamped(templateURL).data;
    POCatalog templ = VelaCore::POParser::parse(bytes, templateURL.stem().string());

    std::optional<std::string> key;
    // The key is copied now, because the entry belongs to the catalog that is moved away below.
    if (const POEntry *selected = entry(selectedEntryID()))
        key = selected->key();

    // Has to run before the next line moves the current catalog into the undo snapshot.
    auto merged = VelaCore::POMerger::merge(templ, catalog_, scheduler_.wallNow());
    auto old = std::make_shared<const POCatalog>(std::move(mutableCatalog()));
    auto fresh = std::make_shared<const POCatalog>(std::move(merged.catalog));
    assignCatalog(*fresh);
    const std::string actionName = VelaCore::tr("Оновити з шаблону POT");
    registerCatalogUndo(std::move(fresh), std::move(old), actionName);
    undoManager_->setActionName(actionName);

    // Does part of markEdited by hand: the list is rebuilt at once and the save follows directly,
    // so neither a refresh nor an autosave is scheduled.
    ++editSerial_;
    file_->markEdited();
    list_->cancelRefresh();
    rebuildNow(true);
    list_->selectByKey(key);
    list_->repairSelection();

    // A failed save does not take the merge back: the merged catalog and its undo step stay, and
    // the exception reports the failure.
    if (!save(true))
        throw DocumentError(DocumentError::mergeNotSaved,
                            lastError().value_or(VelaCore::tr("Не вдалося зберегти результат злиття.")));
    return merged.summary;
}

bool PODocument::canRevertToOpened() const {
    const Bytes &opened = openedData();
    const Bytes &written = lastWrittenData();
    if (!opened || externalChange())
        return false;
    // The pointers are compared first, so the contents are read only when the two buffers are
    // different objects.
    return isDirty() || !written || (written != opened && *written != *opened);
}

void PODocument::revertToOpened() {
    if (!openedData())
        return;
    const auto &bytes = *openedData();
    const std::string hint = url().stem().string();
    // The format is told from the bytes, not from the file name. Parsing finishes before the
    // catalog is replaced, so an exception leaves the open one intact.
    POCatalog parsed = VelaCore::MOReader::looksLikeMO(bytes) ? VelaCore::MOReader::parse(bytes, hint)
                                                              : VelaCore::POParser::parse(bytes, hint);
    // Asked before the replacement, because afterwards the old selection no longer describes the
    // catalog. The header is tracked apart from the key.
    const bool headerSelected = selectedIsHeader();
    std::optional<std::string> key;
    if (const POEntry *selected = entry(selectedEntryID()); selected && !headerSelected)
        key = selected->key();

    // Reverting is itself an undoable edit; nothing is written to disk directly here.
    replaceCatalogWithUndo(std::move(parsed), VelaCore::tr("Повернути до відкритої версії"));

    // The opened version may have had no header entry; then the key is empty and selectByKey gets
    // no entry to look for.
    if (headerSelected && catalog_.headerIndex())
        selectHeader();
    else
        list_->selectByKey(key);
}

} // namespace VelaUI
