/*
 * Reads quoted PO literals into plain values. parseQuoted skips leading white space, copies plain
 * runs up to the next quote or backslash, decodes the escape found there and goes on until the
 * closing quote; what follows is handed back as rest. parseQuotedSequence feeds that rest into
 * parseQuoted again until no literal starts there, then insists that only white space remains.
 * Malformed literals throw with the caller's line number, while a missing opening quote gives an
 * absent result.
 */
#include "core/po/POString.h"

#include "core/io/POTextEncoding.h"
#include "core/po/POParseError.h"
#include "core/po/POScan.h"
#include "core/text/Localization.h"
#include "core/text/Numbers.h"
#include "core/text/Unicode.h"

namespace VelaCore::POString {

namespace {

// Needs pos inside the text. next is set past the scalar whether or not it is white space, so a
// caller must look at the result before moving on.
bool isWhiteSpaceAt(std::string_view text, std::size_t pos, std::size_t &next) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
        next = pos + 1;
        return (c >= 0x09 && c <= 0x0D) || c == ' ';
    }
    next = pos;
    return Unicode::isWhiteSpace(Unicode::decodeScalar(text, next));
}

std::size_t skipWhiteSpace(std::string_view text, std::size_t pos) {
    std::size_t next;
    while (pos < text.size() && isWhiteSpaceAt(text, pos, next))
        pos = next;
    return pos;
}

// Looks for a UTF-8 lead byte directly followed by a continuation byte, a sign that the bytes are
// at least partly UTF-8.
bool hasUTF8Pair(std::string_view bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        if (a >= 0xC2 && a <= 0xF4 && b >= 0x80 && b <= 0xBF)
            return true;
    }
    return false;
}

} // namespace

std::optional<Literal> parseQuoted(std::string_view text, std::int64_t lineNumber) {
    std::size_t pos = skipWhiteSpace(text, 0);
    if (pos >= text.size() || text[pos] != '"')
        return std::nullopt;
    ++pos;
    Literal result;
    std::string &out = result.value;
    // Set by hex and octal escapes that yield 0x80 or more. Without one, the UTF-8 check at the
    // end is skipped and raw input bytes pass as they came.
    bool escapedHighByte = false;
    const std::size_t n = text.size();
    while (true) {
        // Copy the plain run up to the next quote or backslash in one step; neither byte occurs inside
        // a multi-byte UTF-8 sequence, so scalars are never split.
        std::size_t stop = static_cast<std::size_t>(
            POScan::findQuoteOrBackslash(text.data() + pos, text.data() + n) - text.data());
        out.append(text.data() + pos, stop - pos);
        pos = stop;
        if (pos >= n)
            throw POParseError::syntax(lineNumber, tr("незакриті лапки"));
        if (text[pos] == '"') {
            ++pos;
            break;
        }
        ++pos; // the backslash
        if (pos >= n)
            throw POParseError::syntax(lineNumber, tr("незавершена escape-послідовність"));
        char c = text[pos];
        switch (c) {
        case '"':
        case '\'':
        case '?':
        case '\\':
            out.push_back(c);
            ++pos;
            break;
        case 'a':
            out.push_back('\a'), ++pos;
            break;
        case 'b':
            out.push_back('\b'), ++pos;
            break;
        case 'f':
            out.push_back('\f'), ++pos;
            break;
        case 'n':
            out.push_back('\n'), ++pos;
            break;
        case 'r':
            out.push_back('\r'), ++pos;
            break;
        case 't':
            out.push_back('\t'), ++pos;
            break;
        case 'v':
            out.push_back('\v'), ++pos;
            break;
        case 'x': {
            ++pos;
            unsigned value = 0;
            bool any = false;
            // Takes every hex digit that follows and keeps the low eight bits: \x141 goes through
            // 0x14 to 0x141, masked to 0x41, the letter A. With no digit at all, the x stands for
            // itself.
            for (int d; pos < n && (d = hexDigitValue(text[pos])) >= 0; ++pos) {
                value = ((value << 4) | static_cast<unsigned>(d)) & 0xFF;
                any = true;
            }
            if (!any) {
                out.push_back('x');
            } else {
                out.push_back(static_cast<char>(value));
                escapedHighByte |= value >= 0x80;
            }
            break;
        }
        case 'u':
        case 'U':
            throw POParseError::syntax(lineNumber,
                                       tr("escape-послідовності \\u та \\U у PO-файлах не підтримуються"));
        case '\n':
            throw POParseError::syntax(lineNumber, tr("рядок обірвано всередині лапок"));
        default:
            if (c >= '0' && c <= '7') {
                unsigned value = 0;
                // Reads one to three octal digits, so \101 is 65 and a further digit would be
                // ordinary text. Three digits can reach 511, hence the mask.
                for (int k = 0; k < 3 && pos < n && text[pos] >= '0' && text[pos] <= '7'; ++k, ++pos)
                    value = value * 8 + static_cast<unsigned>(text[pos] - '0');
                value &= 0xFF;
                out.push_back(static_cast<char>(value));
                escapedHighByte |= value >= 0x80;
            } else {
                // Any other scalar stands for itself, the backslash dropped.
                std::size_t start = pos;
                Unicode::decodeScalar(text, pos);
                out.append(text.data() + start, pos - start);
            }
            break;
        }
    }
    // Escapes give bytes, not characters, so they are judged once the value is complete. \xD0\x96
    // is valid UTF-8 and stays; a lone \xE9 has no UTF-8 pair and is read as Latin-1. If a pair is
    // present, Latin-1 would garble it, so the bad bytes are replaced instead.
    if (escapedHighByte && !Unicode::isValidUTF8(out)) {
        if (hasUTF8Pair(out)) {
            out = POTextEncoding::decodeUTF8Replacing(out);
            result.replacedInvalidBytes = true;
        } else {
            out = POTextEncoding::decodeStrict(
                      std::span(reinterpret_cast<const std::uint8_t *>(out.data()), out.size()),
                      TextEncoding::latin1())
                      .value_or(std::string());
        }
    }
    // A view into the caller's text, which must therefore outlive the literal.
    result.rest = text.substr(pos);
    return result;
}

std::optional<Literal> parseQuotedSequence(std::string_view text, std::int64_t lineNumber) {
    auto first = parseQuoted(text, lineNumber);
    if (!first)
        return std::nullopt;
    Literal result = std::move(*first);
    // Each literal settles its own escaped bytes before it is appended, and one replacement
    // anywhere marks the whole result.
    while (auto next = parseQuoted(result.rest, lineNumber)) {
        result.value += next->value;
        result.rest = next->rest;
        result.replacedInvalidBytes |= next->replacedInvalidBytes;
    }
    if (!Unicode::trimWhitespaceAndNewlines(result.rest).empty())
        throw POParseError::syntax(lineNumber, tr("зайвий текст після закритих лапок"));
    return result;
}

} // namespace VelaCore::POString
