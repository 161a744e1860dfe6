#include "tests/cli/CLITestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace TestSupport;
using CLITest::quillmarch;
namespace fs = std::filesystem;

namespace {

const char *const comparisonLine =
    "Порівняння з наявними MO (байти; різниця буває через інший генератор або старішу версію): ";

std::string report(int files, int parsed, int errors, const std::string &entryCounts, int warnings,
                   int nonUTF8, int matches, int differences) {
    return "Файлів: " + std::to_string(files) + ", розібрано: " + std::to_string(parsed) +
           ", з помилками: " + std::to_string(errors) + "\n" + entryCounts + "\n" +
           "Попереджень парсера: " + std::to_string(warnings) + ", не-UTF-8: " + std::to_string(nonUTF8) +
           "\n" + comparisonLine + "збігів " + std::to_string(matches) + ", відмінностей " +
           std::to_string(differences) + "\n";
}

void write(const fs::path &path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    writeFile(path, bytes);
}

bool msgfmt(const fs::path &po, const fs::path &mo) {
    return run("msgfmt -o " + shellQuote(mo.string()) + " " + shellQuote(po.string())).status == 0;
}

const char *const broken = "msgid \"unterminated\nmsgstr 12\n";

} // namespace

TEST(AuditTest, RefusesMissingOperandsBeforeReadingAnything) {
    TempDir dir;
    write(dir / "a.po", broken);
    struct Case {
        const char *arguments;
        const char *err;
    } cases[] = {
        {"--audit", "Вкажіть теку або файли для аудиту.\n"},
        {"--audit a.po missing", "missing: файл або теку не знайдено\n"},
        {"--audit . '~/nowhere'", "~/nowhere: файл або теку не знайдено\n"},
    };
    for (const auto &c : cases) {
        auto r = quillmarch(c.arguments, dir.path().string(), dir.path().string());
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.out, "") << c.arguments;
        EXPECT_EQ(r.err, c.err) << c.arguments;
    }
}

TEST(AuditTest, EmptyFolderReportsZeros) {
    TempDir dir;
    fs::create_directories(dir / "empty");
    auto r = quillmarch("--audit empty", dir.path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, report(0, 0, 0, "Записів: 0, з контекстом: 0, множина: 0, застарілих: 0, fuzzy: 0", 0, 0,
                            0, 0) +
                         "Помилок компіляції: 0\n");
}

TEST(AuditTest, FolderOfCatalogsCompiledByMsgfmtMatchesAndIsCounted) {
    if (!hasCommand("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    TempDir dir;
    fs::path project = dir / "project";
    // Three sound catalogs with msgfmt's MO beside them, one of them nested.
    for (const char *name : {"uk.po", "sub/de.po", "sub/deeper/fr.po"}) {
        write(project / name, CLITest::soundCatalog());
        ASSERT_TRUE(msgfmt(project / name, (project / name).replace_extension("mo")));
    }
    // A PO without a sibling MO, and a legacy-encoded catalog.
    // A template is never compared, not even with an MO file that matches it.
    write(project / "demo.pot", CLITest::soundCatalog());
    ASSERT_TRUE(msgfmt(project / "demo.pot", project / "demo.mo"));
    write(project / "alone.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                "msgctxt \"c\"\nmsgid \"x\"\nmsgstr \"y\"\n");
    write(project / "legacy.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
                                 "msgid \"caf\xE9\"\nmsgstr \"Caf\xE9\"\n");
    // Never collected: hidden items, anything under .git, other extensions.
    write(project / ".hidden/h.po", broken);
    write(project / ".h.po", broken);
    write(project / "x/.git/g.po", broken);
    write(project / "readme.txt", broken);

    auto r = quillmarch("--audit project", dir.path().string());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    // Entries beside the header (context, plural, obsolete, fuzzy): each sound PO and the POT 6 (1, 1, 1, 1),
    // each MO 3 (1, 1, 0, 0), alone.po 1 (1, 0, 0, 0), legacy.po 1.
    EXPECT_EQ(r.out, report(10, 10, 0, "Записів: 38, з контекстом: 9, множина: 8, застарілих: 4, fuzzy: 4", 0,
                            1, 3, 0) +
                         "Помилок компіляції: 0\n");
}

TEST(AuditTest, ReportsErrorsAndDifferencesInPathOrderWithBoundedLists) {
    if (!hasCommand("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    TempDir dir;
    fs::path tree = dir / "t";
    // 40 unreadable catalogs spread over folders, created in an order unlike the sorted one.
    std::vector<std::string> bad;
    for (int i = 39; i >= 0; --i) {
        std::string name = (i % 2 ? "b/" : "a/") + std::to_string(i) + ".po";
        write(tree / name, broken);
    }
    // 12 catalogs whose MO is stale.
    write(dir / "other.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                            "msgid \"q\"\nmsgstr \"r\"\n");
    for (int i = 0; i < 12; ++i) {
        std::string stem = "m/" + std::string(1, char('a' + i));
        write(tree / (stem + ".po"), CLITest::soundCatalog());
        ASSERT_TRUE(msgfmt(dir / "other.po", tree / (stem + ".mo")));
    }
    auto r = quillmarch("--audit t", dir.path().string());
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines = CLITest::lines(r.out);
    ASSERT_EQ(lines.size(), 4u + 1 + 8 + 30 + 1) << r.out;
    EXPECT_EQ(lines[0], "Файлів: 64, розібрано: 24, з помилками: 40");
    EXPECT_EQ(lines[3], std::string(comparisonLine) + "збігів 0, відмінностей 12");
    EXPECT_EQ(lines[4], "Приклади відмінностей MO:");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(lines[5 + i], "  t/m/" + std::string(1, char('a' + i)) + ".po");
    // Path order is text order: a/0, a/10, a/12 ... then b/1, b/11 ...
    std::vector<std::string> sorted;
    for (int i = 0; i < 40; ++i)
        sorted.push_back((i % 2 ? "t/b/" : "t/a/") + std::to_string(i) + ".po");
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 30; ++i) {
        EXPECT_TRUE(lines[13 + i].starts_with(sorted[i] + ": ")) << lines[13 + i];
        EXPECT_NE(lines[13 + i].find("Рядок 1: "), std::string::npos) << lines[13 + i];
    }
    EXPECT_EQ(lines.back(), "Помилок компіляції: 0");
}

TEST(AuditTest, OrdersPathsByCodePointsOfTheirComposedForms) {
    TempDir dir;
    // "é" written decomposed sorts after "f" once composed; capitals sort before small letters.
    for (const char *name : {"e\xCC\x81.po", "f.po", "B.po", "a.mo"})
        write(dir / "d" / name, broken);
    auto r = quillmarch("--audit d", dir.path().string());
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> order;
    std::regex line("^(d/[^:]+): .*$", std::regex::multiline);
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end; it != end; ++it)
        order.push_back((*it)[1]);
    EXPECT_EQ(order, (std::vector<std::string>{"d/B.po", "d/a.mo", "d/f.po", "d/e\xCC\x81.po"})) << r.out;
    // A broken file named .mo is a bad MO file, not a PO syntax error.
    EXPECT_NE(r.out.find("d/a.mo: Файл не є коректним GNU MO-каталогом.\n"), std::string::npos) << r.out;
}

TEST(AuditTest, MOContentUnderAPOName) {
    if (!hasCommand("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    TempDir dir;
    write(dir / "src.po", CLITest::soundCatalog());
    // compiled.po holds MO bytes; its sibling compiled.mo holds the same bytes, which is what we compile
    // from what we read back (fuzzy and untranslated entries are not in an MO file).
    ASSERT_TRUE(msgfmt(dir / "src.po", dir / "compiled.po"));
    ASSERT_TRUE(msgfmt(dir / "src.po", dir / "compiled.mo"));
    auto r = quillmarch("--audit compiled.po", dir.path().string());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, report(1, 1, 0, "Записів: 3, з контекстом: 1, множина: 1, застарілих: 0, fuzzy: 0", 1, 0,
                            1, 0) +
                         "Помилок компіляції: 0\n");
}

TEST(AuditTest, NamedFilesAreTakenAsGivenAndTwiceWhenNamedTwice) {
    TempDir dir;
    write(dir / "x/.git/g.po", broken);
    write(dir / "notes.txt", broken);
    write(dir / "y/folder.po/inner.pot", "msgid \"\"\nmsgstr \"\"\n\nmsgid \"a\"\nmsgstr \"\"\n");
    auto r = quillmarch("--audit x/.git/g.po notes.txt x/.git/g.po y", dir.path().string());
    EXPECT_EQ(r.status, 1);
    // g.po twice; y/folder.po is a folder and is collected as well as entered.
    std::regex first("^Файлів: 4, розібрано: 1, з помилками: 3\n");
    EXPECT_TRUE(std::regex_search(r.out, first)) << r.out;
    EXPECT_NE(r.out.find("y/folder.po: Is a directory\n"), std::string::npos) << r.out;
}

TEST(AuditTest, SampleOfSystemCatalogsIsReadToTheEnd) {
    const auto files = systemMOSample(0.05);
    if (files.empty())
        GTEST_SKIP() << "no MO files under /usr/share/locale";
    TempDir dir;
    int n = 0;
    for (const auto &mo : files) {
        fs::path link = dir / "locale" / std::to_string(n++) / mo.filename();
        fs::create_directories(link.parent_path());
        fs::create_symlink(mo, link);
    }
    auto r = quillmarch("--audit locale", dir.path().string());
    EXPECT_EQ(r.status, 0) << r.out;
    std::string expected = "Файлів: " + std::to_string(files.size()) +
                           ", розібрано: " + std::to_string(files.size()) + ", з помилками: 0\n";
    EXPECT_TRUE(r.out.starts_with(expected)) << r.out;
    EXPECT_TRUE(r.out.ends_with("Помилок компіляції: 0\n")) << r.out;
}

TEST(AuditTest, CatalogsRecoveredFromSystemMOFilesMatchWhatWeCompile) {
    if (!hasCommand("msgunfmt") || systemMOFiles().empty())
        GTEST_SKIP() << "msgunfmt or system catalogs missing";
    const auto files = systemMOSample(0.004);
    if (files.empty())
        GTEST_SKIP() << "the sample holds no system catalog";
    TempDir dir;
    fs::create_directories(dir / "cat");
    int n = 0, compiled = 0;
    for (const auto &mo : files) {
        SCOPED_TRACE(mo.string());
        fs::path po = dir / "cat" / (std::to_string(n++) + ".po");
        auto made = decompile(mo, po);
        ASSERT_EQ(made.status, 0) << made.err;
        // Left out of the comparison: a catalog without a header entry compiles with a default header
        // stamped with the time of compiling, so two compilations a minute apart differ. It is still read.
        if (!readFile(po).starts_with("msgid \"\"\nmsgstr "))
            continue;
        auto r = quillmarch("--compile " + shellQuote(po.string()));
        ASSERT_EQ(r.status, 0) << r.err;
        ++compiled;
    }
    auto r = quillmarch("--audit cat", dir.path().string());
    EXPECT_EQ(r.status, 0) << r.out;
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(r.out, m, std::regex("Файлів: (\\d+), розібрано: (\\d+), з помилками: 0\n")));
    EXPECT_EQ(std::stoi(m[1]), n + compiled);
    EXPECT_EQ(std::stoi(m[2]), n + compiled);
    EXPECT_GE(2 * compiled, n);
    EXPECT_NE(
        r.out.find(std::string(comparisonLine) + "збігів " + std::to_string(compiled) + ", відмінностей 0\n"),
        std::string::npos)
        << r.out;
}
