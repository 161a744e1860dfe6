/*
 * Checks how a keyword specification, a function name with optional argument positions, is parsed
 * and how failures are reported. A valid text yields a name, a singular position and optional
 * plural and context positions; an invalid one throws a SourceExtractionError that carries the
 * text as given. The built-in keywords go through the same parser, and the last test covers the
 * wording of each kind of error.
 */
#include "core/extraction/ExtractionKeyword.h"
#include "core/extraction/SourceExtractionError.h"

#include <gtest/gtest.h>

#include <set>

using namespace VelaCore;

namespace {
// Builds the expected message around the specification exactly as it was passed, without trimming.
std::string invalidText(const std::string &spec) {
    return "Некоректне ключове слово «" + spec + "». Приклади: __, _n:1,2, _x:1,2c.";
}
} // namespace

TEST(ExtractionKeywordTest, ParsesValidSpecifications) {
    struct Case {
        const char *spec;
        const char *name;
        std::int64_t singular;
        std::optional<std::int64_t> plural, context;
    } cases[] = {
        {"_", "_", 1, {}, {}},
        {"ngettext:1,2", "ngettext", 1, 2, {}},
        {"pgettext:1c,2", "pgettext", 2, {}, 1},
        {"_nx:1,2,4c", "_nx", 1, 2, 4},
        {" \t\n__\r\n ", "__", 1, {}, {}},
        {"\u2028f\u00A0", "f", 1, {}, {}}, // line separator and no-break space are trimmed too
        {"f:+2", "f", 2, {}, {}},
        {"f:02", "f", 2, {}, {}},
        {"f:2,3t", "f", 2, {}, {}},
        {"f:2,\"note", "f", 2, {}, {}},
        {"f:\"a b\",3", "f", 3, {}, {}},
        {"f:32,1,31c", "f", 32, 1, 31},
        {"f:1,-3t", "f", 1, {}, {}}, // a count item is not range-checked
        {"obj.method$", "obj.method$", 1, {}, {}},
        {"перекласти", "перекласти", 1, {}, {}},
        {"e\u0301\u0663", "e\u0301\u0663", 1, {}, {}}, // a mark and an Arabic-Indic digit are name characters
        {"f:2c,1", "f", 1, {}, 2},
        {"f:1,2 \n", "f", 1, 2, {}}, // the whole text is trimmed before the items are cut
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.spec);
        ExtractionKeyword k(c.spec);
        EXPECT_EQ(k.name, c.name);
        EXPECT_EQ(k.singular, c.singular);
        EXPECT_EQ(k.plural, c.plural);
        EXPECT_EQ(k.context, c.context);
    }
}

TEST(ExtractionKeywordTest, RejectsInvalidSpecificationsWithTheTextAsGiven) {
    // Positions run from 1 to 32 in ASCII digits, may not repeat, and need at least one plain
    // number, so f:1c fails for having only a context. Two plain numbers are the limit, and spaces
    // are allowed only around the whole text. A count item escapes the range check but must still
    // fit the integer type.
    const char *cases[] = {
        "",
        "   ",
        ":1",
        "f-x",
        "f:",
        "f:1,,2",
        "f:0",
        "f:33",
        "f:1,2,3",
        "f:1c",
        "f:1,1",
        "f:2,2c",
        "f:1c,2c",
        "f:1, 2",
        "f:1:2",
        "f:t",
        "f:c",
        "f:0c,1",
        "f:33c,1",
        "f:1,x",
        "f:99999999999999999999",
        "f:1,99999999999999999999t",
        "f g",
        "f\u0663:",
        " f:1c ",
        "f:+",
        "f: 1",
        "f:\u0663",
        "a/b",
        "f:1,2,3c,4",
    };
    for (const char *spec : cases) {
        SCOPED_TRACE(spec);
        try {
            ExtractionKeyword k(spec);
            ADD_FAILURE() << "accepted as " << k.name;
        } catch (const SourceExtractionError &e) {
            EXPECT_EQ(e.kind(), SourceExtractionError::Kind::invalidKeyword);
            // The subject keeps its outer spaces, as in the case with blanks around f:1c, although
            // parsing trims them.
            EXPECT_EQ(e.subject(), spec);
            EXPECT_EQ(e.errorDescription(), invalidText(spec));
            EXPECT_STREQ(e.what(), invalidText(spec).c_str());
        }
    }
}

TEST(ExtractionKeywordTest, DefaultsAreTheTwentyEightGettextAndWordPressFunctionsAndAllParse) {
    const auto &defaults = ExtractionKeyword::defaults();
    ASSERT_EQ(defaults.size(), 28u);
    EXPECT_EQ(defaults.front(), "_");
    EXPECT_EQ(defaults[11], "__");
    EXPECT_EQ(defaults.back(), "_nx_noop:1,2,3c");
    std::set<std::string> names;
    for (const auto &spec : defaults)
        names.insert(ExtractionKeyword(spec).name);
    // A set as large as the list proves that no two default specifications share a function name.
    EXPECT_EQ(names.size(), 28u);
    // Moving the context item changes nothing, but swapping the plain numbers swaps singular and
    // plural.
    EXPECT_EQ(ExtractionKeyword("npgettext:1c,2,3"), ExtractionKeyword("npgettext:2,3,1c"));
    EXPECT_NE(ExtractionKeyword("_n:1,2"), ExtractionKeyword("_n:2,1"));
}

TEST(SourceExtractionErrorTest, DescriptionsFollowTheirCase) {
    EXPECT_EQ(SourceExtractionError::invalidKeyword("_n:0").errorDescription(), invalidText("_n:0"));
    // The file text is plain: a path that looks like a format stays as it is.
    auto file = SourceExtractionError::file("src/%@", "x");
    EXPECT_EQ(file.errorDescription(), "src/%@: x");
    EXPECT_EQ(file.kind(), SourceExtractionError::Kind::file);
    EXPECT_EQ(SourceExtractionError::file("src", "x").errorDescription(), "src: x");
    auto config = SourceExtractionError::configuration("Некоректний JSON.");
    EXPECT_EQ(config.kind(), SourceExtractionError::Kind::configuration);
    EXPECT_EQ(config.errorDescription(), "Некоректний JSON.");
    // A keyword specification that holds a placeholder is shown literally.
    EXPECT_EQ(SourceExtractionError::invalidKeyword("%@%lld").errorDescription(), invalidText("%@%lld"));
}
