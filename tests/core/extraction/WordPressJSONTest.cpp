/*
 * Checks which translatable strings are taken from WordPress block and theme JSON, and in which
 * order. A schema says which keys hold messages and with what context; the walk follows the
 * schema, so the order of keys in the document doesn't matter. Values that don't fit the schema
 * are skipped quietly, whereas text that isn't strict JSON raises a configuration error. Most
 * comparisons go through a helper that reduces the entries to pairs of context and msgid.
 */
#include "core/extraction/WordPressJSON.h"
#include "core/extraction/SourceExtractionError.h"

#include <gtest/gtest.h>

using namespace VelaCore;

namespace {
using Pair = std::pair<std::string, std::string>; // (context, msgid)

std::vector<Pair> extract(std::string_view json, const WordPressJSON::Schema &schema) {
    std::vector<Pair> out;
    for (const auto &e : WordPressJSON::entries(json, schema))
        out.emplace_back(e.context.value_or("<none>"), e.msgid);
    return out;
}
} // namespace

// The title comes first although the styles stand first in the document. Within one array the
// document's order is kept: "card", then "box". The empty description, the label that is a number,
// the `name` values and the "title" below "attributes" give nothing.
TEST(WordPressJSONTest, BlockEntriesFollowSchemaOrderNotDocumentOrder) {
    const char *json = R"({
        "styles": [{"name": "fancy", "label": "Fancy"}, {"label": 3}],
        "name": "acme/card", "attributes": {"title": {"type": "string"}},
        "keywords": ["card", "box"],
        "title": "Card",
        "variations": [{"keywords": ["v"], "description": "A variation", "title": "Wide", "name": "wide"}],
        "description": ""
    })";
    EXPECT_EQ(extract(json, WordPressJSON::block()),
              (std::vector<Pair>{{"block title", "Card"},
                                 {"block keyword", "card"},
                                 {"block keyword", "box"},
                                 {"block style label", "Fancy"},
                                 {"block variation title", "Wide"},
                                 {"block variation description", "A variation"},
                                 {"block variation keyword", "v"}}));
}

// The one empty reference is a placeholder in the list, since no line is reported for a JSON
// value.
TEST(WordPressJSONTest, EntryCarriesOneEmptyReferenceAndOneEmptyTranslation) {
    auto entries = WordPressJSON::entries(R"({"title": "Card"})", WordPressJSON::block());
    ASSERT_EQ(entries.size(), 1u);
    const POEntry &e = entries[0];
    EXPECT_EQ(e.references, std::vector<std::string>{""});
    EXPECT_EQ(e.translations, std::vector<std::string>{""});
    EXPECT_EQ(e.context, "block title");
    EXPECT_FALSE(e.domain || e.msgidPlural || e.previousMsgid || e.previousContext || e.previousMsgidPlural);
    EXPECT_TRUE(e.translatorComments.empty() && e.extractedComments.empty() && e.flags.empty() &&
                e.otherComments.empty());
    EXPECT_FALSE(e.isObsolete);
    auto again = WordPressJSON::entries(R"({"title": "Card"})", WordPressJSON::block());
    // The same text read twice gives equal content but different ids, so an id can't be used to
    // recognise a message across extractions.
    EXPECT_NE(again[0].id, e.id);
}

// These texts are all valid JSON, so they must give an empty list and not an error. U+0000 and
// U+0004 make a string unusable as a message: in compiled gettext catalogs the first ends a string
// and the second separates the context from the msgid.
TEST(WordPressJSONTest, ValuesOfTheWrongKindOrUnusableStringsGiveNothing) {
    const char *cases[] = {
        R"({"title": ""})",
        R"({"title": "a\u0000b"})",
        R"({"title": "a\u0004b"})",
        R"({"title": 5})",
        R"({"title": null})",
        R"({"title": ["x"]})",
        R"({"keywords": "x"})",
        R"({"keywords": [1, null, {}]})",
        R"({"styles": {"label": "x"}})",
        R"(["title", "x"])",
        R"("title")",
        "42",
        "null",
        "true",
        R"({"variations": [[{"title": "x"}]]})",
    };
    for (const char *json : cases)
        EXPECT_TRUE(extract(json, WordPressJSON::block()).empty()) << json;
    // A string with other control characters or non-ASCII text is a message.
    EXPECT_EQ(extract(R"({"title": "a\tb\u00e9"})", WordPressJSON::block()),
              (std::vector<Pair>{{"block title", "a\tb\u00e9"}}));
}

// The parser must hold to the JSON grammar with no common extensions: comments, trailing commas,
// single quotes, bare keys, NaN and Infinity are refused, and so are a leading zero, a raw tab
// within a string and a byte that isn't UTF-8. The whole text is checked, even where the schema
// would read nothing, as in "[1,]".
TEST(WordPressJSONTest, MalformedJSONRaisesConfigurationError) {
    const char *cases[] = {
        "",
        "{",
        R"({"title": "x",})",
        "{'title': 'x'}",
        R"({title: "x"})",
        "// c\n{}",
        "{} {}",
        "[NaN]",
        "[1,]",
        R"({"title": "\x"})",
        "\"\t\"",
        "01",
        "[Infinity]",
        "{\"a\":\"\xff\"}",
    };
    for (const char *json : cases) {
        try {
            WordPressJSON::entries(json, WordPressJSON::theme());
            // Reached only when the call returned without throwing; the loop then goes on to the
            // next text.
            ADD_FAILURE() << "accepted: " << json;
        } catch (const SourceExtractionError &e) {
            EXPECT_EQ(e.kind(), SourceExtractionError::Kind::configuration);
            EXPECT_EQ(e.errorDescription(), "Некоректний JSON.");
        }
    }
}

TEST(WordPressJSONTest, ThemeSettingsComeBeforeBlocksAndBlocksGoInKeyOrder) {
    // The keys are written in the reverse of the expected order at each level, so a walk in
    // document order would fail at once. Below a block, the shadow presets and the nested "blocks"
    // are there to be ignored.
    const char *json = R"({
        "templateParts": [{"title": "Header", "area": "header"}],
        "customTemplates": [{"title": "Blank"}],
        "settings": {
            "blocks": {
                "core/paragraph": {"color": {"palette": [{"name": "Red"}]},
                                   "shadow": {"presets": [{"name": "Ignored"}]},
                                   "blocks": {"x": {"color": {"palette": [{"name": "Nested"}]}}}},
                "core/button": {"border": {"radiusSizes": [{"name": "Round"}]},
                                "typography": {"fontSizes": [{"name": "Big"}]}}
            },
            "shadow": {"presets": [{"name": "Soft"}]},
            "border": {"radiusSizes": [{"name": "Small"}]},
            "dimensions": {"dimensionSizes": [{"name": "Wide"}], "aspectRatios": [{"name": "Square"}]},
            "spacing": {"spacingSizes": [{"name": "Gap"}]},
            "color": {"duotone": [{"name": "Duo"}], "gradients": [{"name": "Sunset"}], "palette": [{"name": "Red"}]},
            "typography": {"textShadowPresets": [{"name": "Glow"}], "fontFamilies": [{"name": "Serif"}],
                           "fontSizes": [{"name": "Small"}]}
        },
        "description": "Dark look",
        "title": "Dark"
    })";
    EXPECT_EQ(extract(json, WordPressJSON::theme()),
              (std::vector<Pair>{{"Style variation name", "Dark"},
                                 {"Style variation description", "Dark look"},
                                 {"Font size name", "Small"},
                                 {"Font family name", "Serif"},
                                 {"Text shadow name", "Glow"},
                                 {"Color name", "Red"},
                                 {"Gradient name", "Sunset"},
                                 {"Duotone name", "Duo"},
                                 {"Space size name", "Gap"},
                                 {"Aspect ratio name", "Square"},
                                 {"Dimension size name", "Wide"},
                                 {"Border radius size name", "Small"},
                                 {"Shadow name", "Soft"},
                                 {"Font size name", "Big"}, // core/button sorts before core/paragraph
                                 {"Border radius size name", "Round"},
                                 {"Color name", "Red"}, // repeated: entries are not merged here
                                 {"Custom template name", "Blank"},
                                 {"Template part name", "Header"}}));
}

TEST(WordPressJSONTest, AnyKeyOrderComparesNormalizedCodePoints) {
    // Decomposed e + U+0301 sorts after "f" once composed to U+00E9, though its raw bytes sort before.
    const char *json = "{\"settings\": {\"blocks\": {"
                       "\"e\\u0301\": {\"color\": {\"palette\": [{\"name\": \"accented\"}]}},"
                       "\"f\": {\"color\": {\"palette\": [{\"name\": \"plain\"}]}},"
                       "\"Z\": {\"color\": {\"palette\": [{\"name\": \"capital\"}]}}}}}";
    // The keys compare as U+005A, U+0066 and U+00E9, which gives Z, f, é. Z in front also shows
    // that case isn't folded, as a folded z would come after f.
    EXPECT_EQ(
        extract(json, WordPressJSON::theme()),
        (std::vector<Pair>{{"Color name", "capital"}, {"Color name", "plain"}, {"Color name", "accented"}}));
}

TEST(WordPressJSONTest, ObjectKeysMatchUnderCanonicalEquivalence) {
    using Schema = WordPressJSON::Schema;
    // The schema spells the key with composed letters and the document with e followed by U+0301.
    // The two are canonically equivalent and must match, but plain "ete" is a different key:
    // accents are compared, not dropped.
    const Schema schema = Schema::object({{"\u00e9t\u00e9", Schema::text("season")}});
    EXPECT_EQ(extract("{\"e\\u0301te\\u0301\": \"Summer\"}", schema),
              (std::vector<Pair>{{"season", "Summer"}}));
    EXPECT_TRUE(extract("{\"ete\": \"Summer\"}", schema).empty());
}

// The 200,000 brackets would exhaust the stack of a parser, a walk or a destructor that calls
// itself once per level. The keywords list holds an array where a string is wanted, so it gives
// nothing and the title after it is still read.
TEST(WordPressJSONTest, DeeplyNestedDocumentsAreWalkedOnlyAsDeepAsTheSchema) {
    const std::size_t depth = 200000;
    std::string json =
        "{\"keywords\": " + std::string(depth, '[') + std::string(depth, ']') + ", \"title\": \"T\"}";
    EXPECT_EQ(extract(json, WordPressJSON::block()), (std::vector<Pair>{{"block title", "T"}}));
    // The same depth left unclosed must end in the ordinary error and not in a crash.
    EXPECT_THROW(WordPressJSON::entries(std::string(depth, '['), WordPressJSON::theme()),
                 SourceExtractionError);
}
