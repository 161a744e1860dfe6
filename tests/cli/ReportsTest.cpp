/*
 * Runs the quillmarch command line with --stats and --lint on catalogs written to a temporary
 * directory, then checks exit status and printed text. Expected values come from literal output,
 * from GNU gettext's tools run on the same file, or from a second quillmarch run on an equivalent
 * catalog. The command runs inside the directory that holds the catalog, so reports show bare file
 * names. The tests share no state and can run in any order; the comparisons with system catalogs
 * skip themselves when gettext is missing. Some catalogs are built above four megabytes on
 * purpose, to be checked piece by piece.
 */
#include "tests/cli/CLITestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace TestSupport;
using CLITest::quillmarch;

TEST(ReportsTest, StatsAgreeWithMsgfmtStatisticsOnSystemCatalogs) {
    if (!hasCommand("msgunfmt") || !hasCommand("msgfmt") || systemMOFiles().empty())
        GTEST_SKIP() << "GNU gettext or system catalogs missing";
    const auto files = systemMOSample(0.01);
    // The sample can come out empty although catalogs exist. The loop would then compare nothing,
    // and the closing check would pass as 0 == 0.
    if (files.empty())
        GTEST_SKIP() << "the sample holds no system catalog";
    TempDir dir;
    std::size_t checked = 0;
    for (const auto &mo : files) {
        SCOPED_TRACE(mo.string());
        // Both tools have to count the same text, so the MO is turned back into a PO first. Each
        // round reuses the name c.po.
        auto po = dir / "c.po";
        auto made = decompile(mo, po, true);
        ASSERT_EQ(made.status, 0) << made.err;
        // LC_ALL=C keeps the statistics in the English that count() searches for. msgfmt prints
        // them on stderr, hence gnu.err below.
        auto gnu = run("LC_ALL=C msgfmt --statistics -o /dev/null " + shellQuote(po.string()));
        ASSERT_EQ(gnu.status, 0) << gnu.err;
        auto ours = quillmarch("--stats c.po", dir.path().string());
        ASSERT_EQ(ours.status, 0) << mo;
        std::smatch m;
        std::string line = ours.out;
        // From "перекладено: 3 (60%), fuzzy: 1, неперекладено: 1" the groups take 3, 1 and 1. The
        // match holds iterators into line, so line must stay unchanged while m is read.
        ASSERT_TRUE(std::regex_search(
            line, m, std::regex("перекладено: (\\d+) .*fuzzy: (\\d+), неперекладено: (\\d+)")))
            << line;
        // msgfmt leaves out the fuzzy or untranslated count when it is zero, so a missing word
        // reads as "0". The word must follow the number and one space directly: in "3 translated
        // messages, 1 untranslated message." a search for "translated" gives 3 and cannot match
        // the second number.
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
    // The total is 3 translated + 1 fuzzy + 1 untranslated = 5, and 3 of 5 gives 60%. The obsolete
    // entry is counted apart and is not part of the 5.
    EXPECT_EQ(r.out, "demo.po: усього: 5, перекладено: 3 (60%), fuzzy: 1, неперекладено: 1, застарілих: 1, "
                     "помилок: 0\n");
}

TEST(ReportsTest, StatsOfMOContentUnderAPONameWarnsOnLineZero) {
    if (!hasCommand("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    TempDir dir;
    writeFile(dir / "demo.po", CLITest::soundCatalog());
    // msgfmt writes binary MO content whatever the output is called, which gives a file whose name
    // and content disagree.
    ASSERT_EQ(
        run("msgfmt -o " + shellQuote((dir / "x.po").string()) + " " + shellQuote((dir / "demo.po").string()))
            .status,
        0);
    auto r = quillmarch("--stats x.po", dir.path().string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "x.po:0: warning: Вміст файлу є скомпільованим MO, попри розширення po.\n");
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test. By default msgfmt leaves fuzzy, untranslated and obsolete entries out of the MO, so 3
    // of 3 remain and the share is 100%.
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
    // The flag is tried alone, with reordered arguments and with a precision. In "%2$s: %1$Id"
    // argument 1 is still the integer and argument 2 the string, so the types agree with "%d of
    // %s".
    writeFile(dir / "digits.po", header + "#, c-format\nmsgid \"%d files\"\nmsgstr \"%Id پرونده\"\n\n"
                                          "#, c-format\nmsgid \"%d of %s\"\nmsgstr \"%2$s: %1$Id\"\n\n"
                                          "#, c-format\nmsgid \"%.1f%%\"\nmsgstr \"%I.1f%%\"\n");
    auto r = quillmarch("--lint digits.po", dir.path().string());
    EXPECT_EQ(r.out, "digits.po: зауважень: 0\n");
    EXPECT_EQ(r.status, 0);

    // Accepting the flag must not hide a changed conversion: "%Is" asks for a string where the
    // msgid passes an integer.
    writeFile(dir / "wrong.po", header + "#, c-format\nmsgid \"%d files\"\nmsgstr \"%Is پرونده\"\n");
    auto w = quillmarch("--lint wrong.po", dir.path().string());
    EXPECT_EQ(w.status, 1);
    EXPECT_NE(w.out.find("wrong.po:error: %d files — "), std::string::npos) << w.out;
    if (hasCommand("msgfmt")) {
        // GNU msgfmt -c acts as a second opinion on both files, so the expectations above do not
        // rest on quillmarch alone.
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
    // The doubled backslash in C++ is one in the file, where \t is the PO escape for a tab. The
    // report must print the two characters \t and not a real tab.
    EXPECT_NE(r.out.find("bad.po:error: tab\\there %d — "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bad.po: зауважень: "), std::string::npos);
    // The same text in a template has nothing to check against.
    auto t = quillmarch("--lint bad.POT", dir.path().string());
    EXPECT_EQ(t.status, 0) << t.out;
}

TEST(ReportsTest, LintQuotesAtMostEightyCharactersOfAText) {
    TempDir dir;
    std::string many;
    // Three characters a hundred times make 300, well past the limit of 80.
    for (int i = 0; i < 100; ++i)
        many += "%s ";
    writeFile(dir / "long.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                               "#, c-format\nmsgid \"" +
                                   many + "\"\nmsgstr \"нічого\"\n");
    auto r = quillmarch("--lint long.po", dir.path().string());
    // The 80 quoted characters are 26 times "%s " (78) plus a final "%s", so the ellipsis follows
    // without a space. The list of missing specifiers has its own limit: twenty are named, the
    // first here and nineteen in the loop, then "…" stands for the rest.
    std::string listed = "%s";
    for (int i = 1; i < 20; ++i)
        listed += ", %s";
    EXPECT_NE(r.out.find("long.po:error: " + many.substr(0, 80) +
                         "… — У перекладі відсутні специфікатори "
                         "формату (" +
                         listed + ", …)."),
              std::string::npos)
        << r.out;
}

// Arabic has a form for 0, for 1 and for 2 alone: those may leave the number out, as GNU msgfmt -c allows.
// A catalog of more than four megabytes, checked piece by piece, reports the same.
TEST(ReportsTest, LintLetsAFormForOneNumberLeaveItsPlaceholderOut) {
    TempDir dir;
    // In the first message forms 0, 1 and 2 drop the number, which is allowed. The second has two
    // faults: form 2 may omit %d but not turn it into %s, and form 4 omits it although it serves
    // many numbers, such as 11 and 99.
    const std::string catalog =
        "msgid \"\"\nmsgstr \"\"\n\"Language: ar\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"Plural-Forms: nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : "
        "n%100>=11 ? 4 : 5;\\n\"\n\n"
        "#, c-format\nmsgid \"Opening %d Item\"\nmsgid_plural \"Opening %d Items\"\n"
        "msgstr[0] \"zero\"\nmsgstr[1] \"one\"\nmsgstr[2] \"two\"\nmsgstr[3] \"%d few\"\n"
        "msgstr[4] \"%d many\"\nmsgstr[5] \"%d other\"\n\n"
        "#, c-format\nmsgid \"%d file\"\nmsgid_plural \"%d files\"\n"
        "msgstr[0] \"%d zero\"\nmsgstr[1] \"%d one\"\nmsgstr[2] \"%s two\"\nmsgstr[3] \"%d few\"\n"
        "msgstr[4] \"many\"\nmsgstr[5] \"%d other\"\n";
    std::string large = catalog;
    // 9 << 19 is 4,718,592 bytes, above the four megabytes. The filler has distinct keys and no
    // format flag, so it adds no findings and both files must report the same 2.
    for (int i = 0; large.size() < (std::size_t{9} << 19); ++i)
        large += "\nmsgid \"key " + std::to_string(i) + "\"\nmsgstr \"value\"\n";
    writeFile(dir / "ar.po", catalog);
    writeFile(dir / "large.po", large);
    for (const std::string name : {"ar.po", "large.po"}) {
        const auto r = quillmarch("--lint " + name, dir.path().string());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.find("Opening"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(name + ":error: %d file — Форма 2: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(name + ":error: %d file — Форма 4: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(name + ": зауважень: 2\n"), std::string::npos) << r.out;
    }
}

namespace {

// A catalog of more than four megabytes, which is checked piece by piece: every kind of entry and finding, a
// key met again megabytes later, a second header in the middle.
std::string largeCatalog() {
    std::string text =
        "msgid \"\"\nmsgstr \"\"\n\"Language: uk\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
        "(n%100<10 || n%100>=20) ? 1 : 2);\\n\"\n";
    // The entry kind follows i % 6. The size limit also decides how far i runs: it must pass 40000
    // for the second header and 60007 for the first repeated key.
    for (int i = 0; text.size() < (std::size_t{9} << 19); ++i) {
        const std::string n = std::to_string(i);
        switch (i % 6) {
        case 0:
            // Multiples of 12 get "%s" against the msgid's "%d" and so an error; the other
            // multiples of 6, such as 6 and 18, match.
            text += "\n#: src/a.c:" + n + "\n#, c-format\nmsgid \"%d item " + n + "\"\nmsgstr \"" +
                    (i % 12 ? "%d" : "%s") + " річ\"\n";
            break;
        case 1:
            // "key 7" appears at i = 7 and next at i = 60007. At 20007 and 40007 the remainder by
            // 6 is 3 and 5, so other kinds of entry are written there.
            text += "\nmsgid \"key " + std::to_string(i % 20000) + "\"\nmsgstr \"ключ\\tтаб\"\n";
            break;
        case 2:
            // The header declares three forms. At i = 2 the third is written, while at i = 8, a
            // multiple of 4, it is left out.
            text += "\nmsgid \"one " + n + "\"\nmsgid_plural \"many " + n +
                    "\"\nmsgstr[0] \"a\"\nmsgstr[1] \"b\"\n" + (i % 4 ? "msgstr[2] \"c\"\n" : "");
            break;
        case 3:
            text += i % 2 ? "\n#, fuzzy\nmsgid \"fuzzy " + n + "\"\nmsgstr \"x\"\n"
                          : "\nmsgid \"empty " + n + "\"\nmsgstr \"\"\n";
            break;
        case 4:
            text += "\n#~ msgid \"old " + n + "\"\n#~ msgstr \"старий\"\n";
            break;
        default:
            text += "\nmsgid \" line " + n + "\\n\"\nmsgstr \"рядок " + n + "\"\n";
        }
        if (i == 40000)
            text += "\nmsgid \"\"\nmsgstr \"Другий заголовок\"\n";
    }
    return text;
}

} // namespace

TEST(ReportsTest, ALargeCatalogCheckedInPiecesReportsWhatTheWholeReadDoes) {
    // A byte-order mark makes the same catalog be read whole first, and changes nothing else.
    TempDir dir;
    const std::string text = largeCatalog();
    // Two directories let both files be called big.po, so the outputs can be compared as whole
    // strings.
    std::filesystem::create_directory(dir / "pieces");
    std::filesystem::create_directory(dir / "whole");
    writeFile(dir / "pieces" / "big.po", text);
    writeFile(dir / "whole" / "big.po", "\xEF\xBB\xBF" + text);
    for (const char *arguments : {"--stats big.po", "--lint big.po"}) {
        const auto pieces = quillmarch(arguments, (dir / "pieces").string());
        const auto whole = quillmarch(arguments, (dir / "whole").string());
        EXPECT_EQ(pieces.out, whole.out) << arguments;
        EXPECT_EQ(pieces.err, whole.err) << arguments;
        EXPECT_EQ(pieces.status, whole.status) << arguments;
    }
    // What the catalog is made to show is there to compare.
    const auto lint = quillmarch("--lint big.po", (dir / "pieces").string());
    // Equal outputs would also come from two runs that found nothing, so known findings are looked
    // for: the repeated key 7 and the "%s" given to item 0.
    EXPECT_NE(lint.out.find("big.po:error: key 7 — "), std::string::npos);
    EXPECT_NE(lint.out.find("big.po:error: %d item 0 — "), std::string::npos);
    EXPECT_NE(lint.out.find("big.po:warning: рядок "), std::string::npos);
    EXPECT_EQ(lint.status, 1);
}

TEST(ReportsTest, StatsOfALargeCatalogAgreeWithMsgfmtStatistics) {
    if (!hasCommand("msgunfmt") || !hasCommand("msgfmt") || !hasCommand("msgcat"))
        GTEST_SKIP() << "GNU gettext missing";
    // The largest system catalogs of different programs (whose messages hardly overlap) joined into one of
    // more than four megabytes.
    std::vector<std::filesystem::path> files = systemMOFiles();
    std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) {
        return std::filesystem::file_size(a) > std::filesystem::file_size(b);
    });
    TempDir dir;
    std::string parts;
    std::set<std::string> programs;
    std::uintmax_t total = 0;
    for (std::size_t i = 0; i < files.size() && total < (std::uintmax_t{6} << 20); ++i) {
        // Translations of one program share a file name across languages, and their msgids would
        // merge. The first one met is the largest, and later ones are passed over without adding
        // to total.
        if (!programs.insert(files[i].stem().string()).second)
            continue;
        const auto po = dir / ("part" + std::to_string(i) + ".po");
        ASSERT_EQ(decompile(files[i], po, true).status, 0) << files[i];
        total += std::filesystem::file_size(po);
        parts += " " + shellQuote(po.string());
    }
    if (total < (std::uintmax_t{6} << 20))
        GTEST_SKIP() << "the system catalogs hold less than five megabytes";
    const auto big = dir / "big.po";
    // Without --use-first, msgcat joins differing translations of a shared msgid into one fuzzy
    // entry.
    ASSERT_EQ(run("msgcat --use-first -o " + shellQuote(big.string()) + parts).status, 0);
    // Shared messages merge, so the result is smaller than its parts. Six megabytes are gathered
    // to leave room, and this check makes sure that the joined file is still large enough.
    ASSERT_GE(std::filesystem::file_size(big), std::uintmax_t{4} << 20);
    auto gnu = run("LC_ALL=C msgfmt --statistics -o /dev/null " + shellQuote(big.string()));
    ASSERT_EQ(gnu.status, 0) << gnu.err;
    auto ours = quillmarch("--stats big.po", dir.path().string());
    ASSERT_EQ(ours.status, 0) << ours.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(ours.out, m,
                                  std::regex("перекладено: (\\d+) .*fuzzy: (\\d+), неперекладено: (\\d+)")))
        << ours.out;
    auto count = [&](const char *what) {
        std::smatch g;
        return std::regex_search(gnu.err, g, std::regex(std::string("(\\d+) ") + what)) ? g[1].str() : "0";
    };
    EXPECT_EQ(m[1].str(), count("translated"));
    EXPECT_EQ(m[2].str(), count("fuzzy"));
    EXPECT_EQ(m[3].str(), count("untranslated"));
}
