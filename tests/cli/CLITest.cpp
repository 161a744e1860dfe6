#include "cli/CLI.h"
#include "core/po/POParser.h"
#include "core/po/POWriter.h"
#include "core/text/Unicode.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ZoneOverride.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace TestSupport;

TEST(CLITest, ReadsAtLeastAddsTheRegularFilesGivenToTheCommand) {
    TempDir dir;
    writeFile(dir / "three.po", std::string(3000, 'x'));
    writeFile(dir / "two.po", std::string(2000, 'x'));
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(::symlink((dir / "three.po").c_str(), (dir / "link.po").c_str()), 0);
    auto at = [&](const char *name) { return (dir / name).string(); };
    struct Case {
        std::vector<std::string> arguments;
        std::uintmax_t bytes;
        bool expected;
    } cases[] = {
        {{"--stats", at("three.po")}, 3000, true},
        {{"--stats", at("three.po")}, 3001, false},
        {{"--lint", at("three.po"), at("two.po")}, 5000, true},
        {{"--rewrite", "--force", at("three.po"), at("two.po")}, 5001, false},
        {{"--compile", at("link.po")}, 3000, true},
        {{"--merge", at("two.po"), at("three.po"), at("missing.po")}, 5000, true},
        // What names no regular file counts as nothing; the command reports it later.
        {{"--compile", at("folder"), at("missing.po"), "/dev/null"}, 1, false},
        {{"--compile"}, 1, false},
        // These read nothing, whatever follows.
        {{"--version", at("three.po")}, 1, false},
        {{"--help", at("three.po")}, 1, false},
        {{"-h"}, 1, false},
        // Their input is found later: folders, or the sources a catalog's settings name.
        {{"--audit", at("folder")}, std::uintmax_t{1} << 40, true},
        {{"--extract", at("two.po")}, std::uintmax_t{1} << 40, true},
        {{}, 0, false},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const auto &a : c.arguments)
            shown += " " + a;
        EXPECT_EQ(VelaCLI::readsAtLeast(c.arguments, c.bytes), c.expected) << shown << " / " << c.bytes;
    }
}

TEST(CLITest, ReadsAtLeastFindsAFileNamedFromTheHomeFolder) {
    TempDir home;
    writeFile(home / "c.po", std::string(100, 'x'));
    EnvironmentOverride homeFolder("HOME", home.path().c_str());
    EXPECT_TRUE(VelaCLI::readsAtLeast({"--stats", "~/c.po"}, 100));
}

namespace {

std::int64_t residentFileKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("RssFile:"))
            return std::stoll(line.substr(8));
    return -1;
}

} // namespace

TEST(CLITest, GivingBackLibraryPagesLowersTheResidentSetAndEverythingStillRuns) {
    const std::string text =
        "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
        "#: a.c:1\nmsgid \"caf\u00e9\"\nmsgstr \"\u043a\u0430\u0432'\u044f\u0440\u043d\u044f\"\n";
    const std::string before = VelaCore::POWriter::serialize(VelaCore::POParser::parse(text), {});
    const std::int64_t resident = residentFileKiB();
    ASSERT_GT(resident, 0);

    VelaCLI::releaseLibraryPages();

    EXPECT_LT(residentFileKiB(), resident);
    // Code and read-only data of the program and its libraries come back from the file when touched.
    EXPECT_TRUE(VelaCore::Unicode::canonicalEquals("caf\u00e9", "cafe\u0301"));
    EXPECT_EQ(VelaCore::POWriter::serialize(VelaCore::POParser::parse(text), {}), before);
    EXPECT_EQ(VelaCLI::isCommandWord("--stats"), true);
}

namespace {

std::int64_t hugePagesKiB() {
    std::ifstream rollup("/proc/self/smaps_rollup");
    for (std::string line; std::getline(rollup, line);)
        if (line.starts_with("AnonHugePages:"))
            return std::stoll(line.substr(14));
    return -1;
}

} // namespace

TEST(CLITest, AfterPreparingTheHeapsAWorkersSmallBlocksComeInHugePages) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator replaces the C library's heaps";
#else
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(setting, modes);
    if (modes.empty() || modes.find("[never]") != std::string::npos)
        GTEST_SKIP() << "the system gives no transparent huge pages";
    VelaCLI::prepareHeaps();
    const std::int64_t before = hugePagesKiB();
    std::int64_t first = before, during = before;
    // A parse: many small blocks made and written by a worker thread, the first of them in a huge page too.
    std::thread([&] {
        std::vector<std::vector<char>> blocks;
        for (int i = 0; i < 1000; ++i)
            blocks.emplace_back(1000, 'x');
        first = hugePagesKiB();
        for (int i = 0; i < 24000; ++i)
            blocks.emplace_back(1000, 'x');
        during = hugePagesKiB();
    }).join();
    EXPECT_GE(first - before, 2 * 1024)
        << before << " KiB before, " << first << " KiB after the first blocks";
    EXPECT_GE(during - before, 8 * 1024) << before << " KiB before, " << during << " KiB after";
#endif
}
