/*
 * Pins down how catalog entries turn into list rows and which filters list them. A row is built by
 * EntryRowData::forEntry, or by forHeader for the file header, from an entry, its validation
 * issues and a status or summary text handed in by the caller; passes then decides from the row
 * whether a filter shows it. The last test covers equality and hashing, where a change in a single
 * shown value has to be noticed. No fixture is shared, so each test builds its own entries.
 */
#include "app/state/EntryRows.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

using namespace VelaUI;
using VelaCore::EntryStatus;
using VelaCore::POEntry;
using VelaCore::ValidationIssue;
using Severity = ValidationIssue::Severity;
using Kind = ValidationIssue::Kind;

// One index walks both lists, so changing the order of allEntryFilters fails here even when the
// strings stay the same.
TEST(EntryRowsTest, FiltersHaveRawValuesAndTitlesInMenuOrder) {
    const std::pair<const char *, const char *> expected[] = {
        {"all", "Усі"},           {"untranslated", "Неперекладені"},
        {"fuzzy", "Нечіткі"},     {"translated", "Перекладені"},
        {"problems", "Проблеми"}, {"obsolete", "Застарілі"}};
    // An ASSERT, because the loop indexes expected by the size of allEntryFilters; a longer filter
    // list would read past the end of the table.
    ASSERT_EQ(allEntryFilters.size(), std::size(expected));
    for (std::size_t i = 0; i < allEntryFilters.size(); ++i) {
        EXPECT_EQ(rawValue(allEntryFilters[i]), expected[i].first);
        EXPECT_EQ(title(allEntryFilters[i]), expected[i].second);
        EXPECT_EQ(entryFilterFromRaw(expected[i].first), allEntryFilters[i]);
    }
    // Parsing is exact: empty text, another letter case, a shortened name and a leading space each
    // give nullopt instead of falling back to a default filter.
    for (const char *other : {"", "All", "problem", " all"})
        EXPECT_EQ(entryFilterFromRaw(other), std::nullopt) << other;
}

TEST(EntryRowsTest, EachFilterListsItsStatusesAndProblems) {
    // These vectors have to outlive cases, because Case keeps its issues by reference.
    const std::vector<ValidationIssue> none, info = {{Severity::info, Kind::header, "i"}},
                                             warning = {{Severity::warning, Kind::whitespace, "w"}},
                                             error = {{Severity::error, Kind::format, "e"}};
    // listedUnder is complete: a filter left out of it must reject the row. An info issue does not
    // put a row under problems while a warning does, and an obsolete row is missing even from all.
    struct Case {
        EntryStatus status;
        const std::vector<ValidationIssue> &issues;
        std::set<EntryFilter> listedUnder;
    } cases[] = {
        {EntryStatus::translated, none, {EntryFilter::all, EntryFilter::translated}},
        {EntryStatus::translated, info, {EntryFilter::all, EntryFilter::translated}},
        {EntryStatus::translated,
         warning,
         {EntryFilter::all, EntryFilter::translated, EntryFilter::problems}},
        {EntryStatus::fuzzy, none, {EntryFilter::all, EntryFilter::fuzzy}},
        {EntryStatus::untranslated,
         warning,
         {EntryFilter::all, EntryFilter::untranslated, EntryFilter::problems}},
        {EntryStatus::error, error, {EntryFilter::all, EntryFilter::problems}},
        {EntryStatus::obsolete, none, {EntryFilter::obsolete}},
    };
    // The same entry serves all cases and is never marked fuzzy or obsolete itself, so the filters
    // have to go by the status passed to forEntry.
    POEntry entry;
    entry.msgid = "Open";
    for (const auto &c : cases) {
        const auto row = EntryRowData::forEntry(entry, c.status, c.issues);
        // Asking for each filter catches wrongly shown rows as well as missing ones. A translated
        // row with a warning must pass all, translated and problems, and fail the other three.
        for (EntryFilter filter : allEntryFilters)
            EXPECT_EQ(passes(filter, row), c.listedUnder.count(filter) == 1)
                << rawValue(c.status) << " with " << c.issues.size() << " issues under " << rawValue(filter);
    }
}

TEST(EntryRowsTest, RowsShowTheEntryOrTheHeader) {
    POEntry entry;
    entry.msgid = "%d file\nin folder";
    entry.msgidPlural = "%d files";
    entry.context = "sidebar";
    entry.translations = {"", "%d файли", "%d файлів"};
    entry.references = {"src/a.c:1", "src/b.c:2"};
    // One error, two warnings and one info: the info issue goes into neither count, hence 1 and 2
    // below.
    const std::vector<ValidationIssue> issues = {{Severity::error, Kind::format, "a"},
                                                 {Severity::warning, Kind::plural, "b"},
                                                 {Severity::warning, Kind::whitespace, "c"},
                                                 {Severity::info, Kind::other, "d"}};
    const auto row = EntryRowData::forEntry(entry, EntryStatus::error, issues);
    EXPECT_EQ(row.id, entry.id);
    EXPECT_FALSE(row.isHeader);
    EXPECT_EQ(row.status, EntryStatus::error);
    EXPECT_EQ(row.source(), "%d file\nin folder");
    EXPECT_EQ(row.translation(), "%d файли"); // the first form that is not empty
    EXPECT_EQ(row.context(), "sidebar");
    EXPECT_EQ(row.reference(), "src/a.c:1");
    EXPECT_TRUE(row.plural);
    EXPECT_EQ(row.errorCount, 1);
    EXPECT_EQ(row.warningCount, 2);

    // The two kinds of absence differ: with no references the row gives an empty string, while a
    // missing context stays nullopt and so can be told from an empty one.
    POEntry bare;
    bare.msgid = "Open";
    bare.translations = {""};
    const auto bareRow = EntryRowData::forEntry(bare, EntryStatus::untranslated, {});
    EXPECT_EQ(bareRow.translation(), "");
    EXPECT_EQ(bareRow.reference(), "");
    EXPECT_EQ(bareRow.context(), std::nullopt);
    EXPECT_FALSE(bareRow.plural);

    POEntry header;
    header.translations = {"Language: uk\n"};
    // The source is a fixed title, the translation is the summary passed in and the reference is
    // the path; the header's own field text appears in none of them. The status stays translated
    // although two of the three issues are errors.
    const auto headerRow = EntryRowData::forHeader(header, "uk · Українська · Записів: 3", "/home/u/po",
                                                   {issues[1], issues[0], issues[0]});
    EXPECT_EQ(headerRow.id, header.id);
    EXPECT_TRUE(headerRow.isHeader);
    EXPECT_EQ(headerRow.status, EntryStatus::translated);
    EXPECT_EQ(headerRow.source(), "Заголовок файлу");
    EXPECT_EQ(headerRow.translation(), "uk · Українська · Записів: 3");
    EXPECT_EQ(headerRow.context(), std::nullopt);
    EXPECT_EQ(headerRow.reference(), "/home/u/po");
    EXPECT_FALSE(headerRow.plural);
    EXPECT_EQ(headerRow.errorCount, 2);
    EXPECT_EQ(headerRow.warningCount, 1);
}

TEST(EntryRowsTest, ARowDiffersWhenAnyShownValueDiffers) {
    POEntry entry;
    entry.msgid = "Open";
    entry.translations = {"Відкрити"};
    const auto base = EntryRowData::forEntry(entry, EntryStatus::translated, {});
    // Reused in the variants below so that they differ from base only in the intended value; only
    // the first variant takes a fresh id.
    const auto id = base.id;
    using E = EntryStatus;
    // The base row with one value changed each.
    const EntryRowData changes[] = {
        {VelaCore::Uuid::random(), false, E::translated, "Open", "Відкрити", std::nullopt, "", false, 0, 0},
        {id, true, E::translated, "Open", "Відкрити", std::nullopt, "", false, 0, 0},
        {id, false, E::fuzzy, "Open", "Відкрити", std::nullopt, "", false, 0, 0},
        {id, false, E::translated, "Open…", "Відкрити", std::nullopt, "", false, 0, 0},
        {id, false, E::translated, "Open", "Відкрити…", std::nullopt, "", false, 0, 0},
        {id, false, E::translated, "Open", "Відкрити", "", "", false, 0, 0}, // an empty context is a context
        {id, false, E::translated, "Open", "Відкрити", std::nullopt, "a.c:1", false, 0, 0},
        {id, false, E::translated, "Open", "Відкрити", std::nullopt, "", true, 0, 0},
        {id, false, E::translated, "Open", "Відкрити", std::nullopt, "", false, 1, 0},
        {id, false, E::translated, "Open", "Відкрити", std::nullopt, "", false, 0, 1},
        // The same texts cut at other places.
        {id, false, E::translated, "OpenВідкрити", "", std::nullopt, "", false, 0, 0},
        {id, false, E::translated, "Open", "", "Відкрити", "", false, 0, 0},
        {id, false, E::translated, "Open", "", std::nullopt, "Відкрити", false, 0, 0},
    };
    // Checks the baseline the table is written against. If these literals did not equal base, the
    // variants could differ for a reason other than the changed value.
    EXPECT_EQ(base,
              EntryRowData(id, false, E::translated, "Open", "Відкрити", std::nullopt, "", false, 0, 0));
    const std::hash<EntryRowData> hash;
    EXPECT_EQ(hash(base), hash(EntryRowData(base)));
    // Seeded with the hash of base, so the 13 variants must bring the set to 14. A hash that
    // merely joined the texts would give "Open" with "Відкрити" and "OpenВідкрити" with "" the
    // same value, and the set would come out smaller.
    std::set<std::size_t> hashes = {hash(base)};
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        EXPECT_NE(changes[i], base) << "change " << i;
        hashes.insert(hash(changes[i]));
    }
    EXPECT_EQ(hashes.size(), std::size(changes) + 1); // every field reaches the hash
}
