#pragma once

// The command-line tool: one command over catalog files, then exit with status 0 or 1.

#include "core/io/SafeFileWriter.h"
#include "core/model/POCatalog.h"
#include "core/po/POParser.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace VelaCLI {

// The ten command words.
bool isCommandWord(std::string_view argument);

// Whether the command starting `arguments` works through at least `bytes` of input: the files it is given,
// together. --help, -h and --version read nothing; --audit and --extract find their input later (folders,
// source trees) and count as large. Operands that name no regular file count as empty.
bool readsAtLeast(const std::vector<std::string> &arguments, std::uintmax_t bytes);
// Gives back the resident pages of the loaded libraries' read-only parts: most were read only while the
// loader relocated the window's libraries, which a batch command never uses. Pages still needed come back
// from the system's file cache when touched.
void releaseLibraryPages();
// Sets the C library's heaps up for a command with a large input: no more of them than cores, grown in large
// steps, in huge pages. Call before any other thread starts.
void prepareHeaps();

// Runs the command named by arguments[0] on the rest and ends the process.
[[noreturn]] void runCLI(const std::vector<std::string> &arguments);
// The same, returning the exit status instead of ending the process.
int runCommand(const std::vector<std::string> &arguments);

// Ends the process with the no-file message when `files` is empty.
void requireFiles(const std::vector<std::string> &files);

// Writes `message` and a line feed to standard error and ends the process with status 1.
[[noreturn]] void cliError(std::string_view message);
void cliPrintUsage();

// Every report and diagnostic goes out through these, as shown text (below). Standard output: the text and
// a line feed. Standard error: the text and a line feed in one write; several lines together in one write.
void printLine(std::string_view text);
void printError(std::string_view text);
void printErrorLines(const std::vector<std::string> &lines);
// `text` made safe for a terminal or a log: control characters but the tab, and bytes that are not UTF-8,
// as "\x" and two hex digits per byte. Catalog text that is the command's product is written as it is.
std::string shownText(std::string_view text);

// A file operand: the argument as typed (for messages) and the location it names (for I/O).
struct CLIPath {
    std::string argument;
    std::filesystem::path location;

    explicit CLIPath(std::string_view argument);
    // The last path component of the location.
    std::string fileName() const;
    // The text after the last dot of the last component, as written; empty when there is none.
    std::string extension() const;
    std::string lowercasedExtension() const;
    // The last component without its extension.
    std::string stem() const;
};

// Expands a leading "~" or "~user" the way a shell does.
std::string expandTilde(std::string_view path);

// A file named .mo may hold PO text; one whose first bytes are neither MO nor text is refused before it is
// read, since reading it through would only tell the same. Throws MOReadError.
void refuseBinaryMO(const CLIPath &file);

// The PO text of a catalog file, with the file's stem as domain hint. A file named as MO whose content does
// not parse is reported as a bad MO file. Throws VelaCore::Error.
// `release` (optional) is told of parts of `data` the parse will not read again.
VelaCore::POCatalog parsePOFile(std::span<const std::uint8_t> data, const CLIPath &file,
                                const VelaCore::POParser::ReleaseInput &release = {},
                                VelaCore::POParser::Notes notes = VelaCore::POParser::Notes::keep);

// Reads one catalog file; on failure it has already written its message to standard error (or to `failure`
// when that is given). A command that never writes the catalog back drops the notes it does not use.
// `stamp` (optional) gets the file's stamp as it was read.
std::optional<VelaCore::POCatalog>
tryLoadCatalog(std::string_view path, bool allowCompiled,
               VelaCore::POParser::Notes notes = VelaCore::POParser::Notes::keep,
               std::string *failure = nullptr, VelaCore::SafeFileWriter::Stamp *stamp = nullptr);
void reportWarnings(const VelaCore::POCatalog &catalog, std::string_view path);
void reportWarnings(std::span<const VelaCore::ParseWarning> warnings, std::string_view path);
// Freeing the many small blocks of a large catalog takes a noticeable part of a batch command: a command
// hands over the catalog it is done with, and the last one handed over is left for the exit to reclaim.
void keepUntilExit(VelaCore::POCatalog &&catalog);

// A whole file in memory. A large one is mapped, so that what a parse has read can be given back to the
// system while the catalog is built.
struct MappedRange;
class FileBytes {
public:
    // Throws VelaCore::Error with the system's description on failure.
    explicit FileBytes(const std::filesystem::path &location);
    ~FileBytes();
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    // Gives back the whole pages within [begin, end); their bytes must not be read afterwards. Thread-safe.
    void release(std::size_t begin, std::size_t end);
    // The file was shortened while mapped: the bytes past its new end read as zeros and are not its own.
    bool cutShort() const;
    // The file's stamp, taken before its bytes were read.
    const VelaCore::SafeFileWriter::Stamp &stamp() const { return stamp_; }

private:
    std::vector<std::uint8_t> small_;
    std::uint8_t *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
    MappedRange *range_ = nullptr;
    VelaCore::SafeFileWriter::Stamp stamp_;
};

// The regular file at `location` open for a look before it is read, or -1 when it can't be: the read then
// says why.
int openToLookAt(const std::filesystem::path &location);

// Whether the open file is a catalog worth reading piece by piece rather than whole: a regular file of at
// least 4 MiB that does not hold MO content.
bool readsInPieces(int fd);

// Hands the text of such a catalog file, mapped, to work(text, release) for a command that reads it in
// chunks instead of parsing it whole. False when the file is not such a catalog, cannot be read, was cut
// short meanwhile, or work returned false: then the whole read does the work and says what went wrong.
bool readInPieces(
    const CLIPath &file,
    const std::function<bool(std::string_view text, const VelaCore::POParser::ReleaseInput &release)> &work);

// Commands; each returns the exit status. The operands come without the "--" that ends the options; an
// option of --rewrite counts only before `optionsEnd`.
int commandCompile(const std::vector<std::string> &operands);
int commandRewrite(const std::vector<std::string> &operands, std::size_t optionsEnd);
int commandStats(const std::vector<std::string> &operands);
int commandLint(const std::vector<std::string> &operands);
int commandAudit(const std::vector<std::string> &operands);
int commandExtract(const std::vector<std::string> &operands);
int commandMerge(const std::vector<std::string> &operands);

} // namespace VelaCLI
