/*
 * Checks which entries a POCatalog treats as active, how it sorts them into statistics, how it
 * looks them up by key and when it reports a lossy parse. Entries are built in memory, without the
 * parser, so each case controls flags, context and obsolete state exactly. The last test checks
 * the arithmetic of CatalogStats on its own.
 */
#include "core/model/POCatalog.h"

#include <gtest/gtest.h>

using namespace VelaCore;

namespace {
POEntry make(std::string msgid, std::vector<std::string> translations = {}, bool obsolete = false,
             std::optional<std::string> context = std::nullopt, std::vector<std::string> flags = {}) {
    POEntry e;
    e.msgid = std::move(msgid);
    e.translations = std::move(translations);
    e.isObsolete = obsolete;
    e.context = std::move(context);
    e.flags = std::move(flags);
    return e;
}
} // namespace

TEST(POCatalogTest, HeaderLikeEntriesAreSkippedEverywhere) {
    POCatalog c;
    // An empty but present context makes the fourth entry a real message, so it is active along
    // with "a". The second header-like entry is skipped just as the first is, and the last one is
    // obsolete.
    c.entries = {make("", {"Content-Type: text/plain; charset=UTF-8\n"}), make("a", {"x"}), make("", {"second"}),
                 make("", {}, false, std::string("")), make("", {}, true)};
    EXPECT_EQ(c.headerIndex(), 0u);
    auto active = c.activeEntries();
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active[0].msgid, "a");
    EXPECT_EQ(active[1].context, std::string(""));
    CatalogStats s = c.baseStats();
    EXPECT_EQ(s.total, 2);
    EXPECT_EQ(s.translated, 1);
    EXPECT_EQ(s.untranslated, 1);
    EXPECT_EQ(s.obsolete, 1); // the obsolete header-like entry counts as obsolete
}

TEST(POCatalogTest, FuzzyCountsOnlyWithSomeTranslation) {
    POCatalog c;
    // A fuzzy flag on "a" is outweighed by its two empty translations, so it counts as
    // untranslated. One non-empty form is enough for "b" to count as fuzzy.
    c.entries = {make("a", {"", ""}, false, std::nullopt, {"fuzzy"}),
                 make("b", {"", "x"}, false, std::nullopt, {"fuzzy"}), make("c", {"y"})};
    CatalogStats s = c.baseStats();
    EXPECT_EQ(s.untranslated, 1);
    EXPECT_EQ(s.fuzzy, 1);
    EXPECT_EQ(s.translated, 1);
    EXPECT_EQ(s.errors, 0);
}

TEST(POCatalogTest, LookupByKeyRespectsObsoleteAndCanonicalEquivalence) {
    POCatalog c;
    c.entries = {make("", {"h"}), make("old", {"x"}, true), make("caf\xC3\xA9", {"y"}),
                 make("Open", {"z"}, false, std::string("menu"))};
    // The second argument decides whether obsolete entries may be found; the header stays out of
    // reach either way.
    EXPECT_FALSE(c.entry("old", false).has_value());
    EXPECT_TRUE(c.entry("old", true).has_value());
    EXPECT_FALSE(c.entry("", true).has_value());
    // The entry is stored with a single é character, while the key spells it as e plus a combining
    // accent. Both must lead to the same entry.
    ASSERT_TRUE(c.entry("cafe\xCC\x81", false).has_value());
    EXPECT_EQ(c.entry("cafe\xCC\x81", false)->translation(), "y");
    EXPECT_TRUE(c.entry(std::string("menu\x04Open"), false).has_value());
}

TEST(POCatalogTest, LossyParseFollowsWarnings) {
    POCatalog c;
    // The third field marks a warning as lossy: the repaired line leaves it false, the replaced
    // text sets it.
    c.warnings.push_back({3, "repaired", false, true});
    EXPECT_FALSE(c.hasLossyParse());
    c.warnings.push_back({0, "replaced", true, false});
    EXPECT_TRUE(c.hasLossyParse());
}

TEST(CatalogStatsTest, PercentRoundsDownInDoublePrecision) {
    struct Case {
        std::int64_t translated, fuzzy, untranslated, percent;
    } cases[] = {{29, 0, 71, 28}, {57, 0, 43, 56}, {0, 0, 0, 100}, {1, 1, 1, 33}, {3, 0, 0, 100}, {0, 5, 0, 0}};
    // 29 of 100 gives 28 because 0.29 * 100 is slightly below 29 in double precision, and the
    // fraction is cut off. Fuzzy entries count in the divisor but not as done, so five fuzzy ones
    // give 0. No active entries at all means 100.
    for (const auto &c : cases) {
        CatalogStats s;
        s.translated = c.translated;
        s.fuzzy = c.fuzzy;
        s.untranslated = c.untranslated;
        s.total = 999; // activeTotal ignores total
        EXPECT_EQ(s.percent(), c.percent) << c.translated << "/" << s.activeTotal();
    }
    CatalogStats empty;
    EXPECT_EQ(empty.progress(), 1.0);
}
