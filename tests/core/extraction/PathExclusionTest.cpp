/*
 * Checks which relative paths an exclusion pattern covers. Fixed cases set out the pattern rules,
 * random ones compare the matcher with the regular expression the pattern itself reports, and a
 * last test bounds the running time on a pattern that is costly for a backtracking matcher.
 */
#include "core/extraction/PathExclusion.h"

#include "core/text/Regex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

using namespace VelaCore;

TEST(PathExclusionTest, MatchesWholeRelativePaths) {
    // Absolute patterns are rewritten relative to this folder: /project/src/ acts as src, and
    // /elsewhere/x as ../elsewhere/x.
    const std::filesystem::path base = "/project";
    // A pattern covers the path it matches and everything below it, starting from the base, so
    // vendor leaves lib/vendor alone. Both * and ? also match a slash, which is why *.min.js
    // reaches js/app.min.js. Brackets and dots are literal, and composed and decomposed accents
    // are equal.
    const struct {
        std::string pattern;
        std::string path;
        bool excluded;
    } cases[] = {
        {"vendor", "vendor", true},
        {"vendor", "vendor/x.php", true},
        {"vendor", "lib/vendor/x.php", false},
        {"vendor", "vendors/x.php", false},
        {"**/vendor", "vendor/x.php", true},
        {"**/vendor", "lib/vendor/x.php", true},
        {"**/vendor", "libvendor/x.php", false},
        {"*.min.js", "js/app.min.js", true},
        {"*.min.js", "app.min.js.map", false},
        {"./build/", "build", true},
        {"./build/", "build/a/b.php", true},
        {"./build/", "src/build", false},
        {"/project/src/", "src/a.php", true},
        {"/elsewhere/x", "../elsewhere/x/a.php", true},
        {"a?c", "a/c", true},
        {"a?c", "ac", false},
        {"src**", "src/deep/x.php", true},
        {"caf\xC3\xA9", "caf\xC3\xA9/x", true},
        {"cafe\xCC\x81", "caf\xC3\xA9", true},
        {"Vendor", "vendor", false},
        {"a.b", "axb", false},
        {"[ab]", "a", false},
        {"(x)", "(x)/y", true},
        {"", "", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PathExclusion(c.pattern, base).matches(c.path), c.excluded) << c.pattern << " " << c.path;
}

TEST(PathExclusionTest, AgreesWithTheRegularExpressionEngine) {
    // The matcher must accept exactly what the anchored expression accepts, line breaks included.
    const std::vector<std::string> patternParts{"a",  "b",  "/",        "*",  "**", "**/", "?", ".",
                                                "./", "\n", "\xC3\xA9", "\\", "(",  "$",   "^", "\r\n"};
    const std::vector<std::string> pathParts{
        "a", "b", "/", ".", "\n", "\r", "\r\n", "\xC3\xA9", "\xC2\x85", "\xE2\x80\xA8", "\\", "(", "$", "\t"};
    // The fixed seed repeats the same cases on each run with the same standard library.
    std::mt19937 random(12);
    // Joins zero to most randomly chosen parts, so empty patterns and paths can come up too.
    auto pick = [&](const std::vector<std::string> &parts, int most) {
        std::string out;
        for (int n = std::uniform_int_distribution<int>(0, most)(random); n > 0; --n)
            out += parts[std::uniform_int_distribution<std::size_t>(0, parts.size() - 1)(random)];
        return out;
    };
    int matched = 0;
    for (int p = 0; p < 400; ++p) {
        const PathExclusion exclusion(pick(patternParts, 5), "/base");
        const Regex expression(exclusion.expression());
        for (int q = 0; q < 25; ++q) {
            const std::string path = pick(pathParts, 7);
            const bool expected = expression.matches(path);
            matched += expected;
            ASSERT_EQ(exclusion.matches(path), expected)
                << exclusion.expression() << " on \"" << path << "\"";
        }
    }
    // Of the 400 * 25 = 10000 comparisons, more than 200 must be matches; otherwise agreement
    // could just mean that both sides reject nearly everything.
    EXPECT_GT(matched, 200);
}

TEST(PathExclusionTest, CraftedPatternsTakeLinearTime) {
    std::string pattern;
    for (int i = 0; i < 12; ++i)
        pattern += "*a";
    // Twelve "*a" groups can be spread over 4000 letters in a huge number of ways, and a
    // backtracking matcher could try them all before finding that no b follows.
    const PathExclusion exclusion(pattern + "*b", "/base");
    const std::string path(4000, 'a');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(exclusion.matches(path));
    EXPECT_TRUE(exclusion.matches(path + "b"));
    // The limit covers both the failing and the succeeding match, but not the construction of the
    // pattern.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}
