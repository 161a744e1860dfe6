/*
 * Exercises the edits an open PODocument takes, from typing one form to merging a template, and
 * what undo gives back afterwards. The fixture opens a small catalog built in memory and drives
 * the scheduler by hand: endTurn runs posted work, which closes the current undo group, and
 * scheduler.advance lets autosave and search delays pass. A typical test edits, ends the turn,
 * sometimes edits again, then undoes and compares entries. The recurring rule is that an undo step
 * must not overwrite what was changed after it. Entries are found by index but edited by Uuid, so
 * ids are copied before the catalog changes.
 */
#include "app/state/DocumentError.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "core/extraction/SourceExtractionError.h"
#include "core/po/POParser.h"
#include "core/po/POWriter.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/DocumentEnv.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace VelaUI;
using VelaCore::POCatalog;
using VelaCore::POEntry;
using VelaCore::POHeader;
using VelaCore::Uuid;
using Forms = std::vector<std::string>;

namespace {

// Stands for a header with three forms, under which a plural entry holding two forms is padded
// with a third, empty one.
const std::string threeForms(TestSupport::ukrainianPluralForms);

// Leaving plural out makes a singular entry. The number of translations is not checked against a
// header here, so a test can build an entry with too few forms on purpose.
POEntry makeEntry(std::string msgid, Forms translations, std::optional<std::string> plural = std::nullopt) {
    POEntry e;
    e.msgid = std::move(msgid);
    e.msgidPlural = std::move(plural);
    e.translations = std::move(translations);
    return e;
}

// The empty msgid makes this the header entry. Its fields are lines of a single translation, so
// pluralForms must come without a line end of its own.
POEntry headerEntry(const std::string &pluralForms) {
    return makeEntry(
        "", {"Language: uk\nContent-Type: text/plain; charset=UTF-8\nPlural-Forms: " + pluralForms + "\n"});
}

// A header with two forms, a singular entry with one form, a plural entry, an obsolete plural entry.
POCatalog smallCatalog() {
    // The tests rely on this order: 0 header, 1 "File", 2 "%d file", 3 "Close", 4 obsolete, with
    // entries appended by a test starting at 5. The list shows three rows for it, because neither
    // the header nor the obsolete entry is counted.
    POCatalog catalog;
    catalog.entries.push_back(headerEntry("nplurals=2; plural=(n != 1);"));
    catalog.entries.push_back(makeEntry("File", {"Файл"}));
    catalog.entries.push_back(makeEntry("%d file", {"%d файл", "%d файли"}, "%d files"));
    catalog.entries.push_back(makeEntry("Close", {""}));
    // Holds one form under a header that asks for two, so padding applied to obsolete entries by
    // mistake would show.
    POEntry old = makeEntry("%d old", {"а"}, "%d olds");
    old.isObsolete = true;
    catalog.entries.push_back(old);
    return catalog;
}

// The document with a pending external change and a reload from disk played by the test.
class EditDocument : public PODocument {
public:
    using PODocument::assignExternalChange;
    using PODocument::PODocument;
    // Swaps the catalog without registering an undo step, which leaves earlier steps on the stack
    // pointing at entries that may be gone.
    void replaceCatalog(POCatalog catalog) { assignCatalog(std::move(catalog)); }
};

class PODocumentEditsTest : public testing::Test, protected TestSupport::DocumentEnv {
protected:
    // Keeps opening a document from choosing a selection by itself; tests that need one set it. It
    // is done in the constructor because open hands these preferences to each document it creates.
    PODocumentEditsTest() { preferences->setSelectFirstUntranslated(false); }

    // bytes stands for the file content as opened, which a revert needs; without it there is
    // nothing to go back to. No file is written here, so tests that need one on disk write it
    // themselves or let the document save.
    std::unique_ptr<EditDocument> open(POCatalog catalog, std::string name = "uk.po",
                                       std::optional<std::string> bytes = std::nullopt) {
        std::optional<std::vector<std::uint8_t>> data;
        if (bytes)
            data = TestSupport::bytesOf(*bytes);
        return std::make_unique<EditDocument>(dir / name, std::move(catalog), preferences, scheduler,
                                              std::nullopt, std::move(data));
    }

    // Closes the undo group of this turn, as the main loop would.
    void endTurn() { scheduler.runPosted(); }

    // Throws on a bad index instead of reading past the end. The result refers into the document's
    // catalog, so look the entry up again after an edit rather than keeping the reference.
    static const POEntry &at(const PODocument &document, std::size_t index) {
        return document.catalog().entries.at(index);
    }
    // Copies the forms into a plain vector so that they compare directly with a Forms literal.
    static Forms forms(const POEntry &entry) {
        return Forms(entry.translations.begin(), entry.translations.end());
    }
};

} // namespace

TEST_F(PODocumentEditsTest, SetTranslationIgnoresBadIndexesAndUnchangedTextAndPadsMissingForms) {
    struct Case {
        const char *name;
        std::int64_t formIndex;
        std::string text;
        Forms expected;
        bool dirty;
    };
    // "File" starts with one form. Writing index 2 first adds an empty form 1, giving {"Файл", "",
    // "x"}. Index 999 is the last one accepted and leaves 1000 forms; 1000 is refused. Empty text
    // at missing form 3 changes nothing, not even by padding, since a missing form already counts
    // as empty.
    const Case cases[] = {
        {"index 1000", 1000, "x", {"Файл"}, false},
        {"index -1", -1, "x", {"Файл"}, false},
        {"index 2 pads", 2, "x", {"Файл", "", "x"}, true},
        {"same text", 0, "Файл", {"Файл"}, false},
        {"empty text at a missing form", 3, "", {"Файл"}, false},
        {"new text", 0, "Тека", {"Тека"}, true},
        {"index 999", 999, "x", {}, true},
    };
    for (const auto &c : cases) {
        auto document = open(smallCatalog());
        const Uuid id = at(*document, 1).id;
        document->setTranslation(id, c.formIndex, c.text);
        // Only the size is compared here, as spelling out 1000 forms would be pointless; the empty
        // expected list in the table is not used for this case.
        if (c.formIndex == 999)
            EXPECT_EQ(at(*document, 1).translations.size(), 1000u) << c.name;
        else
            EXPECT_EQ(forms(at(*document, 1)), c.expected) << c.name;
        EXPECT_EQ(document->isDirty(), c.dirty) << c.name;
        // An ignored edit must not schedule a save either, so the pending autosave has to agree
        // with the dirty flag.
        EXPECT_EQ(document->hasPendingAutosave(), c.dirty) << c.name;
        EXPECT_FALSE(document->undoManager().canUndo()) << c.name << ": typing is undone by the field";
    }
    auto document = open(smallCatalog());
    // An id that no entry has is ignored, without an error and without marking the document dirty.
    document->setTranslation(Uuid::random(), 0, "x");
    EXPECT_FALSE(document->isDirty());
}

TEST_F(PODocumentEditsTest, EntryStepsRestoreOnlyWhatStillHoldsTheValuesTheyLeft) {
    auto document = open(smallCatalog());
    const Uuid file = at(*document, 1).id;

    // Cleared, then typed into (the field dropped its typing steps): the typed text stays.
    document->clearTranslation(file);
    // Closes the group of the clear step, so that it stands on the stack as a finished step before
    // the typing starts.
    endTurn();
    EXPECT_EQ(forms(at(*document, 1)), Forms{""});
    document->setTranslation(file, 0, "Набрано");
    // Typing registered no step, so the clear step is still on top. It left {""} behind, but the
    // entry now holds "Набрано"; the undo sees the difference and leaves the entry alone.
    EXPECT_EQ(document->undoManager().undoActionName(), "Очистити переклад");
    document->undoManager().undo();
    EXPECT_EQ(forms(at(*document, 1)), Forms{"Набрано"});

    // Undo and redo alternate under one name, without limit.
    auto second = open(smallCatalog());
    const Uuid close = at(*second, 3).id;
    second->toggleFuzzy(close);
    endTurn();
    // Each undo has to register its redo, and each redo its undo, under the same name. A step that
    // lost its counterpart would stop the test at the next name check.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(second->undoManager().undoActionName(), "Нечіткий переклад");
        second->undoManager().undo();
        EXPECT_FALSE(at(*second, 3).isFuzzy());
        ASSERT_EQ(second->undoManager().redoActionName(), "Нечіткий переклад");
        second->undoManager().redo();
        EXPECT_TRUE(at(*second, 3).isFuzzy());
    }

    // copySource: a singular entry keeps exactly one form; form 1 of a singular entry with one form changes
    // nothing and registers nothing.
    auto third = open(smallCatalog());
    const Uuid fileID = at(*third, 1).id;
    // Gives the singular entry a second form first, {"Файл", "друга"}, so the check below shows
    // that copySource drops extra forms and does not just overwrite form 0.
    third->setTranslation(fileID, 1, "друга");
    third->copySource(fileID);
    EXPECT_EQ(forms(at(*third, 1)), Forms{"File"});
    endTurn();
    auto fourth = open(smallCatalog());
    fourth->copySource(at(*fourth, 1).id, 1);
    EXPECT_FALSE(fourth->undoManager().canUndo());
    EXPECT_FALSE(fourth->isDirty());
    // Without a form index the whole entry is filled: the first form takes msgid and the second
    // msgidPlural.
    fourth->copySource(at(*fourth, 2).id);
    EXPECT_EQ(forms(at(*fourth, 2)), (Forms{"%d file", "%d files"}));
}

TEST_F(PODocumentEditsTest, AStepWhoseEntryVanishedDoesNothingAndOffersNoRedo) {
    auto document = open(smallCatalog());
    const Uuid close = at(*document, 3).id;
    document->toggleFuzzy(close);
    endTurn();
    // The catalog is replaced without a step, as a reload from disk does.
    POCatalog without = document->catalog();
    // Index 3 is "Close", the entry the fuzzy step refers to, so the step's id no longer finds
    // anything.
    without.entries.erase(without.entries.begin() + 3);
    document->replaceCatalog(without);
    // Taken after the replacement, so the comparison shows that the undo itself changed nothing.
    const POCatalog before = document->catalog();
    document->undoManager().undo();
    EXPECT_EQ(document->catalog().entries, before.entries);
    // The step is used up: it neither moves to the redo stack nor stays on the undo stack, where
    // it would block the steps below it.
    EXPECT_FALSE(document->undoManager().canRedo());
    EXPECT_FALSE(document->undoManager().canUndo());
}

namespace {

POCatalog parsed(const std::string &bytes) {
    return VelaCore::POParser::parse(bytes);
}

// Its output also serves as opened bytes: parsing it gives a document whose catalog matches its
// own bytes and so starts out clean.
std::string poText(const POCatalog &catalog) {
    return VelaCore::POWriter::serialize(catalog);
}

// Skips obsolete entries and returns null when no active one matches. The pointer refers into
// catalog.entries, so adding or removing entries can leave it dangling.
POEntry *findByMsgid(POCatalog &catalog, const std::string &msgid) {
    for (auto &e : catalog.entries)
        if (e.msgid == msgid && !e.isObsolete)
            return &e;
    return nullptr;
}

// The same search over the document's own catalog. Call it again after each undo, redo or merge,
// as those can replace the entries.
const POEntry *findByMsgid(const PODocument &document, const std::string &msgid) {
    for (const auto &e : document.catalog().entries)
        if (e.msgid == msgid && !e.isObsolete)
            return &e;
    return nullptr;
}

} // namespace

TEST_F(PODocumentEditsTest, UndoingAMergeKeepsATranslationMadeSinceAndDropsTheAddedEntries) {
    POCatalog templ;
    templ.entries.push_back(makeEntry("", {"Content-Type: text/plain; charset=UTF-8\n"}));
    // Three of these msgids are already active in smallCatalog, so only "New" counts as added and
    // the summary says 1.
    for (const char *msgid : {"File", "%d file", "Close", "New"})
        templ.entries.push_back(makeEntry(msgid, {""}));
    // The loop made only singular entries; this gives "%d file" the same plural shape as in the
    // document, with two empty forms.
    findByMsgid(templ, "%d file")->msgidPlural = "%d files";
    findByMsgid(templ, "%d file")->translations = {"", ""};
    TestSupport::writeFile(dir / "app.pot", poText(templ));

    auto document = open(smallCatalog());
    // Selected before the merge to show that the selection stays on this entry. The check
    // afterwards goes by msgid, so it holds even if the merged entry carries another id.
    document->setSelectedEntryID(at(*document, 3).id); // "Close"
    const auto summary = document->mergeWithTemplate(dir / "app.pot");
    EXPECT_EQ(summary.added, 1);
    EXPECT_NE(TestSupport::readFile(dir / "uk.po").find("msgid \"New\""), std::string::npos)
        << "saved at once";
    EXPECT_FALSE(document->hasPendingAutosave());
    EXPECT_FALSE(document->isDirty());
    ASSERT_TRUE(document->entry(document->selectedEntryID()));
    EXPECT_EQ(document->entry(document->selectedEntryID())->msgid, "Close");
    ASSERT_TRUE(findByMsgid(*document, "New"));
    endTurn();
    EXPECT_EQ(document->undoManager().undoActionName(), "Оновити з шаблону POT");

    // The user translates a merged entry and moves on; the undo keeps that translation.
    document->setTranslation(document->selectedEntryID().value(), 0, "Закрити");
    // Takes the catalog back to its state before the merge but carries over the form typed since:
    // "New" disappears while "Close" keeps "Закрити".
    document->undoManager().undo();
    EXPECT_FALSE(findByMsgid(*document, "New"));
    ASSERT_TRUE(findByMsgid(*document, "Close"));
    EXPECT_EQ(forms(*findByMsgid(*document, "Close")), Forms{"Закрити"});
    // Back to five entries: the added one is gone and, just as important, none of the old ones
    // went with it.
    EXPECT_EQ(document->catalog().entries.size(), smallCatalog().entries.size());
    // Rebuilt at once, without the quiet period.
    EXPECT_EQ(document->rows().size(), 3u);
    EXPECT_EQ(document->undoManager().redoActionName(), "Оновити з шаблону POT");
    // The redo has to carry the later translation forward as well; replaying the catalog exactly
    // as merged would empty "Close" again.
    document->undoManager().redo();
    EXPECT_TRUE(findByMsgid(*document, "New"));
    EXPECT_EQ(forms(*findByMsgid(*document, "Close")), Forms{"Закрити"});
}

TEST_F(PODocumentEditsTest, MergeRefusalsAndFailures) {
    TestSupport::writeFile(dir / "good.pot",
                           "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                           "msgid \"File\"\nmsgstr \"\"\n\nmsgid \"Extra\"\nmsgstr \"\"\n");
    // The first msgstr string is never closed and the last msgid has no string, so parsing has to
    // fail.
    TestSupport::writeFile(dir / "bad.pot", "msgid \"File\"\nmsgstr \"\n\nmsgid \n");

    // Expects merge to throw a DocumentError with this code. Returning normally is reported as a
    // failure, and an exception of another type passes through and fails the test.
    auto expectCode = [](const std::function<void()> &merge, DocumentError::Code code) {
        try {
            merge();
            ADD_FAILURE() << "no error for code " << code;
        } catch (const DocumentError &error) {
            EXPECT_EQ(error.code(), code);
            EXPECT_EQ(DocumentError::domain, "Quillmarch");
            EXPECT_FALSE(error.description().empty());
        }
    };

    // A compiled MO document: code 1, nothing read.
    const POCatalog original = smallCatalog();
    // Built directly because open always passes nullopt for the argument that is true here.
    auto mo = std::make_unique<EditDocument>(dir / "uk.mo", original, preferences, scheduler, true,
                                             std::vector<std::uint8_t>{});
    expectCode([&] { mo->mergeWithTemplate(dir / "good.pot"); }, DocumentError::mergeIntoCompiledMO);
    EXPECT_EQ(mo->catalog().entries, original.entries);

    // An external change pending: refused up front, the catalog untouched and nothing saved.
    auto stale = open(original);
    // Set after opening and before the merge, so the refusal has to come from the merge itself.
    stale->assignExternalChange(true);
    expectCode([&] { stale->mergeWithTemplate(dir / "good.pot"); }, DocumentError::mergeExternalChange);
    EXPECT_EQ(stale->catalog().entries, original.entries);
    EXPECT_FALSE(stale->isDirty());
    EXPECT_FALSE(stale->undoManager().canUndo());

    // A template that does not parse, or is missing: its own error, everything unchanged.
    auto document = open(original);
    // Both names run against the same document, so the first failure must leave it clean enough
    // for the second. The expected type is VelaCore::Error: reading and parsing failures arrive as
    // such and need no DocumentError code.
    for (const char *name : {"bad.pot", "missing.pot"}) {
        EXPECT_THROW(document->mergeWithTemplate(dir / name), VelaCore::Error) << name;
        EXPECT_EQ(document->catalog().entries, original.entries) << name;
        EXPECT_FALSE(document->isDirty()) << name;
        EXPECT_FALSE(document->undoManager().canUndo()) << name;
    }

    // A failing save (the file's folder is gone): code 2 with the save's error; the merge stays applied,
    // dirty and undoable.
    auto unsaved = open(original, "gone/uk.po");
    try {
        unsaved->mergeWithTemplate(dir / "good.pot");
        ADD_FAILURE() << "no error";
    } catch (const DocumentError &error) {
        EXPECT_EQ(error.code(), DocumentError::mergeNotSaved);
        // An ASSERT, because the next line dereferences lastError.
        ASSERT_TRUE(unsaved->lastError());
        EXPECT_EQ(error.description(), *unsaved->lastError());
    }
    EXPECT_TRUE(findByMsgid(*unsaved, "Extra"));
    EXPECT_TRUE(unsaved->isDirty());
    // Undone in the same turn as the merge, without endTurn, so a failed save must not have cost
    // the merge its undo step.
    unsaved->undoManager().undo();
    EXPECT_FALSE(findByMsgid(*unsaved, "Extra"));
}

TEST_F(PODocumentEditsTest, UndoingAnAIRunKeepsAnEntryEditedSinceAndRestoresTheOthers) {
    POCatalog catalog = smallCatalog();
    catalog.entries.push_back(makeEntry("Open", {""}));
    auto document = open(catalog);
    // Copied before any edit. "Open" is at index 5, right after the five entries of smallCatalog.
    const Uuid file = at(*document, 1).id, close = at(*document, 3).id, openID = at(*document, 5).id;

    document->setSelectedEntryID(close);
    // The second argument names the entries to mark fuzzy, here only "Open". The returned
    // originals hold the three entries as they were and go to registerBulkUndo, which makes the
    // whole run one named step.
    const auto originals = document->applyAITranslations(
        {{file, {"ШІ файл"}}, {close, {"ШІ закрити"}}, {openID, {"ШІ відкрити"}}}, {openID});
    EXPECT_EQ(originals.size(), 3u);
    EXPECT_TRUE(at(*document, 5).isFuzzy());
    EXPECT_TRUE(document->hasPendingAutosave());
    document->registerBulkUndo(originals, "ШІ-переклад");
    endTurn();

    // Changes one of the three entries after the run, so that it no longer holds the value the run
    // left.
    document->setTranslation(close, 0, "Закрити вручну");
    document->setSelectedEntryID(file);
    EXPECT_EQ(document->undoManager().undoActionName(), "ШІ-переклад");
    // Each entry is judged on its own: "File" and "Open" still hold the run's text and are
    // restored, "Open" losing its fuzzy mark too, while "Close" was edited by hand and is kept.
    document->undoManager().undo();
    EXPECT_EQ(forms(at(*document, 1)), Forms{"Файл"});
    EXPECT_EQ(forms(at(*document, 3)), Forms{"Закрити вручну"});
    EXPECT_EQ(forms(at(*document, 5)), Forms{""});
    EXPECT_FALSE(at(*document, 5).isFuzzy());
}

TEST_F(PODocumentEditsTest, ACatalogStepRepairsAVanishedSelectionAtOnce) {
    auto document = open(smallCatalog());
    POCatalog extracted = document->catalog();
    POEntry added = makeEntry("Added", {""});
    const Uuid addedID = added.id;
    extracted.entries.push_back(added);
    // The second argument is the list of entries the scan started from. It has to match the
    // current ones, or the call is refused with an error.
    document->applyExtraction(extracted, document->catalog().entries);
    endTurn();
    // Selects the very entry that the undo will remove, so without a repair the selection would
    // name nothing.
    document->setSelectedEntryID(addedID);
    document->undoManager().undo();
    EXPECT_FALSE(document->entry(addedID));
    // Checked straight after the undo with no scheduler run in between, so the selection must
    // already name an existing entry.
    ASSERT_TRUE(document->entry(document->selectedEntryID()));
    EXPECT_EQ(document->rows().size(), 3u);
    EXPECT_EQ(document->undoManager().redoActionName(), "Оновити з коду");
}

TEST_F(PODocumentEditsTest, AIAnswersThatDoNotFitAreSkipped) {
    POCatalog catalog = smallCatalog();
    catalog.entries.push_back(makeEntry("%d item", {""}));
    // With this flag the format check applies, so the answer "елемент", which drops %d, counts as
    // a format error.
    catalog.entries.back().flags = {"c-format"};
    auto document = open(catalog);
    const POCatalog before = document->catalog();
    struct Case {
        const char *name;
        std::size_t index;
        Forms answer;
    };
    // Each answer is meant to fail for one reason. " \n" counts as empty although it has
    // characters, the obsolete entry gets two forms so that the count is not what rejects it, and
    // repeating "Файл" is skipped because nothing would change.
    const Case cases[] = {
        {"two forms for a singular entry", 1, {"а", "б"}},
        {"one form for a plural entry", 2, {"а"}},
        {"an empty form", 2, {"%d файл", " \n"}},
        {"a format error", 5, {"елемент"}},
        {"obsolete", 4, {"а", "б"}},
        {"header", 0, {"Language: en\n"}},
        {"the same translation", 1, {"Файл"}},
    };
    for (const auto &c : cases) {
        // One document serves all the cases, so a single answer let through would also break the
        // comparisons after it. The empty result means there is nothing to undo.
        auto result = document->applyAITranslations({{at(*document, c.index).id, c.answer}}, {});
        EXPECT_TRUE(result.empty()) << c.name;
        EXPECT_EQ(document->catalog().entries, before.entries) << c.name;
    }
    EXPECT_FALSE(document->isDirty());
    EXPECT_TRUE(document->applyAITranslations({}, {}).empty());
}

TEST_F(PODocumentEditsTest, SheetsRefuseWhenTheCatalogChangedUnderThem) {
    const std::string propertiesText =
        "Каталог змінився, поки були відкриті властивості. Закрийте їх, перевірте "
        "зміни й відкрийте знову.";
    const std::string extractionText =
        "Каталог змінився після початку сканування. Закрийте перегляд і запустіть "
        "витягування знову.";
    // Returns the refusal's text, or "no refusal" when apply goes through, so that a missing error
    // shows up as a readable mismatch.
    auto refusal = [](const std::function<void()> &apply) -> std::string {
        try {
            apply();
        } catch (const VelaCore::SourceExtractionError &error) {
            EXPECT_EQ(error.kind(), VelaCore::SourceExtractionError::Kind::configuration);
            return error.description();
        }
        return "no refusal";
    };

    for (const char *why : {"header edited", "external change"}) {
        auto document = open(smallCatalog());
        // Both baselines are copied before the change. applyProperties gets the header as opened
        // and applyExtraction the entries as scanned, and each refuses when its baseline no longer
        // fits the document.
        const POHeader opened = document->catalog().header();
        const std::vector<POEntry> scanned = document->catalog().entries;
        if (std::string(why) == "header edited")
            document->setHeaderValue("Someone", "Last-Translator");
        else
            document->assignExternalChange(true);
        const POCatalog now = document->catalog();
        POHeader wanted = opened;
        wanted.setValue("de", "Language");
        EXPECT_EQ(refusal([&] { document->applyProperties(wanted, opened, false); }), propertiesText) << why;
        EXPECT_EQ(document->catalog().entries, now.entries) << why;
        POCatalog extracted = now;
        extracted.entries.push_back(makeEntry("New", {""}));
        // In the header case an ordinary entry is changed too, so the scanned list differs in a
        // translation and not just in the header. The external change needs no such edit, as the
        // pending flag alone causes the refusal.
        if (std::string(why) == "header edited")
            document->setTranslation(at(*document, 1).id, 0, "змінено після сканування");
        const POCatalog beforeExtraction = document->catalog();
        EXPECT_EQ(refusal([&] { document->applyExtraction(extracted, scanned); }), extractionText) << why;
        EXPECT_EQ(document->catalog().entries, beforeExtraction.entries) << why;
    }

    // Accepted: the plural forms follow the new count, trimmed only when asked.
    for (bool trim : {false, true}) {
        POCatalog catalog = smallCatalog();
        catalog.entries[0] = headerEntry(threeForms);
        catalog.entries[2].translations = {"а", "б", "в"};
        auto document = open(catalog);
        const POHeader opened = document->catalog().header();
        POHeader two = opened;
        two.setValue("nplurals=2; plural=(n != 1);", "Plural-Forms");
        // The count goes from three to two. Without trim the third form "в" stays in the entry
        // beyond the new count; with trim it is removed, leaving {"а", "б"}.
        document->applyProperties(two, opened, trim);
        EXPECT_EQ(forms(at(*document, 2)), trim ? Forms({"а", "б"}) : Forms({"а", "б", "в"}));
        EXPECT_EQ(document->undoManager().undoActionName(), "Властивості перекладу");
    }
}

TEST_F(PODocumentEditsTest, HeaderOperationsNeedAHeaderEntry) {
    POCatalog catalog = smallCatalog();
    // Removes the header, which is the first entry. The five calls below must then do nothing, and
    // in particular must not create a header.
    catalog.entries.erase(catalog.entries.begin());
    auto document = open(catalog);
    document->setHeaderValue("uk", "Language");
    document->removeHeaderField("Language");
    document->addHeaderField("X-Tool", "yes");
    document->setHeaderRevisionDateNow();
    document->applyLanguagePreset("uk");
    EXPECT_EQ(document->catalog().entries, catalog.entries);
    EXPECT_FALSE(document->isDirty());
    EXPECT_FALSE(document->undoManager().canUndo());
}

TEST_F(PODocumentEditsTest, ANewPluralCountPadsActiveEntriesAsOneHeaderStep) {
    auto document = open(smallCatalog());
    // Raises the count from two to three: the active plural entry gets an empty third form, while
    // the obsolete one keeps its single form.
    document->setHeaderValue(threeForms, "Plural-Forms");
    EXPECT_EQ(forms(at(*document, 2)), (Forms{"%d файл", "%d файли", ""}));
    EXPECT_EQ(forms(at(*document, 4)), Forms{"а"}) << "obsolete entries keep their forms";
    endTurn();
    // The header edit and the padding share one group, so a single undo takes back both the extra
    // form and the new count.
    EXPECT_EQ(document->undoManager().undoGroupCount(), 1u);
    EXPECT_EQ(document->undoManager().undoActionName(), "Заголовок файлу");
    document->undoManager().undo();
    EXPECT_EQ(forms(at(*document, 2)), (Forms{"%d файл", "%d файли"}));
    EXPECT_EQ(document->catalog().header().pluralFormCount(), 2);

    // A header-only change is an entry step on the header entry.
    document->setHeaderValue("Someone <a@b.c>", "Last-Translator");
    endTurn();
    EXPECT_EQ(document->catalog().header().value("Last-Translator"), "Someone <a@b.c>");
    document->undoManager().undo();
    EXPECT_EQ(document->catalog().header().value("Last-Translator"), std::nullopt);
}

TEST_F(PODocumentEditsTest, TypingAPluralCountEndsWithTheFormsOfTheFinalValue) {
    auto document = open(smallCatalog());
    const Uuid plural = at(*document, 2).id;
    // Imitates typing 23 on the way from 2 to 3. The middle value pads the entry to 23 forms, and
    // the last one has to cut the padding back to three instead of leaving twenty empty forms
    // behind.
    for (const char *count : {"2", "23", "3"}) {
        document->setHeaderValue(std::string("nplurals=") + count + "; plural=n%3;", "Plural-Forms");
        endTurn();
        // Each value comes in a turn of its own with time passing in between, so the run of count
        // edits must last beyond a single undo group.
        scheduler.advance(200);
    }
    EXPECT_EQ(forms(*document->entry(plural)), (Forms{"%d файл", "%d файли", ""}));

    // A form typed in meanwhile stays; once another edit ends the run, forms are never trimmed again.
    document->setHeaderValue("nplurals=5; plural=n%5;", "Plural-Forms");
    // The count is now six, so form 4 exists as an empty form when it is typed into. That edit
    // ends the run, and the later nplurals=2 leaves all six forms, the empty last one included.
    document->setHeaderValue("nplurals=6; plural=n%6;", "Plural-Forms");
    document->setTranslation(plural, 4, "п'ята");
    document->setHeaderValue("nplurals=2; plural=n%2;", "Plural-Forms");
    EXPECT_EQ(forms(*document->entry(plural)), (Forms{"%d файл", "%d файли", "", "", "п'ята", ""}));
}

TEST_F(PODocumentEditsTest, HeaderValuesStayOnOneLineAndFieldNamesMustBePlain) {
    auto document = open(smallCatalog());
    // Header fields are lines, so a line break kept in the value would start a second Plural-Forms
    // field with one form. It becomes a space, and the count stays 2.
    document->setHeaderValue("x\nPlural-Forms: nplurals=1; plural=0;", "X-Note");
    EXPECT_EQ(document->catalog().header().value("X-Note"), "x Plural-Forms: nplurals=1; plural=0;");
    EXPECT_EQ(document->catalog().pluralFormCount(), 2);
    // The carriage return and the line feed are each replaced by a space, which is why two spaces
    // are expected.
    document->addHeaderField("X-Other", "a\r\nb");
    EXPECT_EQ(document->catalog().header().value("X-Other"), "a  b");

    const POCatalog before = document->catalog();
    // A colon would end the name early and a line break would start another field; blank and empty
    // names and control characters are refused as well. Both addHeaderField and setHeaderValue
    // must ignore such names without an error.
    for (const char *name : {"X-Foo:bar", "X-A\nB", " \t ", "", "X-\x01"}) {
        EXPECT_FALSE(PODocument::acceptsHeaderFieldName(name)) << name;
        document->addHeaderField(name, "v");
        document->setHeaderValue("v", name);
        EXPECT_EQ(document->catalog().entries, before.entries) << name;
    }
    EXPECT_TRUE(PODocument::acceptsHeaderFieldName("X-Poedit-Keywords"));
    // Blanks around an otherwise valid name are cut off rather than refused, so the field is found
    // under "X-Spaced".
    document->addHeaderField("  X-Spaced\t", "v");
    EXPECT_EQ(document->catalog().header().value("X-Spaced"), "v");
}

TEST_F(PODocumentEditsTest, RevertAvailabilityAndTheRevertItself) {
    POCatalog catalog = smallCatalog();
    const std::string bytes = poText(catalog);
    struct Case {
        const char *name;
        bool withBytes;
        bool dirty;
        bool external;
        bool expected;
    };
    // A revert needs all three: opened bytes to go back to, a change to take back, and no external
    // change pending. Each row expecting false lacks exactly one of them.
    const Case cases[] = {
        {"no opened bytes", false, true, false, false},
        {"clean, as opened", true, false, false, false},
        {"dirty", true, true, false, true},
        {"dirty, external change pending", true, true, true, false},
    };
    for (const auto &c : cases) {
        auto document = c.withBytes ? open(parsed(bytes), "uk.po", bytes) : open(catalog, "missing.po");
        if (c.dirty)
            document->setTranslation(at(*document, 3).id, 0, "Закрити");
        // Set after the edit, so the last case is dirty and has an external change pending at the
        // same time.
        document->assignExternalChange(c.external);
        EXPECT_EQ(document->canRevertToOpened(), c.expected) << c.name;
    }

    for (bool header : {false, true}) {
        auto document = open(parsed(bytes), "uk.po", bytes);
        document->setTranslation(at(*document, 3).id, 0, "Закрити");
        if (header)
            document->selectHeader();
        else
            document->setSelectedEntryID(at(*document, 3).id);
        endTurn();
        // Kept from before the revert, since the undo at the end has to bring back exactly these
        // entries.
        const POCatalog edited = document->catalog();
        document->revertToOpened();
        ASSERT_TRUE(document->entry(document->selectedEntryID()));
        // The selection is compared by msgid, which is empty for the header, so the check does not
        // depend on entries keeping their ids through the revert.
        EXPECT_EQ(document->entry(document->selectedEntryID())->msgid, header ? "" : "Close");
        EXPECT_EQ(forms(*findByMsgid(*document, "Close")), Forms{""});
        // The revert is an edit like others: it changes the catalog and still has to be saved, so
        // the document stays dirty even with its opened content back.
        EXPECT_TRUE(document->isDirty());
        endTurn();
        EXPECT_EQ(document->undoManager().undoActionName(), "Повернути до відкритої версії");
        document->undoManager().undo();
        EXPECT_EQ(document->catalog().entries, edited.entries);
    }
}

TEST_F(PODocumentEditsTest, UndoRevisionFollowsTheStackAndEveryEffectiveUndoMarksAnEdit) {
    const std::string bytes = poText(smallCatalog());
    auto document = open(parsed(bytes), "uk.po", bytes);
    const Uuid close = at(*document, 3).id;
    EXPECT_EQ(document->undoRevision(), 0);
    document->toggleFuzzy(close);
    // The revision moves when the group closes, not when the step is registered, so it is still 0
    // until endTurn.
    EXPECT_EQ(document->undoRevision(), 0);
    endTurn();
    EXPECT_EQ(document->undoRevision(), 1);

    // Saved by the autosave each time: the undo or redo marks an edit again.
    struct Step {
        const char *name;
        std::function<void()> run;
    };
    // A catalog step below an entry step.
    document->undoManager().undo();
    // The earlier toggle has just been undone, so the stack now gets the preset at the bottom and
    // a new toggle on top.
    document->applyLanguagePreset("ru");
    endTurn();
    document->toggleFuzzy(close);
    endTurn();
    // The order matters, as each step starts from the state the previous one left: the two undos
    // go from the top down, entry then catalog, and the two redos come back the other way.
    const std::vector<Step> steps = {
        {"undo an entry step", [&] { document->undoManager().undo(); }},
        {"undo a catalog step", [&] { document->undoManager().undo(); }},
        {"redo a catalog step", [&] { document->undoManager().redo(); }},
        {"redo an entry step", [&] { document->undoManager().redo(); }},
    };
    std::int64_t revision = document->undoRevision();
    for (const auto &step : steps) {
        // Without this wait the document would still be dirty from the previous step, and a step
        // that failed to mark an edit would go unnoticed.
        scheduler.advance(60000); // the autosave writes the file
        ASSERT_FALSE(document->isDirty()) << step.name;
        ASSERT_FALSE(document->hasPendingAutosave()) << step.name;
        const std::int64_t before = revision;
        step.run();
        revision = document->undoRevision();
        // The revision has to grow on undo as well as redo; it does not count back down, so two
        // different states are never taken for the same one here.
        EXPECT_GT(revision, before) << step.name;
        EXPECT_TRUE(document->isDirty()) << step.name;
        EXPECT_TRUE(document->hasPendingAutosave()) << step.name;
        EXPECT_TRUE(document->hasPendingRefresh()) << step.name;
    }
}

TEST_F(PODocumentEditsTest, ASearchAfterAnEditMatchesTheNewTextAndNoLongerTheOld) {
    auto document = open(smallCatalog());
    const Uuid file = at(*document, 1).id, files = at(*document, 2).id;
    // Sets the query, lets the search delay pass and collects the row ids in list order, so the
    // comparisons below check the order too.
    auto listed = [&](const std::string &query) {
        document->setSearchText(query);
        scheduler.advance(1000);
        std::vector<Uuid> ids;
        for (const auto &row : document->rows())
            ids.push_back(row->id);
        return ids;
    };
    EXPECT_EQ(listed("файл"), (std::vector<Uuid>{file, files})); // the texts are folded here
    // Edits an entry whose folded text is already kept from the first search, so a search that
    // reused that text would still find "файл" in it.
    document->setTranslation(file, 0, "Тека");
    endTurn();
    // The query is in capitals while the entry holds "Тека", so the text has to be folded again
    // after the edit and not just copied as typed.
    EXPECT_EQ(listed("ТЕКА"), std::vector<Uuid>{file});
    // Only the plural entry is left, which still has "%d файл"; the edited one must no longer
    // match its old text.
    EXPECT_EQ(listed("файл"), std::vector<Uuid>{files});
}
