#pragma once

// Helpers shared by the test suites: temporary folders, files, and running the oracles on the machine.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

// A fresh folder under the system temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path &path);
void writeFile(const std::filesystem::path &path, std::string_view bytes);
// A socket file at `path` with no one listening: it exists, but opening it fails with ENXIO.
void makeSocket(const std::filesystem::path &path);
// The text with every line feed preceded by a carriage return.
std::string withCRLF(std::string_view text);

// Single-quotes an argument for /bin/sh.
std::string shellQuote(std::string_view arg);

struct CommandResult {
    int status = -1; // exit status, or -1 when the command could not run or was killed
    std::string out;
    std::string err;
};
// Runs `command` through /bin/sh with `input` on standard input; quote every argument with shellQuote.
CommandResult run(const std::string &command, std::string_view input = {});

// Runs the current test again in a child process of this test binary: `launcher` is the shell words before
// the binary (variables the child recognises itself by, a wrapper such as "dbus-run-session -- "). Standard
// error is joined to standard output. The caller checks the result with expectChildPassed.
CommandResult rerunCurrentTest(const std::string &launcher);
// The child exited 0 and passed its one test.
void expectChildPassed(const CommandResult &child);

// True when `name` is found on PATH.
bool hasCommand(std::string_view name);

// The command that runs Python 3: the system interpreter when present (a version-manager shim on PATH can
// take seconds to start), else "python3" from PATH. Check hasCommand("python3") or the path first.
std::string python3();

// The MO files under /usr/share/locale, sorted by path; empty when there are none.
const std::vector<std::filesystem::path> &systemMOFiles();

// About `share` (0 to 1) of the system MO files: a file is in when a stable hash of its path under
// /usr/share/locale falls below that share of the hash range, so installing packages only adds candidates
// and never reshuffles the rest, and a smaller share picks a subset of a larger one. QUILLMARCH_CORPUS_SCALE
// multiplies every share (to check at other sizes); QUILLMARCH_FULL_CORPUS=1 takes every file.
std::vector<std::filesystem::path> systemMOSample(double share);

// Decompiles `mo` into `po` with msgunfmt, converted to UTF-8 when `toUTF8`. A file left at `po` from an
// earlier call is removed first, and a catalog that holds only its header is written too (msgunfmt and
// msgconv write nothing for it unless forced).
CommandResult decompile(const std::filesystem::path &mo, const std::filesystem::path &po,
                        bool toUTF8 = false);

// The MO file GNU msgfmt makes of the PO text `po` (written under `scratch` and removed after); none when
// msgfmt is missing or refuses the text.
std::optional<std::string> msgfmtBytes(std::string_view po, const std::filesystem::path &scratch);

// The built quillmarch executable and the source folder.
std::filesystem::path quillmarchBinary();
// Shell words that run the built tool with its texts in `language` ("uk": the keys), whatever language the
// user's environment or stored settings choose.
std::string quillmarchCommand(std::string_view language = "uk");
std::filesystem::path sourceDir();
// Where tests leave screenshots and other files for people to look at (build/<tree>/artifacts).
std::filesystem::path artifactsDir();

} // namespace TestSupport
