/*
 * Turns bytes in a known, declared or guessed encoding into UTF-8 strings. A charset name is
 * normalized and mapped to a TextEncoding, whose name then selects either the built-in handling of
 * UTF-8, ASCII and Latin-1 or a CharsetConverter. The lenient functions are chains of strict
 * attempts: an empty optional means that the next encoding is tried, and Latin-1 comes last
 * because it accepts any bytes. Replacing bad UTF-8 and finding its line share one sequence
 * scanner, so both agree on where the first bad bytes are.
 */
#include "core/io/POTextEncoding.h"

#include "core/po/POParseError.h"
#include "core/text/Unicode.h"

#include <algorithm>
#include <cstring>

namespace VelaCore::POTextEncoding {

namespace {

std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

bool startsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Cannot fail, as Latin-1 byte values are the code points U+0000 to U+00FF. From 0x80 on, a byte
// becomes two: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string latin1ToUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

enum class FastPath { none, utf8, latin1, ascii };

// Compares the exact converter spelling: a TextEncoding named "utf-8" instead of "UTF-8" gets no
// fast path and goes to the converter.
FastPath fastPathFor(const TextEncoding &e) {
    if (e.isUTF8())
        return FastPath::utf8;
    if (e.isASCII())
        return FastPath::ascii;
    if (e == TextEncoding::latin1())
        return FastPath::latin1;
    return FastPath::none;
}

std::optional<std::string> decodeFast(FastPath path, std::string_view bytes) {
    switch (path) {
    case FastPath::utf8:
        if (Unicode::isValidUTF8(bytes))
            return std::string(bytes);
        return std::nullopt;
    case FastPath::ascii:
        if (Unicode::isASCII(bytes))
            return std::string(bytes);
        return std::nullopt;
    case FastPath::latin1:
        return latin1ToUTF8(bytes);
    case FastPath::none:
        break;
    }
    return std::nullopt;
}

// The byte-order-mark rule of decode and decodeBestEffort.
std::optional<std::string> decoding(std::span<const std::uint8_t> bytes, const TextEncoding &enc) {
    // The mark's own bytes are not ASCII, so a marked file would fail as ASCII if they were not
    // set aside. For other encodings they are decoded like any other bytes.
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF}) && (enc.isUTF8() || enc.isASCII())) {
        auto rest = decodeStrict(bytes.subspan(3), enc);
        if (!rest)
            return std::nullopt;
        return "\xEF\xBB\xBF" + *rest;
    }
    return decodeStrict(bytes, enc);
}

// Continuation-byte range allowed after `lead` at position 1 (Unicode's well-formed UTF-8 table).
bool secondByteOK(unsigned char lead, unsigned char b) {
    // The narrowed ranges keep out what the lead alone would let through: after E0 and F0 the
    // overlong forms, after ED the surrogates U+D800 to U+DFFF, and after F4 the values above
    // U+10FFFF.
    switch (lead) {
    case 0xE0:
        return b >= 0xA0 && b <= 0xBF;
    case 0xED:
        return b >= 0x80 && b <= 0x9F;
    case 0xF0:
        return b >= 0x90 && b <= 0xBF;
    case 0xF4:
        return b >= 0x80 && b <= 0x8F;
    default:
        return b >= 0x80 && b <= 0xBF;
    }
}

// Gives the form in which the alias table is written: ' "ISO_8859-1" ' loses its outer spaces,
// then its quotes, and becomes iso-8859-1. Spaces inside the quotes stay, since trimming comes
// first.
std::string trimName(std::string_view name) {
    std::string_view t = Unicode::trimWhitespaceAndNewlines(name);
    while (!t.empty() && (t.front() == '"' || t.front() == '\''))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == '"' || t.back() == '\''))
        t.remove_suffix(1);
    std::string lowered = Unicode::lowercased(t);
    std::replace(lowered.begin(), lowered.end(), '_', '-');
    return lowered;
}

} // namespace

namespace {

// The bytes a UTF-8 sequence starting at `i` takes: all of it when valid (negative: -length), else the lead
// and the continuation bytes that are valid in their place, which one replacement character stands for.
std::ptrdiff_t sequenceAt(const unsigned char *p, std::size_t n, std::size_t i) {
    const unsigned char c = p[i];
    if (c < 0x80)
        return -1;
    // The number of continuation bytes the lead calls for. 0x80 to 0xC1 and 0xF5 to 0xFF cannot
    // start a sequence, so each such byte is replaced by itself.
    const std::size_t need = (c >= 0xC2 && c <= 0xDF)   ? 1
                             : (c >= 0xE0 && c <= 0xEF) ? 2
                             : (c >= 0xF0 && c <= 0xF4) ? 3
                                                        : 0;
    if (need == 0)
        return 1;
    // `k` counts the accepted bytes, lead included. E2 82 AC returns -3; E2 82 41 stops at 41 and
    // returns 2, so one replacement stands for E2 82 and 41 is read afresh. The result is never 0,
    // which is what keeps the callers' loops moving.
    std::size_t k = 1;
    while (k <= need && i + k < n) {
        const unsigned char b = p[i + k];
        if (!(k == 1 ? secondByteOK(c, b) : (b >= 0x80 && b <= 0xBF)))
            break;
        ++k;
    }
    return k == need + 1 ? -static_cast<std::ptrdiff_t>(k) : static_cast<std::ptrdiff_t>(k);
}

} // namespace

std::string decodeUTF8Replacing(std::string_view bytes, bool *replaced) {
    if (replaced)
        *replaced = false;
    if (Unicode::isValidUTF8(bytes))
        return std::string(bytes);
    if (replaced)
        *replaced = true;
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t n = bytes.size();
    std::string out;
    // Only a starting size: U+FFFD takes three bytes and may stand for a single one, so the string
    // can outgrow it.
    out.reserve(n + 16);
    for (std::size_t i = 0; i < n;) {
        const std::ptrdiff_t k = sequenceAt(p, n, i);
        if (k < 0)
            out.append(bytes.data() + i, static_cast<std::size_t>(-k));
        else
            out += kReplacement;
        i += static_cast<std::size_t>(k < 0 ? -k : k);
    }
    return out;
}

// Counts only '\n', so CRLF is one line end and a lone CR is none. "a\nb\xFF" gives 2. A sequence
// cut off by the end of the input counts as invalid.
std::int64_t firstInvalidUTF8Line(std::string_view bytes) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    std::int64_t line = 1;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::ptrdiff_t k = sequenceAt(p, bytes.size(), i);
        if (k > 0)
            return line;
        if (p[i] == '\n')
            ++line;
        i += static_cast<std::size_t>(-k);
    }
    return 0;
}

// An encoding that cannot be opened raises no error here: `converter_` stays empty and each decode
// then returns nothing.
Decoder::Decoder(TextEncoding encoding) : encoding_(std::move(encoding)) {
    if (fastPathFor(encoding_) == FastPath::none)
        converter_ = CharsetConverter::open(encoding_.name);
}

std::optional<std::string> Decoder::decode(std::span<const std::uint8_t> bytes) {
    FastPath path = fastPathFor(encoding_);
    if (path != FastPath::none)
        return decodeFast(path, asText(bytes));
    if (!converter_)
        return std::nullopt;
    return converter_->toUTF8(asText(bytes));
}

// Moving is right only where the bytes already are the UTF-8 result. Latin-1 is left out even
// though it cannot fail, because its bytes from 0x80 on change.
std::optional<std::string> Decoder::decode(std::string &&bytes) {
    const FastPath path = fastPathFor(encoding_);
    if ((path == FastPath::utf8 && Unicode::isValidUTF8(bytes)) ||
        (path == FastPath::ascii && Unicode::isASCII(bytes)))
        return std::move(bytes);
    return decode(std::string_view(bytes));
}

std::optional<std::string> decodeStrict(std::span<const std::uint8_t> bytes, const TextEncoding &encoding) {
    FastPath path = fastPathFor(encoding);
    if (path != FastPath::none)
        return decodeFast(path, asText(bytes));
    return Decoder(encoding).decode(bytes);
}

std::optional<std::string> decodeStrict(std::span<const std::uint8_t> bytes, std::string_view charsetName) {
    auto enc = encoding(charsetName);
    if (!enc)
        return std::nullopt;
    return decodeStrict(bytes, *enc);
}

std::optional<TextEncoding> encoding(std::string_view name) {
    struct Row {
        std::string_view alias;
        std::string_view converter;
    };
    // Aliases must be lower case with hyphens, as trimName leaves the key; a row spelled
    // "shift_jis" would never match. The second column must keep the spelling that fastPathFor
    // compares.
    static constexpr Row table[] = {
        {"utf-8", "UTF-8"},
        {"utf8", "UTF-8"},
        {"iso-8859-1", "ISO-8859-1"},
        {"iso8859-1", "ISO-8859-1"},
        {"latin1", "ISO-8859-1"},
        {"latin-1", "ISO-8859-1"},
        {"iso-8859-2", "ISO-8859-2"},
        {"iso8859-2", "ISO-8859-2"},
        {"latin2", "ISO-8859-2"},
        {"latin-2", "ISO-8859-2"},
        {"windows-1250", "windows-1250"},
        {"cp1250", "windows-1250"},
        {"windows-1251", "windows-1251"},
        {"cp1251", "windows-1251"},
        {"windows-1252", "windows-1252"},
        {"cp1252", "windows-1252"},
        {"windows-1253", "windows-1253"},
        {"cp1253", "windows-1253"},
        {"windows-1254", "windows-1254"},
        {"cp1254", "windows-1254"},
        {"shift-jis", "Shift_JIS"},
        {"shiftjis", "Shift_JIS"},
        {"sjis", "Shift_JIS"},
        {"cp932", "Shift_JIS"},
        {"ms932", "Shift_JIS"},
        {"euc-jp", "EUC-JP"},
        {"eucjp", "EUC-JP"},
        {"iso-2022-jp", "ISO-2022-JP"},
        {"iso2022jp", "ISO-2022-JP"},
        {"us-ascii", "US-ASCII"},
        {"ascii", "US-ASCII"},
        {"macintosh", "macintosh"},
        {"mac-roman", "macintosh"},
        {"macroman", "macintosh"},
    };
    std::string key = trimName(name);
    for (const Row &row : table)
        if (row.alias == key)
            return TextEncoding{std::string(row.converter)};
    // The library is asked for the normalized key, not for the name as it was given.
    auto canonical = CharsetConverter::canonicalName(key);
    if (!canonical)
        return std::nullopt;
    return TextEncoding{std::move(*canonical)};
}

std::optional<std::string> declaredCharsetName(std::span<const std::uint8_t> bytes, std::int64_t limit) {
    // A limit of zero or less searches nothing; without this test a negative one would turn into a
    // huge unsigned size.
    std::size_t n = limit <= 0 ? 0 : std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(limit));
    std::string_view data = asText(bytes.first(n));
    static constexpr std::string_view needle = "charset=";
    std::size_t from = 0;
    while (true) {
        std::size_t at = data.find(needle, from);
        if (at == std::string_view::npos)
            return std::nullopt;
        std::size_t i = at + needle.size();
        while (i < n && (data[i] == ' ' || data[i] == '\t'))
            ++i;
        std::size_t end = i;
        // The backslash ends the value because a PO header line closes with an escaped newline:
        // charset=UTF-8\n" gives UTF-8.
        while (end < n && !std::strchr("\t\n\r \";\\", data[end]) && data[end] != '\0')
            ++end;
        std::string value = decodeUTF8Replacing(data.substr(i, end - i));
        // An empty value or the template placeholder CHARSET, in any letter case, is no answer, so
        // the search goes on to the next "charset=".
        if (!value.empty() && Unicode::uppercased(value) != "CHARSET")
            return value;
        from = at + 1;
    }
}

std::optional<TextEncoding> declaredCharset(std::span<const std::uint8_t> bytes, std::int64_t limit) {
    auto name = declaredCharsetName(bytes, limit);
    if (!name)
        return std::nullopt;
    return encoding(*name);
}

std::optional<std::string> decode(std::span<const std::uint8_t> bytes, const TextEncoding &enc) {
    if (auto text = decoding(bytes, enc))
        return text;
    if (auto text = decoding(bytes, TextEncoding::utf8()))
        return text;
    // Always holds text, as Latin-1 has a character for every byte.
    return decoding(bytes, TextEncoding::latin1());
}

std::pair<std::string, bool> decodeBestEffort(std::span<const std::uint8_t> bytes,
                                              const std::optional<TextEncoding> &preferred) {
    // The flag is false only for text read as UTF-8 that was either preferred or tried with no
    // preference. Plain ASCII bytes read by a preferred windows-1251 still give true, and so does
    // UTF-8 that stepped in for a failed preference.
    if (preferred)
        if (auto text = decoding(bytes, *preferred))
            return {std::move(*text), !preferred->isUTF8()};
    if (auto text = decoding(bytes, TextEncoding::utf8()))
        return {std::move(*text), preferred.has_value()};
    if (auto text = decoding(bytes, TextEncoding::latin1()))
        return {std::move(*text), true};
    return {std::string(), true};
}

bool isPlainlyBinary(std::span<const std::uint8_t> bytes) {
    // UTF-16 text is full of NUL bytes, one for each ASCII character, so its marks must be ruled
    // out before the search.
    if (startsWith(bytes, {0xFF, 0xFE}) || startsWith(bytes, {0xFE, 0xFF}))
        return false;
    // first() must not be asked for more bytes than there are, hence the minimum.
    const std::span<const std::uint8_t> head = bytes.first(std::min<std::size_t>(bytes.size(), 4096));
    return std::find(head.begin(), head.end(), std::uint8_t{0}) != head.end();
}

DecodedFile decodeFile(std::span<const std::uint8_t> bytes) {
    DecodedFile result;
    std::span<const std::uint8_t> body = bytes;
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF})) {
        result.hadBOM = true;
        body = bytes.subspan(3);
    }
    // Comes before the declared charset is looked at, so valid UTF-8 wins over whatever the header
    // says. UTF-16 files with a mark are not caught here, since 0xFE and 0xFF never occur in
    // UTF-8.
    if (Unicode::isValidUTF8(asText(body))) {
        result.text.assign(asText(body));
        return result;
    }
    struct UTF16Mark {
        std::uint8_t first, second;
        TextEncoding encoding;
    };
    for (const UTF16Mark &mark :
         {UTF16Mark{0xFF, 0xFE, TextEncoding::utf16LE()}, UTF16Mark{0xFE, 0xFF, TextEncoding::utf16BE()}}) {
        if (body.size() < 2 || body[0] != mark.first || body[1] != mark.second)
            continue;
        // UTF-16 comes in two-byte units, so an odd length is an error. Once a mark is found, a
        // failure throws instead of falling through to the single-byte encodings, which would turn
        // the file into nonsense.
        if (body.size() % 2 != 0)
            throw POParseError::invalidEncoding();
        auto text = decodeStrict(body, mark.encoding);
        if (!text)
            throw POParseError::invalidEncoding();
        result.text = std::move(*text);
        result.legacy = true;
        return result;
    }
    auto declaredName = declaredCharsetName(body, 65536);
    if (declaredName) {
        auto declared = encoding(*declaredName);
        // A declared UTF-8 has already failed above. It goes on to the replacement below, as do an
        // unknown name and a declared charset that does not fit the bytes.
        if (declared && !declared->isUTF8()) {
            if (auto text = decodeStrict(body, *declared)) {
                result.text = std::move(*text);
                result.legacy = true;
                return result;
            }
        }
        result.text = decodeUTF8Replacing(asText(body));
        result.replacedInvalidBytes = true;
        result.firstReplacedLine = firstInvalidUTF8Line(asText(body));
        return result;
    }
    // Reached only without a usable declaration. Latin-1 must stay last: it accepts anything, so
    // an encoding after it would never be tried.
    for (const TextEncoding &fallback : {TextEncoding::windows1252(), TextEncoding::latin1()}) {
        if (auto text = decodeStrict(body, fallback)) {
            result.text = std::move(*text);
            result.legacy = true;
            return result;
        }
    }
    throw POParseError::invalidEncoding();
}

} // namespace VelaCore::POTextEncoding
