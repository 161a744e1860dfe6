#include "app/platform/SettingsStore.h"
#include "app/state/DocumentError.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "core/extraction/SourceExtractionError.h"
#include "core/po/POParser.h"
#include "core/po/POWriter.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/ManualScheduler.h"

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

const std::string threeForms = "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
                               "(n%100<10 || n%100>=20) ? 1 : 2);";

POEntry makeEntry(std::string msgid, Forms translations, std::optional<std::string> plural = std::nullopt) {
    POEntry e;
    e.msgid = std::move(msgid);
    e.msgidPlural = std::move(plural);
    e.translations = std::move(translations);
    return e;
}

POEntry headerEntry(const std::string &pluralForms) {
    return makeEntry(
        "", {"Language: uk\nContent-Type: text/plain; charset=UTF-8\nPlural-Forms: " + pluralForms + "\n"});
}

// A header with two forms, a singular entry with one form, a plural entry, an obsolete plural entry.
POCatalog smallCatalog() {
    POCatalog catalog;
    catalog.entries.push_back(headerEntry("nplurals=2; plural=(n != 1);"));
    catalog.entries.push_back(makeEntry("File", {"Файл"}));
    catalog.entries.push_back(makeEntry("%d file", {"%d файл", "%d файли"}, "%d files"));
    catalog.entries.push_back(makeEntry("Close", {""}));
    POEntry old = makeEntry("%d old", {"а"}, "%d olds");
    old.isObsolete = true;
    catalog.entries.push_back(old);
    return catalog;
}

// The document with the seams to saving and to the file watcher played by the test.
class EditDocument : public PODocument {
public:
    using PODocument::assignExternalChange;
    using PODocument::PODocument;
    void replaceCatalog(POCatalog catalog) { assignCatalog(std::move(catalog)); }

    bool saveSucceeds = true;
    int saves = 0;
    int autosaves = 0;

protected:
    bool saveAfterMerge() override {
        ++saves;
        return saveSucceeds;
    }
    void autosaveAfterEdit() override { ++autosaves; }
};

class PODocumentEditsTest : public testing::Test {
protected:
    PODocumentEditsTest()
        : preferences(std::make_shared<Preferences>(std::make_shared<MemorySettingsStore>())) {
        preferences->setSelectFirstUntranslated(false);
    }

    std::unique_ptr<EditDocument> open(POCatalog catalog, std::string name = "uk.po",
                                       std::optional<std::string> bytes = std::nullopt) {
        std::optional<std::vector<std::uint8_t>> data;
        if (bytes)
            data.emplace(bytes->begin(), bytes->end());
        return std::make_unique<EditDocument>(dir / name, std::move(catalog), preferences, scheduler,
                                              std::nullopt, std::move(data));
    }

    // Closes the undo group of this turn, as the main loop would.
    void endTurn() { scheduler.runPosted(); }

    static const POEntry &at(const PODocument &document, std::size_t index) {
        return document.catalog().entries.at(index);
    }
    static Forms forms(const POEntry &entry) {
        return Forms(entry.translations.begin(), entry.translations.end());
    }

    TestSupport::TempDir dir;
    TestSupport::ManualScheduler scheduler;
    std::shared_ptr<Preferences> preferences;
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
        if (c.formIndex == 999)
            EXPECT_EQ(at(*document, 1).translations.size(), 1000u) << c.name;
        else
            EXPECT_EQ(forms(at(*document, 1)), c.expected) << c.name;
        EXPECT_EQ(document->isDirty(), c.dirty) << c.name;
        EXPECT_EQ(document->autosaves, c.dirty ? 1 : 0) << c.name;
        EXPECT_FALSE(document->undoManager().canUndo()) << c.name << ": typing is undone by the field";
    }
    auto document = open(smallCatalog());
    document->setTranslation(Uuid::random(), 0, "x");
    EXPECT_FALSE(document->isDirty());
}

TEST_F(PODocumentEditsTest, EntryStepsRestoreOnlyWhatStillHoldsTheValuesTheyLeft) {
    auto document = open(smallCatalog());
    const Uuid file = at(*document, 1).id;

    // Cleared, then typed into (the field dropped its typing steps): the typed text stays.
    document->clearTranslation(file);
    endTurn();
    EXPECT_EQ(forms(at(*document, 1)), Forms{""});
    document->setTranslation(file, 0, "Набрано");
    EXPECT_EQ(document->undoManager().undoActionName(), "Очистити переклад");
    document->undoManager().undo();
    EXPECT_EQ(forms(at(*document, 1)), Forms{"Набрано"});

    // Undo and redo alternate under one name, without limit.
    auto second = open(smallCatalog());
    const Uuid close = at(*second, 3).id;
    second->toggleFuzzy(close);
    endTurn();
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
    third->setTranslation(fileID, 1, "друга");
    third->copySource(fileID);
    EXPECT_EQ(forms(at(*third, 1)), Forms{"File"});
    endTurn();
    auto fourth = open(smallCatalog());
    fourth->copySource(at(*fourth, 1).id, 1);
    EXPECT_FALSE(fourth->undoManager().canUndo());
    EXPECT_FALSE(fourth->isDirty());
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
    without.entries.erase(without.entries.begin() + 3);
    document->replaceCatalog(without);
    const POCatalog before = document->catalog();
    document->undoManager().undo();
    EXPECT_EQ(document->catalog().entries, before.entries);
    EXPECT_FALSE(document->undoManager().canRedo());
    EXPECT_FALSE(document->undoManager().canUndo());
}
