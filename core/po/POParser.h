#pragma once

// Reading PO and POT text into a catalog, with the repairs of common damage done first.

#include "core/model/POCatalog.h"
#include "core/model/ParseWarning.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace VelaCore::POParser {

// Decodes the bytes of a PO/POT file and parses them. Throws POParseError.
POCatalog parse(std::span<const std::uint8_t> data, std::optional<std::string> domainHint = std::nullopt);

// Told, possibly from several threads at once, of byte ranges [begin, end) of the data being parsed that will
// not be read again, so that a caller holding a large file can give those pages back while the catalog grows.
using ReleaseInput = std::function<void(std::size_t begin, std::size_t end)>;
// Whether the entries keep their references and extracted comments. A caller that only counts, checks or
// compiles the catalog has no use for them, and on a large catalog they are many small blocks of memory.
// Everything else, warnings included, is the same either way.
enum class Notes { keep, drop };
POCatalog parse(std::span<const std::uint8_t> data, std::optional<std::string> domainHint,
                const ReleaseInput &release, Notes notes = Notes::keep);
// The same for bytes held in a string (a file read whole).
inline POCatalog parse(std::string_view data, std::optional<std::string> domainHint = std::nullopt) {
    return parse(std::span(reinterpret_cast<const std::uint8_t *>(data.data()), data.size()),
                 std::move(domainHint));
}

// Parses decoded text. Throws POParseError::syntax.
POCatalog parseText(std::string_view text, std::optional<std::string> domainHint = std::nullopt);

// --- Repairs done before any line is read ---------------------------------------------------

// Some line feed directly follows a backslash, or a backslash and a carriage return.
bool hasEscapedLineBreak(std::string_view text);
// Joins lines whose open string ends in a backslash with the line after them.
std::string joinEscapedLineBreaks(std::string_view text);
// Closes strings whose line breaks were written raw; one repair warning per string closed.
std::pair<std::string, std::vector<ParseWarning>> repairUnterminatedStrings(std::string_view text);
// Unescaped double quotes in the whole text.
std::int64_t quoteCount(std::string_view text);
// Raw line breaks become "\n" escapes, stray quotes are escaped, existing escapes are kept.
std::string escapeRawContent(std::string_view text);
// One trailing carriage return removed, then horizontal space trimmed at both ends.
std::string_view trimmedLine(std::string_view line);

// Splits a keyword line into its keyword token and the rest; absent for a line of white space.
std::optional<std::pair<std::string, std::string_view>> splitKeyword(std::string_view line);

// --- A large file read piece by piece ------------------------------------------------------------

// The end of the longest start of `text` that can be parsed as a piece of its own (just after a blank line
// that ends an entry, where the next line begins one afresh); 0 when `text` holds no such place.
std::size_t pieceEnd(std::string_view text);

// Parses a file handed over in consecutive pieces, each but the last ending where pieceEnd allowed, into the
// entries and warnings a parse of the whole file gives: line numbers, the domain in force and the warning
// about a second header carry over from piece to piece. Serves clean UTF-8 only.
class PieceParser {
public:
    // The next piece's entries and warnings. Absent when the piece is not valid UTF-8, would need a repair,
    // or begins the file with a byte-order mark: such a file is to be parsed whole. Throws POParseError.
    std::optional<POCatalog> next(std::string_view piece, bool last);

    // Each piece in (at most) this many chunks parsed side by side; 0 chooses by size.
    std::size_t chunkCount = 0;

private:
    std::int64_t line_ = 1;
    std::optional<std::string> domain_;
    bool headerSeen_ = false;
};

// --- A large file read without keeping its entries ---------------------------------------------------

struct VisitedText {
    std::vector<ParseWarning> warnings;   // those of a parse of the whole text
    std::vector<std::size_t> entryCounts; // the entries of each chunk
    // The text has a domain statement: the entries of the chunks after the one that holds it were visited
    // without that domain.
    bool hasDomainStatement = false;
};

// Parses clean UTF-8 text cut into (at most) `chunkCount` chunks on several threads without keeping the
// entries: each chunk's entries, in file order, are handed to visit(number, entries) with the chunk's number,
// on the thread that parsed them, and dropped after it. Chunk 0 is parsed and visited first; when its visit
// returns false, nothing more is parsed. The others follow in any order, several at once. Absent when the
// text needs decoding or a repair or begins with a byte-order mark, or when chunk 0's visit said to stop;
// some chunks may have been visited then. `release` as for parse. Throws POParseError.
std::optional<VisitedText>
visitInChunks(std::string_view text, std::size_t chunkCount,
              const std::function<bool(std::size_t, std::vector<POEntry> &)> &visit,
              const ReleaseInput &release = {}, Notes notes = Notes::keep);

namespace detail {
// parse and parseText with the text cut into (at most) `chunkCount` pieces parsed side by side, as large
// texts are.
POCatalog parseInChunks(std::span<const std::uint8_t> data, std::size_t chunkCount,
                        Notes notes = Notes::keep);
POCatalog parseTextInChunks(std::string_view text, std::size_t chunkCount);
// Where those pieces would begin after the first: line starts where a parse can begin afresh.
std::vector<std::size_t> chunkStarts(std::string_view text, std::size_t chunkCount);
// A line (without its line feed) where repairUnterminatedStrings would try a repair; a text with no such
// line is left as it is.
bool lineMayNeedRepair(std::string_view line);
// repairUnterminatedStrings without the copy of an undamaged text: absent when nothing was repaired.
std::optional<std::string> repairUnterminatedStrings(std::string_view text,
                                                     std::vector<ParseWarning> &warnings);
} // namespace detail

} // namespace VelaCore::POParser
