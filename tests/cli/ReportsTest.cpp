#include "tests/cli/CLITestSupport.h"

#include <gtest/gtest.h>

#include <regex>

using namespace TestSupport;
using CLITest::quillmarch;

TEST(ReportsTest, StatsAgreeWithMsgfmtStatisticsOnSystemCatalogs) {
    if (!hasCommand("msgunfmt") || !hasCommand("msgfmt") || systemMOFiles().empty())
        GTEST_SKIP() << "GNU gettext or system catalogs missing";
    const auto files = systemMOSample(0.01);
    if (files.empty())
        GTEST_SKIP() << "the sample holds no system catalog";
    TempDir dir;
    std::size_t checked = 0;
    for (const auto &mo : files) {
        SCOPED_TRACE(mo.string());
        auto po = dir / "c.po";
        auto made = decompile(mo, po, true);
        ASSERT_EQ(made.status, 0) << made.err;
        auto gnu = run("LC_ALL=C msgfmt --statistics -o /dev/null " + shellQuote(po.string()));
        ASSERT_EQ(gnu.status, 0) << gnu.err;
        auto ours = quillmarch("--stats c.po", dir.path().string());
        ASSERT_EQ(ours.status, 0) << mo;
        std::smatch m;
        std::string line = ours.out;
        ASSERT_TRUE(std::regex_search(line, m, std::regex("перекладено: (\\d+) .*fuzzy: (\\d+), неперекладено: (\\d+)")))
            << line;
        auto count = [&](const char *what) {
            std::smatch g;
            std::regex re(std::string("(\\d+) ") + what);
            return std::regex_search(gnu.err, g, re) ? g[1].str() : std::string("0");
        };
        EXPECT_EQ(m[1].str(), count("translated")) << mo;
        EXPECT_EQ(m[2].str(), count("fuzzy")) << mo;
        EXPECT_EQ(m[3].str(), count("untranslated")) << mo;
        ++checked;
    }
    EXPECT_EQ(checked, files.size());
}

TEST(ReportsTest, StatsLineAndTemplateDetection) {
    TempDir dir;
    writeFile(dir / "demo.po", CLITest::soundCatalog());
    auto r = quillmarch("--stats demo.po", dir.path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "demo.po: усього: 5, перекладено: 3 (60%), fuzzy: 1, неперекладено: 1, застарілих: 1, "
                     "помилок: 0\n");
}

TEST(ReportsTest, StatsOfMOContentUnderAPONameWarnsOnLineZero) {
    if (!hasCommand("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    TempDir dir;
    writeFile(dir / "demo.po", CLITest::soundCatalog());
    ASSERT_EQ(run("msgfmt -o " + shellQuote((dir / "x.po").string()) + " " + shellQuote((dir / "demo.po").string()))
                  .status,
              0);
    auto r = quillmarch("--stats x.po", dir.path().string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "x.po:0: warning: Вміст файлу є скомпільованим MO, попри розширення po.\n");
    EXPECT_EQ(r.out.rfind("x.po: усього: 3, перекладено: 3 (100%)", 0), 0u) << r.out;
}

TEST(ReportsTest, LintOfACleanCatalogPrintsOnlyItsTotal) {
    TempDir dir;
    writeFile(dir / "clean.po", "msgid \"\"\nmsgstr \"\"\n\"Language: uk\\n\"\n"
                                "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                                "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n"
                                "msgid \"a\"\nmsgstr \"б\"\n");
    auto r = quillmarch("--lint clean.po", dir.path().string());
    EXPECT_EQ(r.out, "clean.po: зауважень: 0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Persian and other catalogs print numbers in the locale's digits with glibc's "I" flag.
TEST(ReportsTest, LintTakesTheLocaleDigitsFlag) {
    TempDir dir;
    const std::string header = "msgid \"\"\nmsgstr \"\"\n\"Language: fa\\n\"\n"
                               "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                               "\"Plural-Forms: nplurals=2; plural=(n > 1);\\n\"\n\n";
    writeFile(dir / "digits.po", header + "#, c-format\nmsgid \"%d files\"\nmsgstr \"%Id پرونده\"\n\n"
                                          "#, c-format\nmsgid \"%d of %s\"\nmsgstr \"%2$s: %1$Id\"\n\n"
                                          "#, c-format\nmsgid \"%.1f%%\"\nmsgstr \"%I.1f%%\"\n");
    auto r = quillmarch("--lint digits.po", dir.path().string());
    EXPECT_EQ(r.out, "digits.po: зауважень: 0\n");
    EXPECT_EQ(r.status, 0);

    writeFile(dir / "wrong.po", header + "#, c-format\nmsgid \"%d files\"\nmsgstr \"%Is پرونده\"\n");
    auto w = quillmarch("--lint wrong.po", dir.path().string());
    EXPECT_EQ(w.status, 1);
    EXPECT_NE(w.out.find("wrong.po:error: %d files — "), std::string::npos) << w.out;
    if (hasCommand("msgfmt")) {
        EXPECT_EQ(run("msgfmt -c -o /dev/null " + shellQuote((dir / "digits.po").string())).status, 0);
        EXPECT_NE(run("msgfmt -c -o /dev/null " + shellQuote((dir / "wrong.po").string())).status, 0);
    }
}

TEST(ReportsTest, LintShowsEscapedMsgidsAndFailsOnErrors) {
    TempDir dir;
    writeFile(dir / "bad.POT", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                               "#, c-format\nmsgid \"tab\\there %d\"\nmsgstr \"\"\n");
    writeFile(dir / "bad.po", "msgid \"\"\nmsgstr \"\"\n\"Language: uk\\n\"\n"
                              "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                              "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n"
                              "#, c-format\nmsgid \"tab\\there %d\"\nmsgstr \"таб %s\"\n");
    auto r = quillmarch("--lint bad.po", dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("bad.po:error: tab\\there %d — "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bad.po: зауважень: "), std::string::npos);
    // The same text in a template has nothing to check against.
    auto t = quillmarch("--lint bad.POT", dir.path().string());
    EXPECT_EQ(t.status, 0) << t.out;
}
