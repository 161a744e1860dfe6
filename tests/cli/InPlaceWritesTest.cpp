// A command that writes a file it has read (--rewrite, --merge into its translation) while another program
// appends to that file: the appends are never replaced. The command gives way, names the file and fails.

#include "tests/cli/CLITestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

// Appends an entry to argv[1] every 2 ms from before the command (argv[3:]) starts until after it ends, then
// writes how many it appended to argv[2]. Passes the command's output and exit status on.
constexpr const char *whileAppending = R"(
import subprocess, sys, threading, time
path, count = sys.argv[1], sys.argv[2]
stop = threading.Event()
appended = 0
def append():
    global appended
    while not stop.is_set():
        with open(path, "a") as f:
            f.write('\nmsgid "appended %d"\nmsgstr ""\n' % appended)
        appended += 1
        time.sleep(0.002)
appender = threading.Thread(target=append, daemon=True)
appender.start()
while appended < 5:
    time.sleep(0.001)
r = subprocess.run(sys.argv[3:], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
time.sleep(0.05)
stop.set()
appender.join()
open(count, "w").write(str(appended))
sys.stdout.buffer.write(r.stdout)
sys.stderr.buffer.write(r.stderr)
sys.exit(r.returncode)
)";

std::string appendedEntries(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "\nmsgid \"appended " + std::to_string(i) + "\"\nmsgstr \"\"\n";
    return text;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A catalog of `entries` entries, and its template.
std::string catalogOf(int entries, bool translated) {
    std::string text = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    for (int i = 0; i < entries; ++i)
        text += "\n#: src/file" + std::to_string(i % 97) + ".c:" + std::to_string(i) + "\nmsgid \"Message " +
                std::to_string(i) + " with some words in it\"\nmsgstr \"" +
                (translated ? "Повідомлення " + std::to_string(i) + " з кількома словами" : "") + "\"\n";
    return text;
}

} // namespace

TEST(InPlaceWritesTest, AFileAppendedToWhileItIsWrittenKeepsEveryAppend) {
    if (!hasCommand("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // The small sizes are read into memory, the large ones (4 MiB and more) mapped; a large template is
    // merged piece by piece.
    const struct {
        const char *arguments;
        int entries;
    } cases[] = {
        {"--rewrite x.po", 4000},
        {"--rewrite x.po", 60000},
        {"--merge t.pot x.po x.po", 4000},
        {"--merge t.pot x.po x.po", 60000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.arguments) + ", entries: " + std::to_string(c.entries));
        TempDir dir;
        const std::string original = catalogOf(c.entries, true);
        writeFile(dir / "x.po", original);
        writeFile(dir / "t.pot", catalogOf(c.entries + 10, false));
        const auto r =
            run("cd " + shellQuote(dir.path().string()) + " && " + python3() + " -c " +
                shellQuote(whileAppending) + " x.po count env " + quillmarchCommand() + " " + c.arguments);
        const int appended = std::stoi(readFile(dir / "count"));
        // Compared whole, but said as a count: the texts are megabytes long.
        const std::string now = readFile(dir / "x.po");
        EXPECT_TRUE(now == original + appendedEntries(appended))
            << "of " << appended << " appended entries the file holds "
            << occurrences(now, "msgid \"appended ") << "\n"
            << r.err;
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(
            r.err.find("x.po: Файл «x.po» змінила інша програма під час запису, тому його не замінено.\n"),
            std::string::npos)
            << r.err;
        std::size_t leftovers = 0;
        for (const auto &entry : fs::directory_iterator(dir.path()))
            leftovers += entry.path().filename().string().starts_with(".quillmarch-");
        EXPECT_EQ(leftovers, 0u);
    }
}
