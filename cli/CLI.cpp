/*
 * Provides the command line's shared ground: dispatching a command word to its handler, printing
 * text to a terminal, resolving paths and loading catalogs. Arguments enter through runCLI, which
 * exits with the status runCommand returns. Handlers load files through tryLoadCatalog or
 * readInPieces; both rest on FileBytes, which maps large files and reads small ones into memory.
 * Mapped files share a fixed table of address ranges with a SIGBUS handler, so a reader has to ask
 * cutShort after using the bytes and before trusting the result.
 */
#include "cli/CLI.h"

#include "app/facts/AppInfo.h"
#include "core/io/HomeFolder.h"
#include "core/io/POTextEncoding.h"
#include "core/io/RegularFile.h"
#include "core/mo/MOReader.h"
#include "core/po/POParser.h"
#include "core/text/Error.h"
#include "core/text/Localization.h"
#include "core/text/Unicode.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace VelaCLI {

using namespace VelaCore;

namespace {

// write may take fewer bytes than offered, so the rest is offered again. An interrupted call is
// retried; on another error the remaining bytes are given up without a report, as this is itself
// the channel for reporting errors.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

// Holds the same words that runCommand dispatches on, so a command added there has to be added
// here as well.
bool isCommandWord(std::string_view argument) {
    static const char *const words[] = {"--help",  "-h",     "--version", "--compile", "--rewrite",
                                        "--stats", "--lint", "--audit",   "--extract", "--merge"};
    for (const char *w : words)
        if (Unicode::canonicalEquals(argument, w))
            return true;
    return false;
}

// Estimates from file sizes whether a command will read at least this many bytes, without opening
// anything. Operands that are not regular files, such as options or missing paths, add nothing.
bool readsAtLeast(const std::vector<std::string> &arguments, std::uintmax_t bytes) {
    if (arguments.empty())
        return false;
    auto is = [&](const char *word) { return Unicode::canonicalEquals(arguments.front(), word); };
    if (is("--help") || is("-h") || is("--version"))
        return false;
    // The operands of these two do not tell how much will be read, since they can lead to whole
    // folders of files, so the answer is yes without measuring.
    if (is("--audit") || is("--extract"))
        return true;
    std::uintmax_t total = 0;
    // Stops as soon as the threshold is reached: for 10 MB, files of 6 MB and 5 MB settle it, and
    // a third is not looked at.
    for (std::size_t i = 1; i < arguments.size() && total < bytes; ++i) {
        struct stat st {};
        if (::stat(CLIPath(arguments[i]).location.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            total += static_cast<std::uintmax_t>(st.st_size);
    }
    return total >= bytes;
}

namespace {

// The high half of the byte gives the first digit and the low half the second, so the escape
// character 0x1B becomes "\x1b".
void appendEscaped(std::string &out, unsigned char byte) {
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
}

// Whether `text` can go out as it is: printable ASCII and tabs only.
bool isPlainASCII(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte >= 0x7F)
            return false;
    }
    return true;
}

// Appends `text` as shown to a terminal or a log. File names, catalog text and system messages may hold
// control characters that would recolour, retitle or clear the terminal: C0 controls but the tab, DEL, the
// C1 controls and bytes that are not UTF-8 (which an 8-bit terminal takes as C1) become "\x" and two hex
// digits per byte.
void appendShown(std::string &out, std::string_view text) {
    if (isPlainASCII(text)) {
        out.append(text);
        return;
    }
    out.reserve(out.size() + text.size());
    Unicode::forEachScalar(text, [&](char32_t scalar, std::size_t offset, std::size_t length) {
        // A replacement character truly present in the text takes three bytes in UTF-8, so a
        // length of one marks a byte that could not be decoded.
        const bool invalidByte = scalar == U'\uFFFD' && length == 1;
        const bool control = (scalar < 0x20 && scalar != U'\t') || (scalar >= 0x7F && scalar <= 0x9F);
        // A control character of several bytes is escaped byte by byte: U+0085 is stored as C2 85
        // and comes out as "\xc2\x85".
        if (invalidByte || control)
            for (std::size_t i = offset; i < offset + length; ++i)
                appendEscaped(out, static_cast<unsigned char>(text[i]));
        else
            out.append(text.substr(offset, length));
    });
}

// Gathers the lines into one buffer, so they normally leave in a single write. Breaks inside a
// line are escaped as "\x0a", which means text from a file cannot fake an extra line of output.
void writeErrorLines(std::span<const std::string_view> lines) {
    std::string out;
    for (std::string_view line : lines) {
        appendShown(out, line);
        out.push_back('\n');
    }
    std::fflush(stdout); // keep the order of the two channels when they share a terminal
    writeAll(STDERR_FILENO, out);
}

} // namespace

std::string shownText(std::string_view text) {
    std::string out;
    appendShown(out, text);
    return out;
}

// Output is buffered by stdio, unlike error lines, which are written directly. A line break within
// the text is shown as "\x0a", so text of several lines has to be split by the caller.
void printLine(std::string_view text) {
    if (isPlainASCII(text)) {
        std::fwrite(text.data(), 1, text.size(), stdout);
    } else {
        const std::string shown = shownText(text);
        std::fwrite(shown.data(), 1, shown.size(), stdout);
    }
    std::fputc('\n', stdout);
}

void printError(std::string_view text) {
    writeErrorLines(std::span(&text, 1));
}

void printErrorLines(const std::vector<std::string> &lines) {
    // The views point into the caller's strings, which stay alive until the call returns.
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    writeErrorLines(views);
}

// Does not return, and callers rely on that by carrying on without a return statement. std::exit
// does not unwind the stack, so destructors of the callers' local objects do not run.
void cliError(std::string_view message) {
    printError(message);
    std::fflush(stdout);
    std::exit(1);
}

void requireFiles(const std::vector<std::string> &files) {
    if (files.empty())
        cliError(tr("Вкажіть хоча б один .po файл."));
}

void cliPrintUsage() {
    // Line by line: each line goes out as shown text, which has no line breaks of its own.
    const std::string usage =
        tr("Quillmarch %@\n\n"
           "Використання:\n"
           "  Quillmarch                         запустити застосунок\n"
           "  Quillmarch --compile FILE...       скомпілювати .po у .mo поруч із файлом\n"
           "  Quillmarch --stats FILE...         показати статистику каталогу\n"
           "  Quillmarch --rewrite [--force] FILE...\n"
           "                                     перезаписати PO у канонічному вигляді;\n"
           "                                     файл, прочитаний із втратами (замінені\n"
           "                                     байти, відкинуті форми чи записи),\n"
           "                                     перезаписується лише з --force\n"
           "  Quillmarch --lint FILE...          перевірити переклади та формат\n"
           "  Quillmarch --audit PATH...         просканувати теку з .po/.pot/.mo\n"
           "  Quillmarch --extract FILE.po       витягти рядки за налаштуваннями PO; POT — у stdout\n"
           "  Quillmarch --merge TEMPLATE PO [OUT]\n"
           "                                     злити переклад із .pot; без OUT — у stdout\n"
           "  Quillmarch --version               показати версію\n"
           "  Quillmarch --help                  ця довідка",
           VelaUI::AppInfo::displayVersion());
    for (std::size_t start = 0;;) {
        const std::size_t end = usage.find('\n', start);
        // When no break is left, the length passed is npos and the piece runs to the end. An empty
        // line gives an empty piece and still prints its line break.
        printLine(std::string_view(usage).substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

// Returns the exit status instead of exiting. Missing and unknown commands both print the usage
// with status 1, while an explicit request for help gives 0.
int runCommand(const std::vector<std::string> &arguments) {
    if (arguments.empty()) {
        cliPrintUsage();
        return 1;
    }
    const std::string &command = arguments.front();
    std::vector<std::string> operands(arguments.begin() + 1, arguments.end());
    // As in GNU tools, the first "--" ends the options: what follows is a file even when it looks like one.
    std::size_t optionsEnd = operands.size();
    // Only the first "--" is removed, and the index it had becomes the end of the options. For
    // "--force -- --force" the operands become two "--force" words with an end of 1, so the second
    // is a file name.
    if (const auto dashes = std::find(operands.begin(), operands.end(), "--"); dashes != operands.end()) {
        optionsEnd = static_cast<std::size_t>(dashes - operands.begin());
        operands.erase(dashes);
    }
    auto is = [&](const char *word) { return Unicode::canonicalEquals(command, word); };
    if (is("--help") || is("-h")) {
        cliPrintUsage();
        return 0;
    }
    if (is("--version")) {
        printLine("Quillmarch " + VelaUI::AppInfo::displayVersion());
        return 0;
    }
    if (is("--compile"))
        return commandCompile(operands);
    if (is("--rewrite"))
        return commandRewrite(operands, optionsEnd);
    if (is("--stats"))
        return commandStats(operands);
    if (is("--lint"))
        return commandLint(operands);
    if (is("--audit"))
        return commandAudit(operands);
    if (is("--extract"))
        return commandExtract(operands);
    if (is("--merge"))
        return commandMerge(operands);
    cliPrintUsage();
    return 1;
}

void runCLI(const std::vector<std::string> &arguments) {
    int status = runCommand(arguments);
    std::fflush(stdout);
    std::exit(status);
}

// Expands "~" and "~name" at the start of a path. For "~/a.po" the slash is at 1, the user is
// empty and the rest is "/a.po", so the own home folder is put in front. When the home folder
// cannot be found the path comes back unchanged.
std::string expandTilde(std::string_view path) {
    if (path.empty() || path.front() != '~')
        return std::string(path);
    std::size_t slash = path.find('/');
    std::string_view user =
        path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    std::string home;
    if (user.empty()) {
        if (const auto folder = homeFolder())
            home = folder->string();
    } else if (const passwd *pw = getpwnam(std::string(user).c_str())) {
        home = pw->pw_dir;
    }
    if (home.empty())
        return std::string(path);
    // The rest begins with its own slash, so slashes at the end of the home folder are cut to
    // avoid doubling them; a home of "/" is kept.
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home + std::string(rest);
}

// The argument stays as typed, for messages, while the location has its tilde expanded, for file
// access.
CLIPath::CLIPath(std::string_view arg) : argument(arg), location(expandTilde(arg)) {}

std::string CLIPath::fileName() const {
    // Slashes at the end are ignored, so "po/uk.po/" still gives "uk.po".
    std::string s = location.string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    std::size_t slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string CLIPath::extension() const {
    std::string name = fileName();
    // The last dot counts even at the start of the name: ".po" has the extension "po" and an empty
    // stem, where std::filesystem would see no extension.
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string CLIPath::lowercasedExtension() const {
    return Unicode::lowercased(extension());
}

std::string CLIPath::stem() const {
    std::string name = fileName();
    // Splits at the same dot as extension does, so "app.uk.po" gives "app.uk".
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// A large file is mapped from the system's file cache rather than copied into new memory, which on a large
// catalog costs more than the parse. Should another program shorten the file while it is mapped, reading past
// the new end would stop the process with SIGBUS: the handler puts a page of zeros there instead and marks
// the mapping, and the read is then reported as failed.
struct MappedRange {
    // A begin of 0 marks a free slot. The fields are atomic because the signal handler reads them
    // while other threads may be claiming or freeing slots.
    std::atomic<std::uintptr_t> begin{0}, end{0};
    std::atomic<bool> cutShort{false};
};

namespace {

// Eight files can be mapped at once; when the slots are taken, FileBytes falls back to reading
// into memory.
MappedRange mappedRanges[8];
struct sigaction earlierBusAction {};

void onBusError(int, siginfo_t *info, void *) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (MappedRange &range : mappedRanges) {
        if (at >= range.begin.load() && at < range.end.load()) {
            const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
            // Rounds the address down to its page, as a fixed mapping needs: with 4096-byte pages,
            // 10000 becomes 8192. Returning from the handler repeats the read, which now finds
            // zeros; the next missing page faults again and is replaced in the same way.
            void *start = reinterpret_cast<void *>(at / page * page);
            ::mmap(start, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            range.cutShort.store(true);
            return;
        }
    }
    // Not a mapped file of ours: the access is retried under the handling there was before.
    ::sigaction(SIGBUS, &earlierBusAction, nullptr);
}

bool handleBusErrors() {
    // The static makes the installation happen once, even with several threads asking, and
    // remembers the outcome. If it failed, no file is mapped.
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &earlierBusAction) == 0;
    }();
    return installed;
}

MappedRange *claimMappedRange(const void *data, std::size_t size) {
    for (MappedRange &range : mappedRanges) {
        // Reset for each slot, because a failed exchange overwrites it with the value it found
        // there.
        std::uintptr_t free = 0;
        if (range.begin.compare_exchange_strong(free, reinterpret_cast<std::uintptr_t>(data))) {
            // The end is stored last. Until then it is 0 and no address can fall inside the slot,
            // so the handler cannot set the flag before it has been cleared.
            range.cutShort.store(false);
            range.end.store(reinterpret_cast<std::uintptr_t>(data) + size);
            return &range;
        }
    }
    return nullptr;
}

} // namespace

FileBytes::FileBytes(const std::filesystem::path &location) {
    // Below this size the pages are not worth a mapping of their own.
    constexpr std::size_t mapFrom = std::size_t{4} << 20;
    struct stat st {};
    {
        // The size comes from the opened descriptor, so it belongs to the very file that gets
        // mapped, even if the path is replaced meanwhile. A mapping stays valid after its
        // descriptor is closed.
        const FileDescriptor fd(openRegularFile(location, st));
        if (static_cast<std::size_t>(st.st_size) >= mapFrom && handleBusErrors()) {
            const auto size = static_cast<std::size_t>(st.st_size);
            void *map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
            if (map != MAP_FAILED) {
                // Without a slot the handler would not recognize a fault in this mapping, so the
                // mapping is undone and the file is read instead.
                range_ = claimMappedRange(map, size);
                if (range_) {
                    stamp_ = SafeFileWriter::Stamp::of(st);
                    data_ = static_cast<std::uint8_t *>(map);
                    size_ = mapped_ = size;
                    return;
                }
                ::munmap(map, size);
            }
        }
    }
    // The file is opened anew here, so the stamp is taken from this read's own status and matches
    // the bytes held.
    RegularFileContents contents = readRegularFile(location);
    stamp_ = SafeFileWriter::Stamp::of(contents.status);
    small_ = std::move(contents.bytes);
    // Taken after the move, since the pointer must refer to the storage that the member now owns.
    data_ = small_.data();
    size_ = small_.size();
}

FileBytes::~FileBytes() {
    if (!mapped_)
        return;
    ::munmap(data_, mapped_);
    // The end is cleared first. Clearing begin frees the slot, and from then on another thread may
    // claim it and store an end that must not be overwritten.
    range_->end.store(0);
    range_->begin.store(0);
}

// Meaningful only after the bytes have been read, because the flag is set by the faulting read
// itself. Files held in memory have no range and answer false.
bool FileBytes::cutShort() const {
    return range_ && range_->cutShort.load();
}

void FileBytes::release(std::size_t begin, std::size_t end) {
    if (!mapped_ || end <= begin || end > size_)
        return;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds inward, so that pages shared with neighbouring bytes stay. With 4096-byte pages, 5000
    // to 20000 becomes 8192 to 16384, which drops two pages; a range without a whole page drops
    // nothing.
    std::size_t from = (begin + page - 1) / page * page, to = end / page * page;
    if (from < to)
        ::madvise(data_ + from, to - from, MADV_DONTNEED);
}

// Turns a failed open into -1, which leaves it to the later full read to report the error. The
// caller owns the descriptor.
int openToLookAt(const std::filesystem::path &location) {
    struct stat st {};
    try {
        return openRegularFile(location, st);
    } catch (const Error &) {
        return -1;
    }
}

bool readsInPieces(int fd) {
    // Below this size a streamed read would save little.
    constexpr off_t from = off_t{4} << 20;
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < from)
        return false;
    // Content that is no text at all fails the whole read at once: the pieces would read it through first.
    std::uint8_t head[4096] = {};
    // pread leaves the file position alone. A short read counts as a no, as do compiled catalogs,
    // which are not text to be parsed in pieces.
    return ::pread(fd, head, sizeof head, 0) == sizeof head && !MOReader::looksLikeMO(head) &&
           !POTextEncoding::isPlainlyBinary(head);
}

// Returns false when the file does not suit this way of reading, when the work itself gives up,
// and when reading fails. The last two can happen after the work has begun, so a caller has to
// discard what it gathered by then.
bool readInPieces(const CLIPath &file,
                  const std::function<bool(std::string_view, const POParser::ReleaseInput &)> &work) {
    {
        const FileDescriptor opened(openToLookAt(file.location));
        if (!readsInPieces(opened.get()))
            return false;
    }
    try {
        FileBytes contents(file.location);
        const std::span<const std::uint8_t> bytes = contents.bytes();
        const bool done = work(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()),
                               [&](std::size_t begin, std::size_t end) { contents.release(begin, end); });
        // Checked after the work, because a file shortened midway reads as zeros and the work may
        // have accepted them.
        return done && !contents.cutShort();
    } catch (const Error &) {
        return false;
    }
}

POCatalog parsePOFile(std::span<const std::uint8_t> data, const CLIPath &file,
                      const POParser::ReleaseInput &release, POParser::Notes notes) {
    try {
        return POParser::parse(data, file.stem(), release, notes);
    } catch (const Error &) {
        // A file named .mo that fails as text is reported as an invalid MO, rather than with a PO
        // error its user would not expect.
        if (file.lowercasedExtension() == "mo")
            throw MOReadError(MOReadError::Kind::invalidMagic);
        throw;
    }
}

void refuseBinaryMO(const CLIPath &file) {
    if (file.lowercasedExtension() != "mo")
        return;
    const FileDescriptor opened(openToLookAt(file.location));
    std::uint8_t head[4096];
    const ssize_t n = opened.get() < 0 ? -1 : ::pread(opened.get(), head, sizeof head, 0);
    // A failed open or read gives an empty span, and a file under 4096 bytes gives just what it
    // has. Text under a .mo name passes, to be parsed as PO by the caller.
    const std::span<const std::uint8_t> bytes(head, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (!MOReader::looksLikeMO(bytes) && POTextEncoding::isPlainlyBinary(bytes))
        throw MOReadError(MOReadError::Kind::invalidMagic);
}

// Returns nothing on failure, after handing over one message: into the given string if there is
// one, otherwise to stderr. The stamp is written only on success.
std::optional<POCatalog> tryLoadCatalog(std::string_view path, bool allowCompiled, POParser::Notes notes,
                                        std::string *failure, SafeFileWriter::Stamp *stamp) {
    auto fail = [&](std::string message) {
        if (failure)
            *failure = std::move(message);
        else
            printError(message);
    };
    CLIPath file(path);
    try {
        refuseBinaryMO(file);
        FileBytes contents(file.location);
        std::span<const std::uint8_t> data = contents.bytes();
        POCatalog catalog;
        if (MOReader::looksLikeMO(data)) {
            if (!allowCompiled) {
                fail(tr("%@: вміст є MO; ця команда приймає лише PO/POT.", file.argument));
                return std::nullopt;
            }
            catalog = MOReader::parse(data, file.stem());
            if (file.lowercasedExtension() != "mo")
                catalog.warnings.push_back(
                    {0, tr("Вміст файлу є скомпільованим MO, попри розширення %@.", file.extension()), false,
                     false});
        } else {
            // The parser hands back ranges it has finished with, so pages of a mapped file can be
            // dropped while the parse is still going on.
            catalog = parsePOFile(
                data, file, [&](std::size_t begin, std::size_t end) { contents.release(begin, end); }, notes);
        }
        // The zeros put in place of lost pages may have parsed without complaint, so the catalog
        // is rejected here and reported as an input/output error.
        if (contents.cutShort())
            throw Error(systemErrorText(EIO));
        if (stamp)
            *stamp = contents.stamp();
        return catalog;
    } catch (const Error &error) {
        fail(file.argument + ": " + error.description());
        return std::nullopt;
    }
}

void keepUntilExit(POCatalog &&catalog) {
    // Reachable from a static, so leak checkers do not count it; the one kept before is freed here.
    static auto *kept = new std::optional<POCatalog>();
    *kept = std::move(catalog);
}

void reportWarnings(const POCatalog &catalog, std::string_view path) {
    reportWarnings(catalog.warnings, path);
}

void reportWarnings(std::span<const ParseWarning> warnings, std::string_view path) {
    for (const auto &w : warnings)
        printError(std::string(path) + ":" + std::to_string(w.line) + ": warning: " + w.message);
}

} // namespace VelaCLI
