#pragma once

// A text parsed in pieces side by side (as large files are), or read and parsed piece by piece, must give
// exactly what one pass gives: shared by the PO fuzz target and the parser's tests.

#include "core/po/POParseError.h"
#include "core/po/POParser.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace QuillmarchFuzz {

struct ParseOutcome {
    VelaCore::POCatalog catalog;
    std::string error;
};

template <class Parse> ParseOutcome parseOutcome(Parse parse) {
    try {
        return {parse(), {}};
    } catch (const VelaCore::POParseError &e) {
        return {{}, e.description()};
    }
}

// What differs between the two outcomes (entry identities aside); empty when nothing does.
inline std::string difference(ParseOutcome pieces, const ParseOutcome &whole) {
    if (pieces.error != whole.error)
        return "error \"" + pieces.error + "\" instead of \"" + whole.error + "\"";
    if (pieces.catalog.entries.size() != whole.catalog.entries.size())
        return std::to_string(pieces.catalog.entries.size()) + " entries instead of " +
               std::to_string(whole.catalog.entries.size());
    for (std::size_t i = 0; i < whole.catalog.entries.size(); ++i) {
        pieces.catalog.entries[i].id = whole.catalog.entries[i].id;
        if (!(pieces.catalog.entries[i] == whole.catalog.entries[i]))
            return "entry " + std::to_string(i) + " (" + whole.catalog.entries[i].msgid + ") differs";
    }
    if (pieces.catalog.warnings != whole.catalog.warnings)
        return "the warnings differ";
    if (pieces.catalog.lineEnding != whole.catalog.lineEnding ||
        pieces.catalog.hadBOM != whole.catalog.hadBOM)
        return "the line ending or the byte order mark differs";
    return {};
}

// Both ways in, file bytes (looked over for damage side by side first) and text.
inline std::string piecesDifferFromOnePass(std::span<const std::uint8_t> bytes, std::size_t chunks) {
    using namespace VelaCore::POParser::detail;
    std::string d = difference(parseOutcome([&] { return parseInChunks(bytes, chunks); }),
                               parseOutcome([&] { return parseInChunks(bytes, 1); }));
    if (!d.empty())
        return "bytes: " + d;
    std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    d = difference(parseOutcome([&] { return parseTextInChunks(text, chunks); }),
                   parseOutcome([&] { return parseTextInChunks(text, 1); }));
    return d.empty() ? d : "text: " + d;
}

// A file read piece by piece (as a large template is merged), each piece ending where pieceEnd allows and
// holding at least `pieceBytes` when it can, must give the entries and warnings of one pass, unless the piece
// parser leaves the file to be parsed whole (`readInPieces`, when given, tells which). A syntax error in a
// piece also leaves the file to a whole parse, since a later piece may need decoding that changes the error;
// for a file known to be clean UTF-8, `compareErrors` asks for the error of one pass.
inline std::string piecesReadInTurnDifferFromOnePass(std::span<const std::uint8_t> bytes,
                                                     std::size_t pieceBytes, bool *readInPieces = nullptr,
                                                     bool compareErrors = false) {
    using namespace VelaCore;
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    ParseOutcome pieces;
    bool parsedWhole = true; // else left to a parse of the whole file
    try {
        POParser::PieceParser parser;
        parser.chunkCount = 2;
        for (std::size_t begin = 0, wanted = pieceBytes;;) {
            const bool last = begin + wanted >= text.size();
            const std::string_view rest = text.substr(begin, last ? std::string_view::npos : wanted);
            const std::size_t end = last ? rest.size() : POParser::pieceEnd(rest);
            if (end == 0 && !last) {
                wanted += pieceBytes;
                continue;
            }
            std::optional<POCatalog> part = parser.next(rest.substr(0, end), last);
            if (!part) {
                parsedWhole = false;
                break;
            }
            for (POEntry &e : part->entries)
                pieces.catalog.entries.push_back(std::move(e));
            for (ParseWarning &w : part->warnings)
                pieces.catalog.warnings.push_back(std::move(w));
            if (last)
                break;
            begin += end;
            wanted = pieceBytes;
        }
    } catch (const POParseError &e) {
        pieces = {{}, e.description()};
        parsedWhole = compareErrors;
    }
    if (readInPieces)
        *readInPieces = parsedWhole;
    if (!parsedWhole)
        return {};
    ParseOutcome whole = parseOutcome([&] { return POParser::detail::parseInChunks(bytes, 1); });
    pieces.catalog.lineEnding = whole.catalog.lineEnding;
    pieces.catalog.hadBOM = whole.catalog.hadBOM;
    return difference(std::move(pieces), whole);
}

} // namespace QuillmarchFuzz
