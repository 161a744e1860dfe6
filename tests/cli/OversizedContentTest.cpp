// Catalog operands whose content is one huge line that is no PO text: a sparse file of zero bytes and a line
// of letters. A message that quoted the whole line cost the line's size several times over in memory and as
// much again on standard error; every command now ends soon with a short message. (The release build takes
// a few seconds at most on 256 MB; this build of the tests is several times slower, so the file is smaller.)

#include "tests/cli/CLITestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

constexpr long megabyte = 1024; // in kilobytes

void makeSparse(const fs::path &path, std::uintmax_t size) {
    std::ofstream(path).close();
    fs::resize_file(path, size);
}

} // namespace

TEST(OversizedContentTest, EveryCommandEndsSoonWithAShortMessageOnAHugeLine) {
    if (!hasCommand("python3"))
        GTEST_SKIP() << "python3 is not installed";
    TempDir dir;
    makeSparse(dir / "zeros.po", std::uintmax_t{64} << 20);
    writeFile(dir / "letters.po", std::string(std::size_t{16} << 20, 'A'));
    writeFile(dir / "good.po", CLITest::soundCatalog());
    writeFile(dir / "good.pot", CLITest::soundCatalog());
    std::string zeros;
    for (int i = 0; i < 80; ++i)
        zeros += "\\x00"; // how a zero byte is shown
    const struct {
        std::string name, quoted;
    } files[] = {
        {"zeros.po", "«" + zeros + "…»"},
        {"letters.po", "«" + std::string(80, 'A') + "…»"},
    };
    for (const auto &file : files) {
        const fs::path folder = dir / ("audit-" + file.name);
        fs::create_directory(folder);
        fs::create_hard_link(dir / file.name, folder / file.name);
        const long limit = static_cast<long>(fs::file_size(dir / file.name) / 1024) + 100 * megabyte;
        for (const std::string command :
             {"--stats @", "--lint @", "--compile @", "--rewrite @", "--merge good.pot @ out.po",
              "--merge @ good.po out.po", "--audit audit-@"}) {
            std::string arguments = command;
            arguments.replace(arguments.find('@'), 1, file.name);
            SCOPED_TRACE(arguments);
            const auto [r, peakKilobytes] = CLITest::runBounded(arguments, dir.path(), 30);
            EXPECT_EQ(r.status, 1) << "124: still running after thirty seconds";
            EXPECT_LT(r.err.size(), 2048u) << r.err.substr(0, 2048);
            EXPECT_LT(r.out.size(), 2048u) << r.out.substr(0, 2048);
            EXPECT_LT(peakKilobytes, limit);
            EXPECT_NE((r.err + r.out).find("Рядок 1: невідоме ключове слово " + file.quoted),
                      std::string::npos)
                << r.err.substr(0, 2048) << r.out.substr(0, 2048);
        }
    }
    EXPECT_FALSE(fs::exists(dir / "out.po"));
    EXPECT_FALSE(fs::exists(dir / "zeros.mo"));
    EXPECT_EQ(fs::file_size(dir / "letters.po"), std::uintmax_t{16} << 20) << "--rewrite left it as it was";
}

TEST(OversizedContentTest, AnMOFileOfZeroBytesIsRefusedWithoutReadingItThrough) {
    if (!hasCommand("python3") || !hasCommand("iconv"))
        GTEST_SKIP() << "python3 or iconv is not installed";
    TempDir dir;
    makeSparse(dir / "zeros.mo", std::uintmax_t{256} << 20);
    // Files named .mo that hold PO text are read as PO, in UTF-16 (zero bytes and all) too.
    writeFile(dir / "text.mo", CLITest::soundCatalog());
    ASSERT_EQ(
        run("cd " + shellQuote(dir.path().string()) + " && iconv -f UTF-8 -t UTF-16 text.mo > text16.mo")
            .status,
        0);
    const auto [r, peakKilobytes] = CLITest::runBounded("--stats zeros.mo text.mo text16.mo", dir.path(), 5);
    EXPECT_EQ(r.status, 1) << "124: still running after five seconds";
    EXPECT_LT(peakKilobytes, 50 * megabyte);
    EXPECT_EQ(r.err, "zeros.mo: Файл не є коректним GNU MO-каталогом.\n");
    const std::string counts =
        ": усього: 5, перекладено: 3 (60%), fuzzy: 1, неперекладено: 1, застарілих: 1, помилок: 0\n";
    EXPECT_EQ(r.out, "text.mo" + counts + "text16.mo" + counts);
}
