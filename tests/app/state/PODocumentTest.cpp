/*
 * Exercises a translation document with a scheduler that the tests advance by hand, checking which
 * rows a filter or search lists, where the selection goes, what the header row says and which
 * issues an edit brings. A test builds a catalog, opens it through the fixture's open(), changes
 * the document, and lets a refresh run where one is needed before it reads rows, issues or stats.
 * Entries carry ids that survive copying the catalog, so results can be matched to names even
 * after edits. The last tests compare searches with a plain scan of the catalog while a background
 * job folds the texts.
 */
#include "app/state/PODocument.h"

#include "app/state/Preferences.h"
#include "core/text/Unicode.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/DocumentEnv.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace VelaUI {
// Readable rows in failure messages.
void PrintTo(const EntryRowData &row, std::ostream *out) {
    *out << "{" << row.source() << " | " << row.translation() << " | " << VelaCore::rawValue(row.status)
         << " | " << row.errorCount << "E " << row.warningCount << "W}";
}
} // namespace VelaUI

using namespace VelaUI;
using VelaCore::POCatalog;
using VelaCore::POEntry;
using VelaCore::Uuid;

namespace {

// Held as a std::string so that the header texts below can be joined to it with +.
const std::string threeForms(TestSupport::ukrainianPluralForms);

// Sets just these three fields and leaves the rest, the id among them, as POEntry makes them. An
// empty msgid with no context gives a header-like entry, and an empty translation an untranslated
// one.
POEntry makeEntry(std::string msgid, std::vector<std::string> translations,
                  std::vector<std::string> flags = {}) {
    POEntry e;
    e.msgid = std::move(msgid);
    e.translations = std::move(translations);
    e.flags = std::move(flags);
    return e;
}

// One entry of every kind the list tells apart, by name.
struct Fixture {
    // Positions matter as well as names, because tests edit by index: 0 header, 1 translated, 2
    // fuzzy, 3 untranslated, 4 error, 5 warning, 6 secondHeader, 7 context, 8 untranslated2, 9
    // obsolete. A new entry goes at the end, and even there it breaks tests that take
    // entries.back() as the obsolete one.
    POCatalog catalog;
    // Copies and subsets of the catalog keep these ids, so the map also serves documents opened
    // from them.
    std::map<std::string, Uuid> ids;

    Fixture() {
        // Reads the id before the entry is moved into the catalog; the moved-from object is not
        // used again.
        auto add = [&](std::string name, POEntry e) {
            ids[name] = e.id;
            catalog.entries.push_back(std::move(e));
        };
        add("header", makeEntry("", {std::string("Language: uk\nContent-Type: text/plain; charset=UTF-8\n"
                                                 "Plural-Forms: ") +
                                     threeForms + "\n"}));
        POEntry school = makeEntry("School", {"Школа"});
        // This comment is the one text in the catalog that a search for "école" can find, which
        // shows that translator comments are searched too.
        school.translatorComments = {"ecole"};
        add("translated", school);
        add("fuzzy", makeEntry("Open", {"Відкрити"}, {"fuzzy"}));
        add("untranslated", makeEntry("Close", {""}));
        // The source takes a %d and the translation has none, which under c-format counts as an
        // error.
        add("error", makeEntry("%d files", {"файли"}, {"c-format"}));
        add("warning", makeEntry("Save", {"Зберегти "})); // trailing blank only in the translation
        // An empty msgid without a context again. It is neither listed by a filter nor used for
        // the header row, which stays with the entry at index 0.
        add("secondHeader", makeEntry("", {"X-Second: yes\n"}));
        // The context makes this an ordinary entry despite its empty msgid, so it is listed and
        // counted like the others.
        POEntry context = makeEntry("", {"Меню"});
        context.context = "menu";
        add("context", context);
        add("untranslated2", makeEntry("Quit", {""}));
        POEntry old = makeEntry("Old", {"Старий"});
        old.isObsolete = true;
        add("obsolete", old);
    }
};

// The document with its catalog replaceable, as the edit operations do it.
class TestDocument : public PODocument {
public:
    using PODocument::PODocument;
    // Swaps the catalog without asking for a refresh. Tests that read rows afterwards call
    // scheduleRefresh() or rebuildNow() themselves.
    void replaceCatalog(POCatalog catalog) { assignCatalog(std::move(catalog)); }
    // The change works on a copy, which then goes back whole through replaceEntry(). The copy
    // keeps the id, so the document can tell that it is the same entry in a new state.
    void edit(std::size_t index, const std::function<void(POEntry &)> &change) {
        POEntry e = catalog().entries[index];
        change(e);
        replaceEntry(index, std::move(e));
    }
};

// DocumentEnv supplies the preferences, the scheduler and the folder. Protected inheritance is
// enough for the test bodies, since TEST_F derives each of them from this class.
class PODocumentTest : public testing::Test, protected TestSupport::DocumentEnv {
protected:
    // Fixes the two preferences that steer selection and focus. With the first one off a document
    // opens on its first row, and with the second on each navigation step raises the focus token.
    PODocumentTest() {
        preferences->setSelectFirstUntranslated(false);
        preferences->setFocusEditorOnNavigation(true);
    }

    // The file need not exist, because the document gets its catalog from the caller and only the
    // path from here. The catalog is taken by value, so edits in one document never reach the
    // fixture or another document.
    std::unique_ptr<TestDocument> open(POCatalog catalog, std::string name = "uk.po") {
        return std::make_unique<TestDocument>(dir / name, std::move(catalog), preferences, scheduler);
    }

    // Names of the rows, in order.
    std::vector<std::string> rowNames(const PODocument &document, const Fixture &fixture) const {
        std::vector<std::string> names;
        for (const auto &row : document.rows()) {
            // A row that matches no fixture entry stays in the list as "?", so an unexpected row
            // shows up as a mismatch instead of being dropped.
            std::string name = "?";
            for (const auto &[n, id] : fixture.ids)
                if (id == row->id)
                    name = n;
            names.push_back(name);
        }
        return names;
    }
};

using Names = std::vector<std::string>;

// Copies out what the rows point to. Comparing the handles themselves would ask whether they are
// the same object, which rows of two separate documents are not.
std::vector<EntryRowData> values(const std::vector<EntryRow> &rows) {
    std::vector<EntryRowData> out;
    for (const auto &row : rows)
        out.push_back(*row);
    return out;
}

// More entries than a search folds at once, over several blocks: a header and entries whose texts hold
// "needle" now and then, in capitals and with accents.
POCatalog largeCatalog(std::size_t count) {
    POCatalog catalog;
    catalog.entries.push_back(makeEntry("", {"Language: uk\n"}));
    for (std::size_t i = 1; i < count; ++i) {
        // Every seventh entry gets a word, chosen by i % 4: entry 7 takes index 3, 14 index 2, 21
        // index 1 and 28 index 0, which is "plain". So three entries in each run of 28 hold
        // "needle" in some spelling, and the rest hold "x".
        const char *words[] = {"plain", "NÉEDLE", "a needle\nsecond line", "nëedle"};
        catalog.entries.push_back(makeEntry("Entry " + std::to_string(i), {i % 7 == 0 ? words[i % 4] : "x"}));
    }
    return catalog;
}

// The rows a search with the filter "all" must list: every active entry whose folded text holds the folded
// query.
std::vector<Uuid> matching(const POCatalog &catalog, const std::string &query) {
    std::vector<Uuid> ids;
    // The expected result comes from a plain scan that shares the folding function with the
    // document but none of its blocks or workers. Ids are collected in catalog order, so comparing
    // the vectors checks the order of the rows as well.
    const std::string folded = VelaCore::Unicode::searchFolded(query);
    for (const POEntry &e : catalog.entries)
        if (!e.isHeader() && !e.isObsolete &&
            VelaCore::Unicode::searchFolded(e.searchableText()).find(folded) != std::string::npos)
            ids.push_back(e.id);
    return ids;
}

// Stands in for rowNames() where the catalog is generated and its entries have no names.
std::vector<Uuid> rowIDs(const PODocument &document) {
    std::vector<Uuid> ids;
    for (const auto &row : document.rows())
        ids.push_back(row->id);
    return ids;
}

} // namespace

TEST_F(PODocumentTest, EachFilterListsItsEntriesAndOnlyTheFirstHeaderHasARow) {
    Fixture fixture;
    auto document = open(fixture.catalog);
    // The "error" entry has a translation but is missing under translated, while "warning" appears
    // both there and under problems. An error takes an entry out of the translated ones; a warning
    // does not.
    const std::pair<EntryFilter, Names> table[] = {
        {EntryFilter::all,
         {"translated", "fuzzy", "untranslated", "error", "warning", "context", "untranslated2"}},
        {EntryFilter::untranslated, {"untranslated", "untranslated2"}},
        {EntryFilter::fuzzy, {"fuzzy"}},
        {EntryFilter::translated, {"translated", "warning", "context"}},
        {EntryFilter::problems, {"error", "warning"}},
        {EntryFilter::obsolete, {"obsolete"}},
    };
    for (const auto &[filter, expected] : table) {
        document->setFilter(filter);
        EXPECT_EQ(rowNames(*document, fixture), expected) << rawValue(filter);
        // Checked inside the loop because the header row is kept apart from rows() and must be
        // there whichever filter is set. ASSERT stops before the next line would read an empty
        // optional.
        ASSERT_TRUE(document->headerRow());
        EXPECT_EQ(document->headerRow()->id, fixture.ids["header"]);
    }
    EXPECT_EQ(document->headerEntryID(), fixture.ids["header"]);
    // Ten entries less the two header-like ones and the obsolete one.
    EXPECT_EQ(document->stats().total, 7);
    EXPECT_EQ(document->stats().errors, 1);
    EXPECT_EQ(document->headerRow()->translation(), "uk · Українська · Записів: 7");
    EXPECT_EQ(document->headerRow()->reference(), dir.path().string());
}

TEST_F(PODocumentTest, SearchFoldsCaseAndAccentsAndWaitsForQuiet) {
    Fixture fixture;
    auto document = open(fixture.catalog);
    // The blanks around the word are ignored and its case and accent folded, so it matches the
    // comment "ecole" on "School".
    document->setSearchText("  ÉCOLE ");
    // A search takes effect once 120 ms have passed without another change of the text.
    scheduler.advance(120);
    EXPECT_EQ(rowNames(*document, fixture), Names{"translated"});
    document->setSearchText(" \t\n ");
    scheduler.advance(120);
    EXPECT_EQ(document->rows().size(), 7u); // blanks search nothing

    // Five keystrokes within 100 ms: one rebuild, 120 ms after the last.
    QSignalSpy rowsChanged(document.get(), &PODocument::rowsChanged);
    const char *typed[] = {"S", "Sc", "Sch", "Scho", "School"};
    for (int i = 0; i < 5; ++i) {
        // Four gaps of 25 ms put the last keystroke 100 ms after the first, still inside the wait
        // that the first one began.
        if (i > 0)
            scheduler.advance(25);
        document->setSearchText(typed[i]);
    }
    // This is 219 ms after the first keystroke. Had the wait not begun anew with each one, a
    // rebuild would have run at 120 ms.
    scheduler.advance(119);
    EXPECT_EQ(rowsChanged.count(), 0);
    scheduler.advance(1);
    EXPECT_EQ(rowsChanged.count(), 1);
    EXPECT_EQ(rowNames(*document, fixture), Names{"translated"});
    // A wait left over from an earlier keystroke would cause a second rebuild here.
    scheduler.advance(1000);
    EXPECT_EQ(rowsChanged.count(), 1);
}

TEST_F(PODocumentTest, AnEditedSelectionStaysListedUntilTheNextFilterChange) {
    Fixture fixture;
    auto document = open(fixture.catalog);
    document->setFilter(EntryFilter::untranslated);
    document->setSelectedEntryID(fixture.ids["untranslated"]);

    // Translated: it no longer passes, but stays at its place while selected.
    POCatalog edited = document->catalog();
    // Index 3 is the selected "untranslated" entry. Its id stays the same, and that is how the
    // selection still finds it after the swap.
    edited.entries[3].translations = {"Закрити"};
    document->replaceCatalog(edited);
    // The argument true asks the refresh to keep the selected entry listed. It waits 120 ms, as a
    // search does.
    document->scheduleRefresh(true);
    scheduler.advance(120);
    EXPECT_EQ(rowNames(*document, fixture), (Names{"untranslated", "untranslated2"}));
    EXPECT_EQ(document->rows().front()->status, VelaCore::EntryStatus::translated);

    // The next filter change drops it and selects the first row.
    document->setFilter(EntryFilter::untranslated);
    // Setting the filter it already had still counts as a change, and the rows are rebuilt at
    // once, without the scheduler.
    EXPECT_EQ(rowNames(*document, fixture), Names{"untranslated2"});
    EXPECT_EQ(document->selectedEntryID(), fixture.ids["untranslated2"]);

    // No rows: no selection.
    document->setSearchText("nothing like this");
    scheduler.advance(120);
    EXPECT_TRUE(document->rows().empty());
    EXPECT_EQ(document->selectedEntryID(), std::nullopt);

    // A selected header is never moved.
    document->selectHeader();
    // Both steps rebuild the rows, first to seven and then to the single fuzzy entry. Any other
    // selection missing from the new rows would give way to the first row.
    document->setSearchText("");
    scheduler.advance(120);
    document->setFilter(EntryFilter::fuzzy);
    EXPECT_EQ(document->selectedEntryID(), fixture.ids["header"]);
    EXPECT_TRUE(document->selectedIsHeader());
}

TEST_F(PODocumentTest, NextAndPreviousWrapAroundTheRows) {
    Fixture fixture;
    auto document = open(fixture.catalog);
    // The rows run translated, fuzzy, untranslated, error, warning, context, untranslated2. From a
    // selection that is not among them, next goes to the first row and previous to the last.
    struct Case {
        std::optional<std::string> from; // none: nothing selected
        std::string next, previous;
    } cases[] = {
        {"untranslated2", "translated", "context"}, // the last row
        {"translated", "fuzzy", "untranslated2"},   // the first row
        {"header", "translated", "untranslated2"},   {std::nullopt, "translated", "untranslated2"},
        {"obsolete", "translated", "untranslated2"}, // not listed
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from.value_or("nothing"));
        for (bool next : {true, false}) {
            // Set again for each direction, because the step before has moved the selection. The
            // token is read after this, so that the navigation alone is measured.
            document->setSelectedEntryID(c.from ? std::optional<Uuid>(fixture.ids[*c.from]) : std::nullopt);
            const auto token = document->focusToken();
            next ? document->selectNextEntry() : document->selectPreviousEntry();
            EXPECT_EQ(document->selectedEntryID(), fixture.ids[next ? c.next : c.previous]);
            EXPECT_EQ(document->focusToken(), token + 1);
        }
    }
    // The selection still moves with this preference off, but no focus is asked for.
    preferences->setFocusEditorOnNavigation(false);
    const auto token = document->focusToken();
    document->selectNextEntry();
    EXPECT_EQ(document->focusToken(), token);
}

TEST_F(PODocumentTest, NextMatchingEntryWrapsTestsTheSelectionLastAndRevealsHiddenEntries) {
    Fixture fixture;
    auto document = open(fixture.catalog);
    std::vector<std::string> status;
    document->onStatus = [&](const std::string &text) { status.push_back(text); };

    // The search for a match starts after index 8, skips the obsolete entry at 9, goes on from the
    // top and stops at index 3.
    document->setSelectedEntryID(fixture.ids["untranslated2"]);
    document->selectNextUntranslated(); // wraps past the end
    EXPECT_EQ(document->selectedEntryID(), fixture.ids["untranslated"]);

    // The selected entry is the only match: it is tested last and selected again.
    document->selectNextFuzzy();
    EXPECT_EQ(document->selectedEntryID(), fixture.ids["fuzzy"]);
    const auto token = document->focusToken();
    // The selection does not change here, yet the token must still go up, so that the editor gets
    // the focus when the only match is the current entry.
    document->selectNextFuzzy();
    EXPECT_EQ(document->selectedEntryID(), fixture.ids["fuzzy"]);
    EXPECT_EQ(document->focusToken(), token + 1);

    // No match: the label is reported and the selection kept.
    document->selectMatching("Нічого", [](const POEntry &) { return false; });
    EXPECT_EQ(status, std::vector<std::string>{"Нічого"});
    EXPECT_EQ(document->selectedEntryID(), fixture.ids["fuzzy"]);

    // A match hidden by the filter and the search: both are cleared.
    document->setFilter(EntryFilter::fuzzy);
    // Together with the filter this leaves only "Open" listed, so the untranslated entry about to
    // be selected has no row.
    document->setSearchText("Open");
    scheduler.advance(120);
    document->selectNextUntranslated();
    EXPECT_EQ(document->selectedEntryID(), fixture.ids["untranslated"]);
    EXPECT_EQ(document->filter(), EntryFilter::all);
    EXPECT_EQ(document->searchText(), "");
    EXPECT_EQ(document->rows().size(), 7u);
    // The rows were rebuilt straight away, so no delayed refresh is left that could act on them
    // later.
    EXPECT_FALSE(document->hasPendingRefresh());

    // The obsolete and header-like entries are never candidates.
    POCatalog onlyInactive;
    // The front entry is the header and the back one the obsolete entry, so the catalog has
    // entries but no candidates.
    onlyInactive.entries = {fixture.catalog.entries[0], fixture.catalog.entries.back()};
    auto inactive = open(onlyInactive, "inactive.po");
    inactive->onStatus = [&](const std::string &text) { status.push_back(text); };
    inactive->selectNextUntranslated();
    // The one message is the earlier "Нічого", since both documents append to the same vector.
    // Having no candidates is silent, unlike having candidates that do not match.
    EXPECT_EQ(status.size(), 1u); // nothing to test, nothing said
}

TEST_F(PODocumentTest, InitialSelectionAndFocusRequest) {
    Fixture fixture;
    POCatalog empty, headerOnly, allTranslated;
    headerOnly.entries = {fixture.catalog.entries[0]};
    // Header, "translated" and "context": with nothing untranslated, the selection falls back to
    // the first row even though the preference is on.
    allTranslated.entries = {fixture.catalog.entries[0], fixture.catalog.entries[1],
                             fixture.catalog.entries[7]};
    struct Case {
        const char *name;
        const POCatalog &catalog;
        bool selectFirstUntranslated;
        std::optional<std::string> selected;
        bool focus;
    } cases[] = {
        {"empty", empty, true, std::nullopt, false},
        {"header only", headerOnly, true, "header", false},
        {"all translated", allTranslated, true, "translated", true},
        {"first untranslated", fixture.catalog, true, "untranslated", true},
        {"preference off", fixture.catalog, false, "translated", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        preferences->setSelectFirstUntranslated(c.selectFirstUntranslated);
        scheduler.advance(1000);
        auto document = open(c.catalog);
        EXPECT_EQ(document->selectedEntryID(),
                  c.selected ? std::optional<Uuid>(fixture.ids[*c.selected]) : std::nullopt);
        // The token starts at 0, so 1 means a single focus request made while the document was
        // being opened. A selected header asks for none.
        EXPECT_EQ(document->focusToken(), c.focus ? 1 : 0);
        if (c.focus) {
            EXPECT_EQ(document->focusRequestTime(), scheduler.wallNow());
        }
        EXPECT_EQ(document->headerRow().has_value(), c.catalog.headerIndex().has_value());
    }
}

TEST_F(PODocumentTest, PluralExamplesPerForm) {
    Fixture fixture;
    auto document = open(fixture.catalog);
    // 11 is missing between 1 and 21 because the formula gives it to form 2, as it does 12 to 14,
    // which is why form 1 goes from 4 to 22.
    EXPECT_EQ(document->pluralExamples(0), "1, 21, 31, 41…");
    EXPECT_EQ(document->pluralExamples(1), "2, 3, 4, 22…");
    EXPECT_EQ(document->pluralExamples(2), "0, 5, 6, 7…");
    // The formula has forms 0 to 2, so a fourth has no examples instead of an empty list.
    EXPECT_EQ(document->pluralExamples(3), std::nullopt);

    // A formula that cannot be parsed, such as "(n %", gives no examples for any form, and neither
    // does a header that declares none.
    struct Case {
        std::string formula;
        std::map<std::int64_t, std::optional<std::string>> examples;
    } cases[] = {
        {"nplurals=1; plural=0;", {{0, "0, 1, 2, 3…"}, {1, std::nullopt}}},
        // Fewer than four numbers below 201: no ellipsis.
        {"nplurals=3; plural=n==0 ? 0 : n<3 ? 1 : 2;", {{0, "0"}, {1, "1, 2"}, {2, "3, 4, 5, 6…"}}},
        {"nplurals=2; plural=(n %;", {{0, std::nullopt}, {1, std::nullopt}}},
        {"", {{0, std::nullopt}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.formula);
        POCatalog catalog = fixture.catalog;
        catalog.entries[0].translations = {"Language: uk\nPlural-Forms: " + c.formula + "\n"};
        // With no formula the whole Plural-Forms line is left out, not written with an empty
        // value.
        if (c.formula.empty())
            catalog.entries[0].translations = {"Language: uk\n"};
        // The same document serves each case, so examples worked out for the previous formula must
        // not outlive the change of header.
        document->replaceCatalog(catalog);
        // Asked twice, because a repeated request must give the same answer as the first.
        for (int pass = 0; pass < 2; ++pass)
            for (const auto &[form, expected] : c.examples)
                EXPECT_EQ(document->pluralExamples(form), expected) << form;
    }
}

TEST_F(PODocumentTest, HeaderSummaryAndLanguageLabel) {
    Fixture fixture;
    auto document = open(fixture.catalog);
    EXPECT_EQ(document->languageLabel(), "uk · Українська");
    EXPECT_EQ(document->headerSummary(), "uk · Українська · Записів: 7");

    POCatalog plural = fixture.catalog;
    // The entry with "%d files" becomes a plural one. With a plural entry in the catalog the
    // summary names the number of forms, which it did not before although the header declared
    // three.
    plural.entries[4].msgidPlural = "%d files";
    plural.entries[4].translations = {"%d файл", "%d файли", "%d файлів"};
    plural.entries[0].translations = {std::string("Language: zz\nPlural-Forms: ") + threeForms + "\n"};
    document->replaceCatalog(plural);
    document->rebuildNow(true);
    EXPECT_EQ(document->languageLabel(), "zz");
    EXPECT_EQ(document->headerSummary(), "zz · Форм множини: 3 · Записів: 7");

    plural.entries[0].translations = {"Project-Id-Version: x\n"};
    document->replaceCatalog(plural);
    // No rebuild comes before this: the label follows the catalog at once, and so does the
    // language part of the summary. Only the start of the summary is checked.
    EXPECT_EQ(document->languageLabel(), std::nullopt);
    EXPECT_TRUE(document->headerSummary().starts_with("мова не вказана · "));
}

TEST_F(PODocumentTest, CreationReadsTheFileAndSeesAnExistingMOFile) {
    Fixture fixture;
    // This differs from the catalog handed to open(). The document keeps the bytes it finds on
    // disk and does not check them against the entries.
    const std::string text = "msgid \"\"\nmsgstr \"Language: uk\\n\"\n";
    TestSupport::writeFile(dir / "uk.po", text);
    auto document = open(fixture.catalog);
    ASSERT_TRUE(document->openedData());
    EXPECT_EQ(std::string(document->openedData()->begin(), document->openedData()->end()), text);
    // Until a first save, what was read counts as what was last written.
    EXPECT_EQ(document->lastWrittenData(), document->openedData());
    EXPECT_EQ(document->diskStamp(), DiskStamp::of(dir / "uk.po"));
    ASSERT_TRUE(document->lastSavedAt());
    EXPECT_EQ(document->compileState(), CompileState::idle());

    // Without a file there are no bytes, stamp or save time, but the entries are listed as usual.
    auto missing = open(fixture.catalog, "missing.po");
    EXPECT_FALSE(missing->openedData());
    EXPECT_FALSE(missing->diskStamp());
    EXPECT_FALSE(missing->lastSavedAt());
    EXPECT_EQ(missing->rows().size(), 7u);

    EXPECT_EQ(open(fixture.catalog, "t.pot")->compileState(),
              CompileState::skipped(CompileState::templateReason()));
    // The extension is recognised in capitals too. A compiled file and a template are both skipped
    // by compilation, each with its own reason.
    EXPECT_EQ(open(fixture.catalog, "t.MO")->compileState(),
              CompileState::skipped(CompileState::compiledMOReason()));
    EXPECT_TRUE(open(fixture.catalog, "t.MO")->isCompiledMO());

    // An MO file beside it that differs from a fresh compilation: stale.
    TestSupport::writeFile(dir / "uk.mo", "not the same");
    EXPECT_EQ(open(fixture.catalog)->compileState(), CompileState::stale());
}

TEST_F(PODocumentTest, EditedEntriesAloneAreRecheckedWithTheWholeCatalogsResult) {
    Fixture fixture;
    // Without a declared plural count, so that the count follows the plural entries' forms.
    fixture.catalog.entries[0].translations = {"Language: uk\n"};
    POEntry plural = makeEntry("%d file", {"%d файл", "%d файли"}, {"c-format"});
    plural.msgidPlural = "%d files";
    POEntry other = makeEntry("%d folder", {"%d тека", "%d теки"}, {"c-format"});
    other.msgidPlural = "%d folders";
    // These two land at indexes 10 and 11, so the steps at the end reach "folder" as last - 1 and
    // "file" as last.
    fixture.catalog.entries.push_back(other);
    fixture.catalog.entries.push_back(plural);
    auto document = open(fixture.catalog);
    // Compares the document, which rechecks only what its edits touched, with one opened anew on
    // the same catalog, which must check everything. The ids travel with the copied catalog, so
    // issues and rows can be compared directly.
    const auto expectSameAsFresh = [&](const char *step) {
        SCOPED_TRACE(step);
        document->rebuildNow(false); // no kept selection: the rows are the filter's alone
        auto fresh = open(document->catalog(), "fresh.po");
        fresh->setFilter(document->filter());
        EXPECT_EQ(document->issues(), fresh->issues());
        EXPECT_EQ(document->stats(), fresh->stats());
        EXPECT_EQ(values(document->rows()), values(fresh->rows()));
    };
    // An edit makes a new row for its entry alone: every other row is the same object as before.
    const auto before = document->rows();
    document->edit(1, [](POEntry &e) { e.translations = {"Школа!"}; });
    document->rebuildNow(true);
    // Stops on a mismatch because the loop uses one index for both lists. The two handles must be
    // equal for each row except that of "translated" at i = 0, where a new object is required.
    ASSERT_EQ(document->rows().size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(document->rows()[i] == before[i], before[i]->id != fixture.ids["translated"]) << i;

    document->setFilter(EntryFilter::problems);
    document->edit(4, [](POEntry &e) { e.translations = {"%d файлів"}; }); // error fixed
    document->edit(5, [](POEntry &e) { e.translations = {"Зберегти"}; });  // warning fixed
    // Clearing the flag alone would make this entry plainly translated. The line break at the end,
    // which "Open" lacks, turns it into a problem, so it is the one row left once the other two
    // are fixed.
    document->edit(2, [](POEntry &e) {
        e.translations = {"Відкрити\n"};
        e.setFlag("fuzzy", false);
    });
    expectSameAsFresh("translations and flags");
    EXPECT_EQ(rowNames(*document, fixture), Names{"fuzzy"});

    // A msgid that now repeats another: the duplicates show up on both entries.
    document->edit(3, [](POEntry &e) { e.msgid = "School"; });
    expectSameAsFresh("a key changed");
    // Entry 1 was not edited in this step, so its issue can come only from looking beyond the
    // edited entry when a msgid changes.
    EXPECT_EQ(document->issues(fixture.ids["translated"]).size(), 1u);

    // A third form on the plural entry raises the plural count: the other one now lacks a form.
    const std::size_t last = document->catalog().entries.size() - 1;
    document->edit(last, [](POEntry &e) { e.translations = {"%d файл", "%d файли", "%d файлів"}; });
    expectSameAsFresh("plural count changed");
    EXPECT_EQ(document->issues(document->catalog().entries[last - 1].id).size(), 1u);
    // The count stays at three this time and a single form goes wrong, with %s where the source
    // has %d.
    document->edit(last, [](POEntry &e) { e.translations = {"%d файл", "%s", "%d файлів"}; });
    expectSameAsFresh("plural form");
}

// A form that the formula gives to one number alone may leave the number out; when the formula changes and
// the form count does not, every entry is checked again.
TEST_F(PODocumentTest, AFormForOneNumberMayLeaveItsPlaceholderOut) {
    POCatalog catalog;
    // Under n != 1 form 0 stands for the number 1 alone, so "один файл" may do without its %d.
    catalog.entries.push_back(makeEntry("", {"Language: uk\nPlural-Forms: nplurals=2; plural=n != 1;\n"}));
    POEntry plural = makeEntry("%d file", {"один файл", "%d файли"}, {"c-format"});
    plural.msgidPlural = "%d files";
    catalog.entries.push_back(plural);
    auto document = open(catalog);
    const VelaCore::Uuid id = document->catalog().entries[1].id;
    EXPECT_TRUE(document->issues(id).empty());
    EXPECT_EQ(document->stats().errors, 0);

    // Form 0 now stands for 0 and 1.
    document->edit(
        0, [](POEntry &e) { e.translations = {"Language: uk\nPlural-Forms: nplurals=2; plural=n > 1;\n"}; });
    // Only the header was edited, yet the issue is expected on the plural entry. The form count is
    // still two, so a check that compared counts would miss the change.
    document->rebuildNow(true);
    ASSERT_EQ(document->issues(id).size(), 1u);
    EXPECT_EQ(document->issues(id)[0].kind, VelaCore::ValidationIssue::Kind::format);
    EXPECT_EQ(document->stats().errors, 1);
}

// A large catalog's texts are folded by a worker once it opens. A search typed before that worker even
// started lists what a search after it does.
TEST_F(PODocumentTest, ASearchTypedAtOnceAfterOpeningListsWhatALaterOneDoes) {
    // Three full blocks and a fourth of 100 entries, so that a last block that is not full is
    // covered too.
    const POCatalog catalog = largeCatalog(3 * FoldedSearchTexts::entriesPerBlock + 100);
    const auto expected = matching(catalog, "needle");
    // Guards against a pass in which both lists are empty or very short.
    ASSERT_GT(expected.size(), 1000u);

    // Jobs queued from here on wait until they are released, which fixes the moment at which the
    // search meets a fold that has not begun.
    scheduler.setHoldsBackgroundJobs(true);
    auto atOnce = open(catalog, "a.po");
    ASSERT_EQ(scheduler.heldJobCount(), 1u);
    EXPECT_EQ(scheduler.heldJobPriority(0), TaskPriority::userInitiated);
    // With the worker still waiting, the search has to fold the texts itself.
    atOnce->setSearchText("NEEDLE");
    scheduler.advance(120);
    EXPECT_EQ(rowIDs(*atOnce), expected);
    scheduler.setHoldsBackgroundJobs(false);
    scheduler.releaseAllJobs(); // finds its lease revoked: reads nothing
    // Runs what the released job may have posted back; the rows must stay as they were.
    scheduler.runPosted();
    EXPECT_EQ(rowIDs(*atOnce), expected);

    auto later = open(catalog, "b.po");
    // Takes in the finished fold before the search, the opposite order to the first document.
    scheduler.runPosted();
    later->setSearchText("NEEDLE");
    scheduler.advance(120);
    EXPECT_EQ(rowIDs(*later), expected);

    // A small catalog is folded by the search itself.
    scheduler.setHoldsBackgroundJobs(true);
    auto small = open(largeCatalog(1000), "c.po");
    EXPECT_EQ(scheduler.heldJobCount(), 0u);
}

// Edits while a worker folds: each stops the worker first, keeping the blocks it finished, and the fold
// starts again after the refresh. Searches in between and at the end list exactly the matching entries.
TEST_F(PODocumentTest, EditsWhileAWorkerFoldsLeaveEverySearchRight) {
    scheduler.setHoldsBackgroundJobs(true);
    auto document = open(largeCatalog(4 * FoldedSearchTexts::entriesPerBlock));
    int round = 0;
    const auto editWhileFolding = [&] {
        // Steps of count / 100 spread about a hundred edits over all blocks. The catalog needs at
        // least 100 entries, or the step would be 0 and the loop would never end.
        const std::size_t count = document->catalog().entries.size();
        // One waiting job is the precondition of each round, hence the rebuild between rounds. A
        // failure here leaves the lambda only, not the test.
        ASSERT_EQ(scheduler.heldJobCount(), 1u);
        // The worker runs on a real thread while the edits below are made on this one, so how far
        // it gets differs from run to run. The expected rows may not depend on that.
        scheduler.startJobOnThread(0);
        // More edits than are kept apart: their blocks go back to the worker.
        for (std::size_t i = 3 + round; i < count; i += count / 100)
            document->edit(i, [&](POEntry &e) { e.translations = {"Needle " + std::to_string(round)}; });
        // Moves the start of the next round by one entry and changes the number in its texts, so
        // rounds can be told apart.
        ++round;
        // The thread must have ended before its posted results are run, or some could arrive after
        // this step.
        scheduler.joinJobThreads();
        scheduler.runPosted();
    };
    editWhileFolding();
    document->rebuildNow(true); // as the refresh does: the fold starts again
    editWhileFolding();
    // Here the test asks for no rebuild between the edits and the search, so the search must find
    // the texts of the round just made by itself.
    document->setSearchText("needle");
    scheduler.advance(120);
    EXPECT_EQ(rowIDs(*document), matching(document->catalog(), "needle"));

    document->setSearchText("");
    scheduler.advance(120);
    // The new catalog is half as long, with a single entry in its third block. Nothing folded for
    // the old one may be used for it.
    document->replaceCatalog(largeCatalog(2 * FoldedSearchTexts::entriesPerBlock + 1));
    document->rebuildNow(true);
    editWhileFolding();
    document->rebuildNow(true);
    scheduler.releaseAllJobs();
    scheduler.runPosted();
    // The third round wrote "Needle 2", since the count started at 0. The accented capitals must
    // still find those texts.
    document->setSearchText("NËEDLE 2");
    scheduler.advance(120);
    const auto expected = matching(document->catalog(), "needle 2");
    // Two empty lists would compare equal and prove nothing.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(rowIDs(*document), expected);
}
