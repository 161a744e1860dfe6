/*
 * Checks the command-line layer in two ways. The earlier tests call VelaCLI functions inside the
 * test process and look at their answers or at the memory figures Linux gives under /proc; the
 * last two start the built tool through a shell and examine what it prints. Those two share one
 * table of control characters but ask opposite things of it: reports must show the characters
 * escaped, while catalog output must carry them through intact. The memory tests act on the whole
 * process, so they compare a reading taken before with one taken after instead of expecting fixed
 * sizes.
 */
#include "cli/CLI.h"
#include "core/po/POParser.h"
#include "core/po/POWriter.h"
#include "core/text/Unicode.h"
#include "tests/cli/CLITestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ZoneOverride.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace TestSupport;
namespace fs = std::filesystem;

TEST(CLITest, ReadsAtLeastAddsTheRegularFilesGivenToTheCommand) {
    TempDir dir;
    writeFile(dir / "three.po", std::string(3000, 'x'));
    writeFile(dir / "two.po", std::string(2000, 'x'));
    std::filesystem::create_directory(dir / "folder");
    // The link's own size is only the length of the path it holds, so the 3000-byte case for
    // link.po passes only when the size of its target is counted.
    ASSERT_EQ(::symlink((dir / "three.po").c_str(), (dir / "link.po").c_str()), 0);
    auto at = [&](const char *name) { return (dir / name).string(); };
    // The limit is inclusive and sizes are summed over the operands: 3000 + 2000 reaches 5000 but
    // not 5001, and an option such as --force adds nothing. For --audit and --extract the limit is
    // 2^40 bytes, far beyond what the folder holds, so a true answer there comes from the command
    // and not from file sizes. An empty argument list gives false even for a limit of 0.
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
        // The arguments are joined only to name the failing case in the message below.
        for (const auto &a : c.arguments)
            shown += " " + a;
        EXPECT_EQ(VelaCLI::readsAtLeast(c.arguments, c.bytes), c.expected) << shown << " / " << c.bytes;
    }
}

TEST(CLITest, ReadsAtLeastFindsAFileNamedFromTheHomeFolder) {
    TempDir home;
    writeFile(home / "c.po", std::string(100, 'x'));
    // No shell sees the argument, so the function has to expand the tilde from HOME itself. The
    // limit equals the size of the file, so a file that was not found, counting as nothing, would
    // fail the check.
    EnvironmentOverride homeFolder("HOME", home.path().c_str());
    EXPECT_TRUE(VelaCLI::readsAtLeast({"--stats", "~/c.po"}, 100));
}

namespace {

// Resident memory backed by files, which includes the mapped code of the program and its
// libraries, as the kernel reports it for this process.
std::int64_t residentFileKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("RssFile:"))
            return std::stoll(line.substr(8));
    // Reached when the file cannot be opened or has no such line; the caller's check for a
    // positive value turns that into a failure.
    return -1;
}

} // namespace

TEST(CLITest, GivingBackLibraryPagesLowersTheResidentSetAndEverythingStillRuns) {
    const std::string text =
        "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
        "#: a.c:1\nmsgid \"caf\u00e9\"\nmsgstr \"\u043a\u0430\u0432'\u044f\u0440\u043d\u044f\"\n";
    // This first round gives the text to compare with later, and also brings the parser's and
    // writer's code into memory before the reading is taken.
    const std::string before = VelaCore::POWriter::serialize(VelaCore::POParser::parse(text), {});
    const std::int64_t resident = residentFileKiB();
    ASSERT_GT(resident, 0);

    VelaCLI::releaseLibraryPages();

    // Read straight after the release, before the checks below touch the code again and bring
    // pages back.
    EXPECT_LT(residentFileKiB(), resident);
    // Code and read-only data of the program and its libraries come back from the file when touched.
    EXPECT_TRUE(VelaCore::Unicode::canonicalEquals("caf\u00e9", "cafe\u0301"));
    // The same round trip as before the release: the output must match to the byte, so neither
    // code nor constant tables may have changed.
    EXPECT_EQ(VelaCore::POWriter::serialize(VelaCore::POParser::parse(text), {}), before);
    EXPECT_EQ(VelaCLI::isCommandWord("--stats"), true);
}

namespace {

// Anonymous memory of this process that sits in transparent huge pages, summed over all its
// mappings, or -1 when the kernel offers no such figure.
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
    // The kernel lists every mode on one line and puts the active one in brackets, as in "always
    // [madvise] never". Only an unreadable file or an active "never" skips the test; with madvise
    // it still runs.
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(setting, modes);
    if (modes.empty() || modes.find("[never]") != std::string::npos)
        GTEST_SKIP() << "the system gives no transparent huge pages";
    // Must come before the worker starts, as the test is about blocks that a thread allocates
    // after this call.
    VelaCLI::prepareHeaps();
    // Huge pages the process already has are subtracted below. If the figure is missing, both
    // readings are -1, the difference is 0 and the test fails instead of passing unnoticed.
    const std::int64_t before = hugePagesKiB();
    std::int64_t first = before, during = before;
    // A parse: many small blocks made and written by a worker thread, the first of them in a huge page too.
    std::thread([&] {
        // Keeps every block alive until the thread ends, so that both readings see the memory
        // still in use.
        std::vector<std::vector<char>> blocks;
        for (int i = 0; i < 1000; ++i)
            blocks.emplace_back(1000, 'x');
        // Only about 1 MB has been requested by now, less than one 2 MiB huge page, so the growth
        // expected below means that the first blocks already lie in such a page.
        first = hugePagesKiB();
        for (int i = 0; i < 24000; ++i)
            blocks.emplace_back(1000, 'x');
        // Has to be read inside the thread: the blocks are freed when the lambda returns. By now
        // 25,000 blocks of 1000 bytes hold some 24 MiB, of which the check below asks for 8 MiB in
        // huge pages.
        during = hugePagesKiB();
    }).join();
    EXPECT_GE(first - before, 2 * 1024)
        << before << " KiB before, " << first << " KiB after the first blocks";
    EXPECT_GE(during - before, 8 * 1024) << before << " KiB before, " << during << " KiB after";
#endif
}

namespace {

struct Control {
    const char *name;
    // The bytes as they go into file names and catalogs, in UTF-8; a C1 control takes two, so
    // U+009B is c2 9b.
    std::string raw;
    // The form expected in reports: one \x escape with two lower-case digits for each byte, not
    // for each character.
    std::string shown;
};

const std::vector<Control> &controls() {
    static const std::vector<Control> all = {
        {"ESC", "\x1b", "\\x1b"},
        {"BEL", "\x07", "\\x07"},
        {"CR", "\r", "\\x0d"},
        {"BS", "\x08", "\\x08"},
        {"DEL", "\x7f", "\\x7f"},
        {"CSI (C1)", "\xc2\x9b", "\\xc2\\x9b"},
        {"NEL (C1)", "\xc2\x85", "\\xc2\\x85"},
    };
    return all;
}

// The first control character of `text` other than the line feeds and tabs, or a byte that is not UTF-8;
// empty when there is none.
std::string firstRawControl(const std::string &text) {
    // Checked first, so that a stray byte such as a lone 9b is reported as a failure of its own
    // and only valid text is walked below.
    if (!VelaCore::Unicode::isValidUTF8(text))
        return "bytes that are not UTF-8";
    std::string found;
    VelaCore::Unicode::forEachScalar(text, [&](char32_t c, std::size_t offset, std::size_t length) {
        // Once something is found the later characters are passed over, so the first one is kept.
        // The upper range, 7F to 9F, takes in DEL and all the C1 controls.
        if (found.empty() && ((c < 0x20 && c != U'\n' && c != U'\t') || (c >= 0x7F && c <= 0x9F)))
            found = "U+" + std::to_string(static_cast<unsigned>(c)) + " at byte " + std::to_string(offset) +
                    " (" + std::to_string(length) + " bytes)";
    });
    return found;
}

// Ends right after the header's msgstr line. A quoted string appended directly therefore continues
// the header, which is how the search path is added below, while a new entry starts with a line
// feed to leave a blank line.
const std::string utf8Header = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";

} // namespace

// File names, catalog text and system messages reach a terminal or a CI log through the reports and
// diagnostics: the control characters in them must arrive escaped, never raw.
TEST(CLITest, DiagnosticsShowControlCharactersEscaped) {
    using Texts = std::vector<std::string>;
    // Operands of a command, one per control character: "<prefix><i><control><suffix>".
    auto operands = [](const Texts &cs, const std::string &prefix, const std::string &suffix) {
        Texts names;
        // The index keeps the names apart and the control character sits inside the name: with
        // prefix "n" and suffix ".po", BEL as the second item gives n1, the BEL byte, then .po.
        for (std::size_t i = 0; i < cs.size(); ++i)
            names.push_back(prefix + std::to_string(i) + cs[i] + suffix);
        return names;
    };
    auto quoted = [](const Texts &names) {
        std::string out;
        for (const auto &name : names)
            out += " " + shellQuote(name);
        return out;
    };
    // Commands that take one catalog run once per control character, their outputs joined.
    auto eachAlone = [](const Texts &cs, const std::function<CommandResult(const std::string &c)> &run) {
        // Only the two output streams are gathered; the exit statuses of the single runs are
        // dropped, and the checks below do not look at a status.
        CommandResult all;
        for (const auto &c : cs) {
            const CommandResult r = run(c);
            all.out += r.out;
            all.err += r.err;
        }
        return all;
    };
    struct Command {
        const char *name;
        bool namesTheFile; // the control characters are in file names the output names
        // Gets an empty folder and the raw characters, writes the input it needs there and returns
        // what the tool printed.
        std::function<CommandResult(const fs::path &dir, const Texts &cs)> run;
    };
    const std::vector<Command> commands = {
        {"--stats of files that do not parse", false,
         [&](const fs::path &dir, const Texts &cs) {
             Texts plain;
             for (std::size_t i = 0; i < cs.size(); ++i) {
                 // The names are plain here, so a control character in the output can only come
                 // from the contents. After ESC, "[31m" would switch a terminal to red and
                 // "]0;title" closed by BEL would set its title.
                 plain.push_back("bad" + std::to_string(i) + ".po");
                 writeFile(dir / plain.back(), cs[i] + "[31mRED" + cs[i] + "]0;title\x07 x\nmsgid \"\"\n");
             }
             return CLITest::quillmarch("--stats" + quoted(plain), dir.string());
         }},
        {"--stats naming the files", true,
         [&](const fs::path &dir, const Texts &cs) {
             const Texts names = operands(cs, "n", ".po");
             for (const auto &name : names)
                 writeFile(dir / name, CLITest::soundCatalog());
             return CLITest::quillmarch("--stats" + quoted(names), dir.string());
         }},
        {"--lint quoting msgids", false,
         [&](const fs::path &dir, const Texts &cs) {
             std::string po = utf8Header;
             // Each msgid has a %s that its translation "x" lacks, and the entry is flagged
             // c-format, which gives the lint a reason to quote the msgid.
             for (const auto &msgid : operands(cs, "a", "b %s"))
                 po += "\n#, c-format\nmsgid \"" + msgid + "\"\nmsgstr \"x\"\n";
             writeFile(dir / "l.po", po);
             return CLITest::quillmarch("--lint l.po", dir.string());
         }},
        {"--compile refusing templates", true,
         [&](const fs::path &dir, const Texts &cs) {
             // No file is created, so the names in the messages come from the arguments alone.
             return CLITest::quillmarch("--compile" + quoted(operands(cs, "t", ".pot")), dir.string());
         }},
        {"--rewrite of files that do not parse", true,
         [&](const fs::path &dir, const Texts &cs) {
             const Texts names = operands(cs, "r", ".po");
             for (std::size_t i = 0; i < cs.size(); ++i)
                 writeFile(dir / names[i], cs[i] + "garbage\n");
             return CLITest::quillmarch("--rewrite" + quoted(names), dir.string());
         }},
        {"--audit listing files that do not parse", true,
         [&](const fs::path &dir, const Texts &cs) {
             fs::create_directories(dir / "d");
             const Texts names = operands(cs, "a", ".po");
             for (std::size_t i = 0; i < cs.size(); ++i)
                 writeFile(dir / "d" / names[i], cs[i] + "garbage\n");
             // Only the folder is given, so the names reach the report from the directory listing
             // and not from the command line.
             return CLITest::quillmarch("--audit d", dir.string());
         }},
        {"--extract naming a missing source path", false,
         [&](const fs::path &dir, const Texts &cs) {
             return eachAlone(cs, [&](const std::string &c) {
                 // Rewritten for each character: the path is part of the header, which the
                 // appended string continues.
                 writeFile(dir / "x.po", utf8Header + "\"X-Quillmarch-SearchPath-0: s" + c + "\\n\"\n");
                 return CLITest::quillmarch("--extract x.po", dir.string());
             });
         }},
        {"--merge naming a missing translation", true,
         [&](const fs::path &dir, const Texts &cs) {
             writeFile(dir / "t.pot", CLITest::soundCatalog());
             return eachAlone(cs, [&](const std::string &c) {
                 return CLITest::quillmarch("--merge t.pot " + shellQuote("u" + c + ".po"), dir.string());
             });
         }},
    };
    // A copy, because the invalid byte added next must stay out of the shared table: the catalog
    // output test expects each character there to come back unchanged from a UTF-8 catalog.
    std::vector<Control> cases = controls();
    cases.push_back({"a byte that is not UTF-8", "\x9b", "\\x9b"});
    Texts raw;
    for (const Control &control : cases)
        raw.push_back(control.raw);
    for (const Command &command : commands) {
        TempDir dir;
        Texts cs = raw;
        if (command.namesTheFile)
            cs.push_back("\n"); // a line feed in a name must not start a line of its own
        const CommandResult r = command.run(dir.path(), cs);
        SCOPED_TRACE(std::string(command.name) + "\nout: " + r.out + "\nerr: " + r.err);
        // A line feed or a tab passes this check, since reports contain them legitimately; that is
        // why an LF in a name gets its own check for \x0a further down.
        EXPECT_EQ(firstRawControl(r.out), "");
        EXPECT_EQ(firstRawControl(r.err), "");
        // Empty output would satisfy both checks above without proving anything.
        EXPECT_NE(r.out.size() + r.err.size(), 0u);
        if (command.namesTheFile) {
            // Both streams are searched together, as a name may appear in either. The check is
            // kept to commands that name the files; for the others, silence about a character is
            // accepted.
            for (const Control &control : cases)
                EXPECT_NE((r.out + r.err).find(control.shown), std::string::npos) << control.name;
            EXPECT_NE((r.out + r.err).find("\\x0a"), std::string::npos) << "LF";
        }
    }
}

// What the tool writes as its product is catalog text, not a report: the control characters in it stay as
// the writer writes them, on standard output as in a file.
TEST(CLITest, CatalogOutputKeepsControlCharacters) {
    for (const Control &control : controls()) {
        SCOPED_TRACE(control.name);
        TempDir dir;
        const std::string msgid = "a" + control.raw + "b";
        // The writer's own escapes for the C0 controls, raw text for the others.
        std::string quoted;
        // Only the carriage return is spelled as an escape in the input; all other bytes,
        // including both bytes of a C1 control, are copied as they are.
        for (char ch : msgid)
            quoted += ch == '\r' ? std::string("\\r") : std::string(1, ch);
        writeFile(dir / "t.pot", utf8Header + "\nmsgid \"" + quoted + "\"\nmsgstr \"\"\n");
        writeFile(dir / "u.po", utf8Header + "\nmsgid \"" + quoted + "\"\nmsgstr \"" + quoted + "\"\n");

        const CommandResult merged = CLITest::quillmarch("--merge t.pot u.po", dir.path().string());
        ASSERT_EQ(merged.status, 0) << merged.err;
        // With a third operand the result goes to a file, which must hold the same bytes as
        // standard output did.
        ASSERT_EQ(CLITest::quillmarch("--merge t.pot u.po out.po", dir.path().string()).status, 0);
        EXPECT_EQ(merged.out, readFile(dir / "out.po"));
        const auto catalog = VelaCore::POParser::parse(std::string_view(merged.out));
        // The header is entry 0, so the message under test is entry 1.
        ASSERT_EQ(catalog.entries.size(), 2u);
        EXPECT_EQ(catalog.entries[1].msgid, msgid);
        EXPECT_EQ(catalog.entries[1].translations, std::vector<std::string>{msgid});

        if (control.raw == "\r") // the source lexer reads a carriage return as a line break
            continue;
        fs::create_directories(dir / "src");
        writeFile(dir / "src/a.php", "<?php __('" + msgid + "');\n");
        writeFile(dir / "x.po", utf8Header + "\"X-Quillmarch-SearchPath-0: src\\n\"\n");
        const CommandResult extracted = CLITest::quillmarch("--extract x.po", dir.path().string());
        ASSERT_EQ(extracted.status, 0) << extracted.err;
        const auto templ = VelaCore::POParser::parse(std::string_view(extracted.out));
        ASSERT_EQ(templ.entries.size(), 2u) << extracted.out;
        EXPECT_EQ(templ.entries[1].msgid, msgid);
        // The only two-byte characters in the table are the C1 controls. Reading the text back
        // would accept an escaped form as well, so the raw bytes are looked for in the output
        // itself.
        if (control.raw.size() == 2) { // C1 controls have no escape of their own in a PO string
            EXPECT_NE(extracted.out.find(msgid), std::string::npos);
        }
    }
}
