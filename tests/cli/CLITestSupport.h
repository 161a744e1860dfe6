#pragma once

#include "tests/support/TestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace CLITest {

// Runs a command, ends it after a deadline, and writes its largest resident size in kilobytes to a file.
// Forked from this small interpreter rather than from the test, whose own size a child shares until it
// starts the command and which the system would count as the child's.
inline constexpr const char *boundedRun = R"(
import os, signal, sys, time
pid = os.fork()
if pid == 0:
    os.execvp(sys.argv[3], sys.argv[3:])
deadline = time.monotonic() + float(sys.argv[2])
while True:
    done, status, usage = os.wait4(pid, os.WNOHANG)
    if done:
        break
    if time.monotonic() > deadline:
        os.kill(pid, signal.SIGKILL)
    time.sleep(0.01)
open(sys.argv[1], "w").write(str(usage.ru_maxrss))
sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 124)
)";

struct BoundedResult {
    TestSupport::CommandResult result;
    long peakKilobytes = 0;
};

// The command run in `dir`: killed (status 124) when it takes longer than `seconds`.
inline BoundedResult runBounded(const std::string &arguments, const std::filesystem::path &dir,
                                double seconds = 5) {
    using namespace TestSupport;
    const std::filesystem::path peak = dir / "peak";
    BoundedResult r;
    r.result = run("cd " + shellQuote(dir.string()) + " && " + python3() + " -c " + shellQuote(boundedRun) +
                   " " + shellQuote(peak.string()) + " " + std::to_string(seconds) + " env " +
                   quillmarchCommand() + " " + arguments);
    r.peakKilobytes = std::stol(readFile(peak));
    std::filesystem::remove(peak);
    return r;
}

// Runs the built tool with `arguments` (already quoted) from `cwd`, with an optional HOME.
inline TestSupport::CommandResult quillmarch(const std::string &arguments, const std::string &cwd = {},
                                             const std::string &home = {}) {
    using TestSupport::shellQuote;
    std::string command = cwd.empty() ? "" : "cd " + shellQuote(cwd) + " && ";
    if (!home.empty())
        command += "HOME=" + shellQuote(home) + " ";
    command += TestSupport::quillmarchCommand() + " " + arguments;
    return TestSupport::run(command);
}

// The lines of a command's output, without their line feeds.
inline std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A small sound UTF-8 catalog with translated, fuzzy, untranslated, plural and obsolete entries.
inline const char *soundCatalog() {
    return "msgid \"\"\n"
           "msgstr \"\"\n"
           "\"Project-Id-Version: demo 1.0\\n\"\n"
           "\"Language: uk\\n\"\n"
           "\"MIME-Version: 1.0\\n\"\n"
           "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
           "\"Content-Transfer-Encoding: 8bit\\n\"\n"
           "\"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
           "(n%100<10 || n%100>=20) ? 1 : 2);\\n\"\n"
           "\n"
           "#: src/main.c:10\n"
           "#, c-format\n"
           "msgid \"Open %s\"\n"
           "msgstr \"Відкрити %s\"\n"
           "\n"
           "#, fuzzy\n"
           "msgid \"Close\"\n"
           "msgstr \"Закрити\"\n"
           "\n"
           "msgid \"Save\"\n"
           "msgstr \"\"\n"
           "\n"
           "msgctxt \"menu\"\n"
           "msgid \"File\"\n"
           "msgstr \"Файл\"\n"
           "\n"
           "msgid \"%d file\"\n"
           "msgid_plural \"%d files\"\n"
           "msgstr[0] \"%d файл\"\n"
           "msgstr[1] \"%d файли\"\n"
           "msgstr[2] \"%d файлів\"\n"
           "\n"
           "#~ msgid \"Old\"\n"
           "#~ msgstr \"Старе\"\n";
}

} // namespace CLITest
