/*
 * Checks how a file path is matched to one of the enabled source patterns, and how patterns are
 * stored, shown and normalized. The matching cases pass a path and a set of enabled patterns, and
 * expect the winning pattern or nothing. Those sets hold patterns in normalized form already, in
 * lower case and without leading dots or stars. The style variation test is the one that needs
 * real folders, because its result depends on a theme.json on disk.
 */
#include "core/extraction/SourceFileType.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace VelaCore;
namespace fs = std::filesystem;

namespace {
SourcePatternSet setOf(std::initializer_list<const char *> patterns) {
    SourcePatternSet set;
    for (const char *p : patterns)
        set.insert(p);
    return set;
}
SourcePatternSet allPatterns() {
    const auto &list = SourceFileType::recommendedPatterns();
    return SourcePatternSet(list.begin(), list.end());
}
} // namespace

TEST(SourceFileTypeTest, BuiltInTableHasTenTypesAndTwentyNinePatternsInOrder) {
    const auto &types = SourceFileType::all();
    ASSERT_EQ(types.size(), 10u);
    std::vector<std::string> ids;
    for (const auto &t : types)
        ids.push_back(t.id);
    // The order is relied on further down as well: the pattern list test picks php, blade and
    // wordpress-json by the indexes 0, 1 and 5.
    EXPECT_EQ(ids, (std::vector<std::string>{"php", "blade", "twig", "javascript", "typescript",
                                             "wordpress-json", "python", "lua", "c", "java"}));
    const auto &patterns = SourceFileType::recommendedPatterns();
    // ASSERT stops the test on a wrong count, because front() and back() on an empty list are
    // undefined.
    ASSERT_EQ(patterns.size(), 29u);
    EXPECT_EQ(patterns.front(), "php");
    EXPECT_EQ(patterns.back(), "vala");
    // Every built-in pattern is already in normalized form, so the defaults match as they stand.
    for (const auto &p : patterns)
        EXPECT_EQ(SourceFileType::normalizedPattern(p), p);
}

TEST(SourceFileTypeTest, PatternListPutsDotsBeforeExtensionsButNotJSONNames) {
    EXPECT_EQ(SourceFileType::all()[0].patternList(), ".php, .phtml, .inc");
    EXPECT_EQ(SourceFileType::all()[5].patternList(), "block.json, theme.json");
    EXPECT_EQ(SourceFileType::all()[1].patternList(), ".blade.php");
}

TEST(SourceFileTypeTest, NormalizedPatternTrimsDotsStarsBlanksAndLowerCases) {
    // Blanks, dots and stars are trimmed from both ends in any mix: " \t*.Js* " loses four
    // characters in front and two behind, then becomes js. Inner dots stay, and input made only of
    // such characters gives an empty string.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"*.PHP", "php"},
        {".blade.php", "blade.php"},
        {" \t*.Js* ", "js"},
        {"..", ""},
        {"ÉXT", "éxt"},
        {"a.b.", "a.b"},
        {"*", ""},
        {"py", "py"},
        {"\xC4\xB0NC", "i\xCC\x87nc"}, // full lower-casing: capital I with dot above becomes i + U+0307
    };
    for (const auto &c : cases)
        EXPECT_EQ(SourceFileType::normalizedPattern(c.in), c.out) << c.in;
}

TEST(SourceFileTypeTest, MatchingPrefersLongestCompoundPatternThenExtension) {
    // A pattern has to be the whole file name or follow a dot. So a.b.c is matched as a whole,
    // while x.b.c falls back to b.c, the longest enabled pattern that still fits.
    struct Case {
        const char *file;
        SourcePatternSet enabled;
        std::optional<std::string> expected;
    } cases[] = {
        {"/p/view.blade.php", setOf({"php", "blade.php"}), "blade.php"},
        {"/p/view.blade.php", setOf({"php"}), "php"},
        {"/p/blade.php", setOf({"php", "blade.php"}), "blade.php"},
        {"/p/xblade.php", setOf({"blade.php"}), std::nullopt}, // the compound must follow a dot
        {"/p/MAIN.PHP", setOf({"php"}), "php"},
        {"/p/View.Blade.PHP", setOf({"blade.php", "php"}), "blade.php"},
        {"/p/Makefile", allPatterns(), std::nullopt},
        {"/p/archive.tar.gz", allPatterns(), std::nullopt},
        {"/p/app.min.js", allPatterns(), "js"},
        {"/p/x.b.c", setOf({"c", "b.c", "a.b.c"}), "b.c"},
        {"/p/a.b.c", setOf({"c", "b.c", "a.b.c"}), "a.b.c"},
        {"/p/block.json", allPatterns(), "block.json"},
        {"/p/my.block.json", allPatterns(), "block.json"},
        {"/p/my-block.json", allPatterns(), std::nullopt},
        {"/p/package.json", allPatterns(), std::nullopt}, // json itself is no built-in pattern
        {"/p/script.", allPatterns(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SourceFileType::matchingPattern(c.file, c.enabled), c.expected) << c.file;
}

TEST(SourceFileTypeTest, StyleVariationMatchesThemeOnlyBesideATheme) {
    TestSupport::TempDir dir;
    fs::create_directories(dir / "theme/styles");
    fs::create_directories(dir / "plain/styles");
    TestSupport::writeFile(dir / "theme/theme.json", "{}");
    const auto withTheme = allPatterns();
    // The variation files are never written, so the match rests on their path and on theme.json in
    // the parent folder.
    EXPECT_EQ(SourceFileType::matchingPattern(dir / "theme/styles/dark.json", withTheme), "theme.json");
    EXPECT_EQ(SourceFileType::matchingPattern(dir / "theme/styles/Dark.JSON", withTheme), "theme.json");
    EXPECT_EQ(SourceFileType::matchingPattern(dir / "plain/styles/dark.json", withTheme), std::nullopt);
    // A theme on disk is not enough: theme.json must also be among the enabled patterns.
    EXPECT_EQ(SourceFileType::matchingPattern(dir / "theme/styles/dark.json", setOf({"block.json", "php"})),
              std::nullopt);
    // Only a folder named styles counts, in any case.
    fs::create_directories(dir / "theme/STYLES");
    EXPECT_EQ(SourceFileType::matchingPattern(dir / "theme/STYLES/x.json", withTheme), "theme.json");
    fs::create_directories(dir / "theme/other");
    EXPECT_EQ(SourceFileType::matchingPattern(dir / "theme/other/x.json", withTheme), std::nullopt);
}
