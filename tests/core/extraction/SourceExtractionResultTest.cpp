/*
 * Checks how the result of a source scan is merged into an existing PO catalog. Each test builds a
 * catalog and a scan result with the helpers below, calls merging with a flag that says whether
 * entries missing from the scan turn obsolete, and looks up merged entries by message. Merging
 * returns a new catalog plus a summary of counts, so one input catalog can be merged twice with
 * different flags.
 */
#include "core/extraction/SourceExtractionResult.h"

#include <gtest/gtest.h>

using namespace VelaCore;

namespace {

using Lines = std::vector<std::string>;

// The translation list holds one string even when the argument is left out, so an extracted entry
// looks like an untranslated singular one.
POEntry entry(std::string msgid, Lines flags = {}, Lines comments = {}, std::string translation = "") {
    POEntry e;
    e.msgid = std::move(msgid);
    e.flags = std::move(flags);
    e.extractedComments = std::move(comments);
    e.translations = {std::move(translation)};
    return e;
}

// The header is an entry whose message stays empty, placed first. Passing false gives a catalog
// without one, for the case where merging has to create it.
POCatalog catalogOf(std::vector<POEntry> entries, bool withHeader = true) {
    POCatalog catalog;
    if (withHeader) {
        POEntry header;
        header.translations = {
            "Project-Id-Version: demo\nLanguage: uk\nContent-Type: text/plain; charset=ISO-8859-1\n"};
        catalog.entries.push_back(header);
    }
    for (auto &e : entries)
        catalog.entries.push_back(std::move(e));
    return catalog;
}

// Returns a reference into the catalog, which must outlive it. The obsolete state has to match as
// well, so a lookup also proves which state the entry is in. On a miss the test is marked as
// failed and an empty static entry comes back, so the caller's next checks still have a valid
// object.
const POEntry &find(const POCatalog &catalog, std::string_view msgid, bool obsolete = false) {
    for (const auto &e : catalog.entries)
        if (e.msgid == msgid && e.isObsolete == obsolete && !e.isHeader())
            return e;
    static const POEntry none;
    ADD_FAILURE() << "no entry " << msgid;
    return none;
}

} // namespace

TEST(SourceExtractionResultTest, CatalogFormatFlagsWinOverExtractedOnes) {
    // Flags are compared without regard to case, and a flag and its "no-" form exclude each other,
    // with the catalog's one kept. In the fifth row php-format is dropped because NO-PHP-FORMAT is
    // in the catalog, while c-format has no counterpart there and is appended after python-format.
    const struct {
        Lines catalogFlags;
        Lines extractedFlags;
        Lines merged;
    } cases[] = {
        {{"no-php-format"}, {"php-format"}, {"no-php-format"}},
        {{"PHP-Format"}, {"php-format"}, {"PHP-Format"}},
        {{"php-format"}, {}, {"php-format"}},
        {{"fuzzy", "no-c-format"}, {"c-format"}, {"fuzzy", "no-c-format"}},
        {{"NO-PHP-FORMAT", "python-format"},
         {"php-format", "c-format"},
         {"NO-PHP-FORMAT", "python-format", "c-format"}},
        {{"wrap"}, {"php-format"}, {"wrap", "php-format"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.catalogFlags.front());
        const POCatalog catalog = catalogOf({entry("Hello", c.catalogFlags, {}, "Привіт")});
        const SourceExtractionResult extracted{{entry("Hello", c.extractedFlags)}, {}, {}};
        const auto [merged, summary] = extracted.merging(catalog, true);
        EXPECT_EQ(find(merged, "Hello").flags, c.merged);
        EXPECT_EQ(find(merged, "Hello").translations, Lines{"Привіт"});
    }
}

TEST(SourceExtractionResultTest, ExtractedCommentsCarryOverOnlyWhenTheScanFoundNone) {
    const POCatalog catalog = catalogOf({entry("a", {}, {"old a"}), entry("b", {}, {"old b"})});
    const SourceExtractionResult extracted{{entry("a"), entry("b", {}, {"new b"})}, {}, {}};
    const auto result = extracted.merging(catalog, true);
    EXPECT_EQ(find(result.catalog, "a").extractedComments, Lines{"old a"});
    EXPECT_EQ(find(result.catalog, "b").extractedComments, Lines{"new b"});
}

TEST(SourceExtractionResultTest, MissingEntriesStayOrBecomeObsolete) {
    const POCatalog catalog =
        catalogOf({entry("kept", {}, {}, "Лишився"), entry("found", {}, {}, "Знайдено")});
    const SourceExtractionResult extracted{{entry("found"), entry("new")}, {}, {}};

    const auto stay = extracted.merging(catalog, false);
    EXPECT_EQ(find(stay.catalog, "kept").translations, Lines{"Лишився"});
    EXPECT_EQ(stay.summary.obsoleted, 0);
    EXPECT_EQ(stay.summary.added, 1);

    // The same catalog again, now with true: "kept" is found under the obsolete flag and still has
    // its translation.
    const auto gone = extracted.merging(catalog, true);
    EXPECT_EQ(find(gone.catalog, "kept", true).translations, Lines{"Лишився"});
    EXPECT_EQ(gone.summary.obsoleted, 1);
    EXPECT_EQ(gone.summary.added, 1);
}

TEST(SourceExtractionResultTest, FirstActiveEntryOfAKeySuppliesFlagsAndComments) {
    // The obsolete entry stands first, so picking the first key match regardless of state would
    // bring in no-c-format and the obsolete note.
    POEntry obsolete = entry("x", {"no-c-format"}, {"obsolete note"}, "Старий");
    obsolete.isObsolete = true;
    const POCatalog catalog =
        catalogOf({obsolete, entry("x", {"c-format"}, {"first"}), entry("x", {"no-c-format"}, {"second"})});
    const SourceExtractionResult extracted{{entry("x")}, {}, {}};
    const auto result = extracted.merging(catalog, true);
    const POEntry &merged = find(result.catalog, "x");
    EXPECT_EQ(merged.extractedComments, Lines{"first"});
    EXPECT_TRUE(std::find(merged.flags.begin(), merged.flags.end(), "c-format") != merged.flags.end());
}

TEST(SourceExtractionResultTest, ObsoleteEntryIsRevivedWithoutItsFlags) {
    POEntry obsolete = entry("back", {"no-php-format"}, {"note"}, "Назад");
    obsolete.isObsolete = true;
    const POCatalog catalog = catalogOf({obsolete});
    const SourceExtractionResult extracted{{entry("back", {"php-format"})}, {}, {}};
    const auto result = extracted.merging(catalog, true);
    const POEntry &revived = find(result.catalog, "back");
    EXPECT_EQ(revived.extractedComments, Lines{});
    EXPECT_TRUE(std::find(revived.flags.begin(), revived.flags.end(), "php-format") != revived.flags.end());
    EXPECT_EQ(result.summary.revived, 1);
}

TEST(SourceExtractionResultTest, HeaderDeclaresUTF8AndTheCatalogIsUnchanged) {
    const POCatalog catalog = catalogOf({entry("a", {"php-format"}, {}, "А")});
    const POCatalog before = catalog;
    const SourceExtractionResult extracted{{entry("a"), entry("b")}, {}, {}};
    const auto result = extracted.merging(catalog, true);
    EXPECT_EQ(catalog.entries, before.entries);
    EXPECT_EQ(result.catalog.header().value("Project-Id-Version"), "demo");

    // There is no header to copy from here, so the charset and MIME version must come from merging
    // itself.
    const POCatalog headless = catalogOf({entry("a")}, false);
    const auto fresh = extracted.merging(headless, true);
    ASSERT_TRUE(fresh.catalog.hasHeader());
    EXPECT_EQ(fresh.catalog.header().charset(), "UTF-8");
    EXPECT_EQ(fresh.catalog.header().value("MIME-Version"), "1.0");
}
