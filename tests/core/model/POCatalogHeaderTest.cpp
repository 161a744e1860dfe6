/*
 * Checks how POCatalog finds, reads, creates and rewrites the entry that holds the PO header, and
 * what it derives from that header: language, plural form count and charset. Each test fills a
 * catalog's entries by hand, calls the catalog and then looks at the entries directly, since
 * reading must leave them alone and writing must touch nothing but the header entry. A header is
 * recognised by its content, not its position: an empty msgid, no context and not obsolete. Header
 * text passes through POHeader on the way in and out.
 */
#include "core/model/POCatalog.h"

#include <gtest/gtest.h>

using namespace VelaCore;

namespace {
POEntry make(std::string msgid, std::vector<std::string> translations = {},
             std::optional<std::string> msgidPlural = std::nullopt, bool obsolete = false,
             std::optional<std::string> context = std::nullopt) {
    POEntry e;
    e.msgid = std::move(msgid);
    e.translations = std::move(translations);
    e.msgidPlural = std::move(msgidPlural);
    e.isObsolete = obsolete;
    e.context = std::move(context);
    return e;
}

// Copied into a vector so that EXPECT_EQ can compare it directly with POHeader's lines.
const std::vector<std::string> defaultLines(POHeader::defaultLines.begin(), POHeader::defaultLines.end());
} // namespace

TEST(POCatalogHeaderTest, CatalogWithoutHeaderReadsDefaultLinesWithoutChanging) {
    POCatalog c;
    // The second entry has an empty msgid but is obsolete, so it is no header and its "Language:
    // uk" must not show up in language().
    c.entries = {make("a", {"x"}), make("", {"Language: uk\n"}, std::nullopt, true)};
    EXPECT_FALSE(c.hasHeader());
    POHeader h = c.header();
    EXPECT_EQ(h.lines, defaultLines);
    EXPECT_TRUE(h.hasTrailingNewline);
    EXPECT_EQ(c.entries.size(), 2u);
    EXPECT_EQ(c.language(), std::nullopt);

    // setValue takes the value first and the key second.
    h.setValue("de", "Language");
    c.setHeader(h);
    ASSERT_EQ(c.entries.size(), 3u);
    // With no header present, setHeader inserts a new entry at the front, which moves "a" to index
    // 1.
    const POEntry &added = c.entries[0];
    EXPECT_TRUE(added.isHeader());
    EXPECT_EQ(added.translations, std::vector<std::string>{h.text()});
    EXPECT_TRUE(added.translatorComments.empty() && added.flags.empty() && added.references.empty());
    EXPECT_FALSE(added.msgidPlural || added.domain || added.previousMsgid);
    // The inserted entry needs an identity of its own, because entry equality includes the id.
    EXPECT_NE(added.id, c.entries[1].id);
    EXPECT_EQ(c.language(), "de");
}

TEST(POCatalogHeaderTest, WritingReplacesAllTranslationsOfTheHeaderEntryOnly) {
    POCatalog c;
    // The header carries a plural, a comment and a flag and sits at index 1, so the test shows
    // that none of these stops it from being found. Its text is read from the first translation
    // alone.
    POEntry header = make("", {"Language: uk\n", "second", "third"}, std::string("p"));
    header.translatorComments = {"keep me"};
    header.flags = {"fuzzy"};
    c.entries = {make("a", {"x"}), header, make("", {"later"})};
    EXPECT_EQ(c.header().lines, std::vector<std::string>{"Language: uk"});

    POHeader h = c.header();
    h.setValue("1.0", "Project-Id-Version");
    c.setHeader(h);
    ASSERT_EQ(c.entries.size(), 3u);
    // The three old translations collapse into one string: the line that was read plus the
    // appended field, with the trailing newline kept.
    EXPECT_EQ(c.entries[1].translations, std::vector<std::string>{"Language: uk\nProject-Id-Version: 1.0\n"});
    EXPECT_EQ(c.entries[1].translatorComments, header.translatorComments);
    EXPECT_EQ(c.entries[1].flags, header.flags);
    EXPECT_EQ(c.entries[1].id, header.id);
    // The first header-like entry is taken as the header; a later one is not rewritten.
    EXPECT_EQ(c.entries[2].translations, std::vector<std::string>{"later"});

    c.entries[1].translations.clear(); // a header entry without translations reads as empty
    EXPECT_EQ(c.header(), POHeader{});
}

TEST(POCatalogHeaderTest, PluralFormCountUsesDeclaredValueWithinBoundsElseEntries) {
    struct Case {
        std::optional<std::string> pluralForms;
        bool withPluralEntries;
        std::int64_t expected;
    };
    // A declared count from 1 to 1000 wins, even over entries with more forms: nplurals=1 gives 1
    // although "one" has four translations. With 0, 1001, -1, no number or no field, the count
    // comes from the plural entries, here 4 from "one" rather than 2 from "two". Without plural
    // entries it falls back to 2.
    const Case cases[] = {
        {"nplurals=3; plural=n%3;", true, 3},  {"nplurals=0; plural=0;", true, 4},
        {"nplurals=0; plural=0;", false, 2},   {"nplurals=1000; plural=0;", false, 1000},
        {"nplurals=1001; plural=0;", true, 4}, {"nplurals=-1;", true, 4},
        {"nplurals=1; plural=0;", true, 1},    {std::nullopt, true, 4},
        {"nplurals=x; plural=0;", false, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pluralForms.value_or("<absent>"));
        POCatalog catalog;
        std::string text = "Language: xx\n";
        if (c.pluralForms)
            text += "Plural-Forms: " + *c.pluralForms + "\n";
        catalog.entries = {make("", {text}, std::string("header-like plural"))};
        // The resize keeps the header text at index 0 and pads with empty strings, so the declared
        // value can still be read while nine translations tempt the fallback.
        catalog.entries[0].translations.resize(9); // a header-like entry never counts
        if (c.withPluralEntries) {
            catalog.entries.push_back(make("one", {"a", "b", "c", "d"}, std::string("many")));
            catalog.entries.push_back(make("two", {"a", "b"}, std::string("many")));
            // Neither this obsolete entry with six translations nor the next one, which has seven
            // but no plural, may raise the result above 4.
            catalog.entries.push_back(make("old", {"1", "2", "3", "4", "5", "6"}, std::string("x"), true));
            catalog.entries.push_back(make("plain", {"1", "2", "3", "4", "5", "6", "7"}));
        }
        EXPECT_EQ(catalog.pluralFormCount(), c.expected);
    }
}

TEST(POCatalogHeaderTest, EnsureHeaderAddsDefaultHeaderOnlyWhenMissing) {
    // Taken once and shared, so that the catalog's header and the expected one carry the same
    // revision date.
    auto now = std::chrono::system_clock::now();
    POCatalog c;
    // An empty msgid with a context is an ordinary message, so the catalog still lacks a header.
    c.entries = {make("", {"context header"}, std::nullopt, false, std::string("ctx")), make("b", {"y"})};
    c.ensureHeader(now);
    ASSERT_EQ(c.entries.size(), 3u);
    ASSERT_TRUE(c.entries[0].isHeader());
    POHeader expected = POHeader::makeDefault(std::nullopt, "", now);
    EXPECT_EQ(c.header(), expected);
    EXPECT_EQ(c.header().value("Plural-Forms"), std::nullopt);
    EXPECT_EQ(c.entries[1].context, std::string("ctx"));

    POCatalog withHeader = c;
    // A header rebuilt 30 hours later would carry another date, so equal entries prove that the
    // existing one was left alone.
    withHeader.ensureHeader(now + std::chrono::hours(30));
    EXPECT_EQ(withHeader.entries, c.entries);
}

TEST(POCatalogHeaderTest, NormalizesCharsetUnlessAlreadyUTF8) {
    struct Case {
        std::string headerText;
        std::string expected; // empty: unchanged
    };
    // The charset is compared without regard to case or quotes, and "utf8" passes too. Otherwise
    // just the Content-Type line changes and other lines keep their CRLF. A missing field is
    // appended, and empty text gains a line without a newline because it had none to keep.
    const Case cases[] = {
        {"Language: uk\nContent-Type: text/plain; charset=utf8\n", ""},
        {"Content-Type: text/plain; charset=\"Utf-8\"\nX: y\r\n", ""},
        {"Content-Type: text/plain; charset=UTF-16\nX: y\n",
         "Content-Type: text/plain; charset=UTF-8\nX: y\n"},
        {"Content-Type: text/plain\nX: y\r\n", "Content-Type: text/plain; charset=UTF-8\nX: y\r\n"},
        {"X: y\r\n", "X: y\r\nContent-Type: text/plain; charset=UTF-8\n"},
        {"", "Content-Type: text/plain; charset=UTF-8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.headerText);
        POCatalog catalog;
        catalog.entries = {make("", {c.headerText}), make("a", {"b"})};
        catalog.normalizeCharsetToUTF8();
        EXPECT_EQ(catalog.entries[0].translations[0], c.expected.empty() ? c.headerText : c.expected);
        EXPECT_EQ(catalog.entries.size(), 2u);
    }
    // Unlike ensureHeader, normalizing does not add a header to a catalog that has none.
    POCatalog headerless;
    headerless.entries = {make("a", {"b"})};
    headerless.normalizeCharsetToUTF8();
    EXPECT_EQ(headerless.entries.size(), 1u);
}
