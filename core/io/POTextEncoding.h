#pragma once

// Turning catalog bytes into text: byte-order marks, UTF-16, the declared charset, legacy fallbacks.
// Also the charset-name table and the named-charset decoders that the MO reader and the extractor share.

#include "core/text/CharsetConverter.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace VelaCore {

// A text encoding, named by the converter that decodes it.
struct TextEncoding {
    std::string name;

    static TextEncoding utf8() { return {"UTF-8"}; }
    static TextEncoding latin1() { return {"ISO-8859-1"}; }
    static TextEncoding windows1252() { return {"windows-1252"}; }
    static TextEncoding utf16LE() { return {"UTF-16LE"}; }
    static TextEncoding utf16BE() { return {"UTF-16BE"}; }

    bool isUTF8() const { return name == "UTF-8"; }
    bool isASCII() const { return name == "US-ASCII"; }
    friend bool operator==(const TextEncoding &, const TextEncoding &) = default;
};

namespace POTextEncoding {

struct DecodedFile {
    std::string text;
    bool hadBOM = false;
    bool legacy = false;
    bool replacedInvalidBytes = false;
    std::int64_t firstReplacedLine = 0; // the 1-based line of the first replaced bytes
};

// Decodes a PO/POT file; throws POParseError::invalidEncoding when no attempt succeeds.
DecodedFile decodeFile(std::span<const std::uint8_t> bytes);

// Bytes that are plainly no text: a NUL among the first few kilobytes, with no UTF-16 mark before them. Looks
// at those kilobytes only.
bool isPlainlyBinary(std::span<const std::uint8_t> bytes);

// The charset-name table, then the IANA names the converter library knows; absent for an unknown name.
std::optional<TextEncoding> encoding(std::string_view name);

// The first usable "charset=" value among the first `limit` bytes.
std::optional<std::string> declaredCharsetName(std::span<const std::uint8_t> bytes, std::int64_t limit);
std::optional<TextEncoding> declaredCharset(std::span<const std::uint8_t> bytes, std::int64_t limit);

// `encoding`, then UTF-8, then ISO Latin-1; a UTF-8 mark is kept as U+FEFF for UTF-8 and ASCII.
std::optional<std::string> decode(std::span<const std::uint8_t> bytes, const TextEncoding &encoding);

// The preferred encoding, then UTF-8, then ISO Latin-1; the flag tells whether the result is a conversion.
std::pair<std::string, bool> decodeBestEffort(std::span<const std::uint8_t> bytes,
                                              const std::optional<TextEncoding> &preferred);

// Exactly `encoding`, failing on any byte that is not valid in it (no fallback, no mark handling).
std::optional<std::string> decodeStrict(std::span<const std::uint8_t> bytes, const TextEncoding &encoding);
// The same by charset name; absent also when the name is unknown.
std::optional<std::string> decodeStrict(std::span<const std::uint8_t> bytes, std::string_view charsetName);

// UTF-8 with every maximal ill-formed subsequence replaced by U+FFFD; `replaced` tells whether any was.
std::string decodeUTF8Replacing(std::string_view bytes, bool *replaced = nullptr);
// The 1-based line of the first bytes that are not UTF-8; 0 when there are none.
std::int64_t firstInvalidUTF8Line(std::string_view bytes);

// A strict decoder that keeps its converter open, for callers that decode many strings in one encoding.
class Decoder {
public:
    explicit Decoder(TextEncoding encoding);

    const TextEncoding &encoding() const { return encoding_; }
    // Absent when the bytes are not valid in the encoding.
    std::optional<std::string> decode(std::span<const std::uint8_t> bytes);
    std::optional<std::string> decode(std::string_view bytes) {
        return decode(std::span(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()));
    }
    // The same, reusing the bytes' storage when they are already the text (valid UTF-8 or ASCII).
    std::optional<std::string> decode(std::string &&bytes);

private:
    TextEncoding encoding_;
    std::optional<CharsetConverter> converter_; // only for encodings without a built-in fast path
};

} // namespace POTextEncoding
} // namespace VelaCore
