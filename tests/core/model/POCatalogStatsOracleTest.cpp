// The catalog's counts agree with GNU msgfmt's --statistics on real catalogs and on a mixed fixture.

#include "core/po/POParser.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using namespace VelaCore;
using TestSupport::run;
using TestSupport::shellQuote;

namespace {

// Holds the three numbers that msgfmt reports, so that both sides can be compared in one
// EXPECT_EQ.
struct Counts {
    std::int64_t translated = 0, fuzzy = 0, untranslated = 0;
    bool operator==(const Counts &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Counts; otherwise a failure would print raw bytes.
void PrintTo(const Counts &c, std::ostream *os) {
    *os << c.translated << " translated, " << c.fuzzy << " fuzzy, " << c.untranslated << " untranslated";
}

// msgfmt's line: "3 translated messages, 1 fuzzy translation, 2 untranslated messages."
Counts msgfmtCounts(const std::filesystem::path &po) {
    // LC_ALL=C keeps the messages in English, which the patterns below rely on. The statistics
    // arrive on stderr, and the compiled catalog is discarded.
    auto r = run("LC_ALL=C msgfmt --statistics -o /dev/null " + shellQuote(po.string()));
    EXPECT_EQ(r.status, 0) << r.err;
    // msgfmt leaves out fuzzy and untranslated parts that are zero, so a pattern without a match
    // leaves its count at 0.
    Counts c;
    std::smatch m;
    // The digits must stand directly before " translated", so "2 untranslated messages" cannot
    // match here.
    if (std::regex_search(r.err, m, std::regex(R"((\d+) translated message)")))
        c.translated = std::stoll(m[1]);
    if (std::regex_search(r.err, m, std::regex(R"((\d+) fuzzy translation)")))
        c.fuzzy = std::stoll(m[1]);
    if (std::regex_search(r.err, m, std::regex(R"((\d+) untranslated message)")))
        c.untranslated = std::stoll(m[1]);
    return c;
}

Counts ourCounts(const std::filesystem::path &po) {
    CatalogStats s = POParser::parse(TestSupport::readFile(po)).baseStats();
    return {s.translated, s.fuzzy, s.untranslated};
}

TEST(POCatalogStatsOracleTest, MixedFixtureMatchesMsgfmt) {
    if (!TestSupport::hasCommand("msgfmt"))
        GTEST_SKIP() << "needs msgfmt";
    auto fixture = TestSupport::sourceDir() / "tests/fixtures/model/stats-mixed.po";
    Counts expected = msgfmtCounts(fixture);
    EXPECT_EQ(ourCounts(fixture), expected);
    // Guards the fixture itself: without fuzzy and untranslated entries the comparison would prove
    // little.
    EXPECT_GT(expected.fuzzy, 0);
    EXPECT_GT(expected.untranslated, 0);
    CatalogStats s = POParser::parse(TestSupport::readFile(fixture)).baseStats();
    // msgfmt's line has no obsolete count, so this number is fixed by the fixture.
    EXPECT_EQ(s.obsolete, 2);
    EXPECT_EQ(s.total, s.activeTotal());
}

TEST(POCatalogStatsOracleTest, SystemCatalogsMatchMsgfmt) {
    if (!TestSupport::hasCommand("msgfmt") || !TestSupport::hasCommand("msgunfmt"))
        GTEST_SKIP() << "needs msgfmt and msgunfmt";
    auto files = TestSupport::systemMOSample(0.008);
    if (files.empty())
        GTEST_SKIP() << "no MO files under /usr/share/locale in the sample";
    TestSupport::TempDir dir;
    for (const auto &mo : files) {
        SCOPED_TRACE(mo.string());
        // The same path is reused for each MO file. The ASSERT below ends the test when a
        // conversion fails, so counts are not taken from the previous round's catalog.
        auto po = dir / "catalog.po";
        auto made = TestSupport::decompile(mo, po);
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(ourCounts(po), msgfmtCounts(po));
    }
}

} // namespace
