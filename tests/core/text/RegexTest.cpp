#include "core/text/Regex.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace VelaCore;

TEST(RegexTest, ReportsGroupsAsSlicesOfTheUTF8Text) {
    Regex regex("(a)?(b*)(é|\\$)");
    const std::string text = std::string("жé\0bb$ aé", 12);
    std::vector<RegexMatch> matches;
    std::vector<std::string> whole;
    regex.forEachMatch(text, [&](const RegexMatch &m) {
        matches.push_back(m);
        whole.emplace_back(*m.group(0));
    });
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(whole, (std::vector<std::string>{"é", "bb$", "aé"}));
    // A group that took no part is absent; one that matched nothing is empty.
    EXPECT_FALSE(matches[0].group(1));
    EXPECT_EQ(matches[0].group(2), std::string_view());
    EXPECT_EQ(matches[1].group(2), "bb");
    EXPECT_EQ(matches[2].group(1), "a");
    EXPECT_FALSE(matches[2].group(9));
    // Slices point into the searched text.
    EXPECT_EQ(matches[1].group(0)->data(), text.data() + 5);
}

TEST(RegexTest, RejectsAPatternThatDoesNotCompile) {
    EXPECT_THROW(Regex("(a"), std::invalid_argument);
}

TEST(RegexTest, BoundedMatchesTryOnlyTheMarkedPositionsWithinTheBound) {
    Regex regex("%([a-zé]+)(\\d*)");
    std::vector<std::string> found;
    auto collect = [&](const RegexMatch &m) { found.emplace_back(*m.group(0)); };
    // Same matches as an unbounded search when every match is short.
    regex.forEachBoundedMatch("x %ab1 %% %é2%c", '%', 16, collect);
    EXPECT_EQ(found, (std::vector<std::string>{"%ab1", "%é2", "%c"}));
    found.clear();
    // A match is cut at the bound, which never splits a scalar ("é" is two bytes).
    regex.forEachBoundedMatch("%aéé9", '%', 4, collect);
    EXPECT_EQ(found, (std::vector<std::string>{"%aé"}));
    found.clear();
    regex.forEachBoundedMatch("%ééé", '%', 4, collect);
    EXPECT_EQ(found, (std::vector<std::string>{"%é"}));
    found.clear();
    regex.forEachBoundedMatch("no marks", '%', 4, collect);
    EXPECT_TRUE(found.empty());
}
