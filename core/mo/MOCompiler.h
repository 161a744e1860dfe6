#pragma once

// Compiles a catalog into a GNU MO file: revision 0, little-endian, with a hash table.

#include "core/model/POCatalog.h"
#include "core/model/ParseWarning.h"
#include "core/po/POParser.h"
#include "core/text/Error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VelaCore {

// The MO format stores every count, length and offset in 32 bits.
class MOCompileError : public Error {
public:
    enum class Kind { tooLarge };
    explicit MOCompileError(Kind kind);
    Kind kind;
};

namespace MOCompiler {

struct Result {
    std::vector<std::uint8_t> data;
    std::int64_t included = 0; // messages written, the header included
    std::int64_t skippedFuzzy = 0;
    std::int64_t skippedUntranslated = 0;
    std::int64_t duplicates = 0;
    // Entries left out because a NUL (anywhere) or U+0004 (in context, msgid or msgid_plural) would break
    // the file's string boundaries.
    std::int64_t skippedInvalid = 0;

    bool isEmpty() const { return included < 2; }
};

// Throws MOCompileError when the image would not fit the format's 32-bit offsets.
Result compile(const POCatalog &catalog);

// Whether the file cannot hold the entry's texts (see skippedInvalid): a translated entry that does is left
// out.
bool breaksFormat(const POEntry &entry);

// Compiles and replaces the file at `location` atomically; SafeFileWriteError passes through unchanged. A new
// file there is no more open than `source`, the catalog's own file, when that is given.
Result write(const POCatalog &catalog, const std::filesystem::path &location,
             const std::filesystem::path &source = {});
// The same bytes written to the file as they are made, never holding the whole image (the result's data
// stays empty): for large catalogs, where the image would add its size to the memory the catalog takes.
Result writeStreamed(const POCatalog &catalog, const std::filesystem::path &location,
                     const std::filesystem::path &source = {});

// A catalog's messages as the image holds them, gathered from its PO text chunk by chunk on several threads,
// each chunk's entries dropped once read: for large files, whose parsed catalog would take several times
// their size.
class PieceCompilation {
public:
    PieceCompilation(PieceCompilation &&) noexcept;
    PieceCompilation &operator=(PieceCompilation &&) noexcept;
    ~PieceCompilation();

    // As a parse of the whole text gives them.
    const std::vector<ParseWarning> &warnings() const;
    // Writes what writeStreamed writes for the whole parsed catalog, with the same counts.
    Result write(const std::filesystem::path &location, const std::filesystem::path &source = {}) const;

    struct State; // what compilePieces gathered
    explicit PieceCompilation(std::unique_ptr<State> state);

private:
    std::unique_ptr<State> state_;
};

// Absent when the text is to be parsed whole instead: it is not clean UTF-8, needs repairs, begins with a
// byte-order mark, or has no header in its first chunk. `release` is told, from several threads, of the parts
// of `text` read for the last time. Throws POParseError.
std::optional<PieceCompilation> compilePieces(std::string_view text,
                                              const POParser::ReleaseInput &release = {});

std::int64_t hashTableSize(std::int64_t count);

namespace detail {
// The size of an image holding `messageCount` messages whose strings take `stringBytes` bytes (terminators
// excluded), and `systemDependentCount` messages whose tables and strings take `systemDependentBytes`, or
// nothing when it would not fit 32-bit offsets.
std::optional<std::uint32_t> imageSize(std::uint64_t messageCount, std::uint64_t stringBytes,
                                       std::uint64_t systemDependentCount = 0,
                                       std::uint64_t systemDependentBytes = 0);
std::string sanitizedHeader(std::string_view header);
// Below this many entries per worker, threads cost more than they save.
inline constexpr std::size_t entriesPerWorker = 8192;
// compile with a given number of workers.
Result compile(const POCatalog &catalog, std::size_t workers);
// writeStreamed with the file cut into parts of about `partBytes` of texts, made by `workers` threads.
Result writeStreamed(const POCatalog &catalog, const std::filesystem::path &location, std::size_t partBytes,
                     std::size_t workers, const std::filesystem::path &source = {});
// compilePieces with the text cut into chunks of about `chunkBytes`.
std::optional<PieceCompilation> compilePieces(std::string_view text, const POParser::ReleaseInput &release,
                                              std::size_t chunkBytes);
} // namespace detail

} // namespace MOCompiler

} // namespace VelaCore
