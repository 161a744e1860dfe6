// Catalog operands that are not regular files: a pipe no one writes to, a link to /dev/zero and a socket,
// named like catalogs, templates and MO files. Read whole, the first blocks for good and the second grows
// without end, and the third cannot be opened at all; every command refuses them before reading a byte, names
// them as given and fails.

#include "tests/cli/CLITestSupport.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

// Peak memory allowed to a run, 102,400 kilobytes. Reading /dev/zero whole would soon pass it.
constexpr long memoryLimitKilobytes = 100 * 1024;

using CLITest::runBounded;

// The two names can differ: shown is the path that opens the message, name the one inside the
// quotes. The audit test passes "project/x.po" and "x.po".
std::string refusal(const std::string &shown, const std::string &name) {
    return shown + ": «" + name + "» не є звичайним файлом, тому його не прочитано.\n";
}

// A failed ASSERT returns from this helper alone, and the calling test goes on with its failure
// recorded.
void makePipe(const fs::path &path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

} // namespace

TEST(SpecialFilesTest, EveryCommandRefusesAPipeASocketOrADeviceAtOnceAndNamesIt) {
    if (!hasCommand("python3"))
        GTEST_SKIP() << "python3 is not installed";
    TempDir dir;
    // Three stems by three extensions give nine odd files: x for pipes, z for links to /dev/zero,
    // s for sockets.
    for (const std::string extension : {"po", "pot", "mo"}) {
        makePipe(dir / ("x." + extension));
        fs::create_symlink("/dev/zero", dir / ("z." + extension));
        makeSocket(dir / ("s." + extension));
    }
    writeFile(dir / "good.po", CLITest::soundCatalog());
    writeFile(dir / "good.pot", CLITest::soundCatalog());
    // `@` stands for the odd file's stem.
    const struct {
        std::string arguments, refused;
    } cases[] = {
        {"--stats @.po good.po", "@.po"},
        {"--stats @.mo good.po", "@.mo"},
        {"--lint @.po", "@.po"},
        {"--compile @.po", "@.po"},
        {"--rewrite @.pot", "@.pot"},
        {"--extract @.po", "@.po"},
        {"--merge @.pot good.po", "@.pot"},
        {"--merge @.pot good.po out.po", "@.pot"},
        {"--merge good.pot @.po out.po", "@.po"},
    };
    for (const std::string stem : {"x", "z", "s"}) {
        for (const auto &c : cases) {
            auto arguments = c.arguments, refused = c.refused;
            // With stem "z", "--merge good.pot @.po out.po" becomes "--merge good.pot z.po out.po"
            // and the refused name "z.po". The mark is searched for in the arguments but always
            // opens the refused name.
            arguments.replace(arguments.find('@'), 1, stem);
            refused.replace(0, 1, stem);
            SCOPED_TRACE(arguments);
            const auto [r, peakKilobytes] = runBounded(arguments, dir.path());
            EXPECT_EQ(r.status, 1) << "124: still running after five seconds\n" << r.err;
            EXPECT_NE(r.err.find(refusal(refused, refused)), std::string::npos) << r.err;
            EXPECT_LT(peakKilobytes, memoryLimitKilobytes);
            // One refused operand makes the status 1 but does not end the run: the sound catalog
            // after it still gets its line.
            if (arguments.starts_with("--stats")) {
                EXPECT_NE(r.out.find("good.po: "), std::string::npos) << "the next file is still read";
            }
        }
    }
    // Two of the merge cases name out.po as their output, and a refused input must not leave that
    // file behind.
    EXPECT_FALSE(fs::exists(dir / "out.po"));
}

TEST(SpecialFilesTest, AuditReportsTheGoodCatalogAndSkipsPipesSocketsAndDevices) {
    if (!hasCommand("python3"))
        GTEST_SKIP() << "python3 is not installed";
    TempDir dir;
    const fs::path project = dir / "project";
    fs::create_directories(project);
    writeFile(project / "good.po", CLITest::soundCatalog());
    makePipe(project / "good.mo"); // read to be compared with good.po
    makePipe(project / "x.po");
    fs::create_symlink("/dev/zero", project / "z.po");
    makeSocket(project / "s.po");
    const auto [r, peakKilobytes] = runBounded("--audit project", dir.path());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_LT(peakKilobytes, memoryLimitKilobytes);
    // The five files are good.po and the four odd ones, which make up the 4 with errors. The 6
    // entries include the obsolete one.
    EXPECT_TRUE(r.out.starts_with("Файлів: 5, розібрано: 1, з помилками: 4\n"
                                  "Записів: 6, з контекстом: 1, множина: 1, застарілих: 1, fuzzy: 1\n"))
        << r.out;
    // The audit puts refusals into its report on stdout, whereas the commands above print them on
    // stderr.
    for (const std::string name : {"good.mo", "x.po", "z.po", "s.po"})
        EXPECT_NE(r.out.find(refusal("project/" + name, name)), std::string::npos) << r.out;
}

TEST(SpecialFilesTest, AnOutputLinkedToADeviceIsRefusedUnderItsOwnName) {
    TempDir dir;
    writeFile(dir / "good.po", CLITest::soundCatalog());
    writeFile(dir / "good.pot", CLITest::soundCatalog());
    fs::create_symlink("/dev/null", dir / "null.po");
    fs::create_symlink("/dev/null", dir / "good.mo");
    const struct {
        const char *arguments, *refusal;
    } cases[] = {
        {"--merge good.pot good.po null.po",
         "null.po: «null.po» не є звичайним файлом, тому його не перезаписано.\n"},
        {"--compile good.po", "good.po: «good.mo» не є звичайним файлом, тому його не перезаписано.\n"},
    };
    for (const auto &c : cases) {
        const auto r = CLITest::quillmarch(c.arguments, dir.path().string());
        EXPECT_EQ(r.status, 1) << c.arguments;
        // The whole of stderr is compared, so nothing else may be printed. For --compile the
        // message opens with the operand good.po but quotes good.mo, the output that was refused.
        EXPECT_EQ(r.err, c.refusal) << c.arguments;
    }
    // is_symlink looks at the link itself and not its target, so this fails if the output was
    // replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(dir / "null.po"));
}
