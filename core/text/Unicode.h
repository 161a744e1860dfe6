#pragma once

// The one place for Unicode rules. Text is UTF-8 in std::string; values may hold NUL.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace VelaCore::Unicode {

// --- UTF-8 scalars -------------------------------------------------------------------------

// Strict UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool isValidUTF8(std::string_view text);

// Decodes the scalar at `pos` and advances `pos` past it. Invalid bytes decode as U+FFFD one byte at a time.
char32_t decodeScalar(std::string_view text, std::size_t &pos);

// Appends the UTF-8 form of `scalar` (U+FFFD for a surrogate or a value above U+10FFFF).
void appendScalar(std::string &out, char32_t scalar);

// Calls `fn(scalar, byteOffset, byteLength)` for every scalar.
template <typename Fn> void forEachScalar(std::string_view text, Fn &&fn) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        char32_t c = decodeScalar(text, pos);
        fn(c, start, pos - start);
    }
}

// What a message may quote of a text from a file: its first `limit` scalars, and "…" when more follow. Looks
// at no more of the text than it keeps, so a line of gigabytes costs nothing more.
std::string excerpt(std::string_view text, std::size_t limit = 80);

// The scalars of `text` (invalid bytes as U+FFFD), and back to UTF-8.
std::u32string toScalars(std::string_view text);
std::string fromScalars(std::u32string_view scalars);

inline bool isASCII(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// --- Grapheme clusters (user-perceived characters) ------------------------------------------

// Calls `fn(cluster)` with each extended grapheme cluster as a slice of `text`; "\r\n" is one cluster.
void forEachGrapheme(std::string_view text, const std::function<void(std::string_view)> &fn);
std::size_t graphemeCount(std::string_view text);
// The last extended grapheme cluster; empty for the empty text. Looks only near the end of the text.
std::string_view lastGrapheme(std::string_view text);

// --- Normalization and comparison ----------------------------------------------------------

bool isNFC(std::string_view text);
std::string nfc(std::string_view text);
// Moves `text` through unchanged when it is already NFC (the common case).
std::string nfc(std::string &&text);

// Equality under canonical equivalence.
bool canonicalEquals(std::string_view a, std::string_view b);

// A hash consistent with canonicalEquals.
std::size_t canonicalHash(std::string_view text);

// Full case folding with canonical equivalence, no trimming.
std::string caseFoldKey(std::string_view text);
bool caseInsensitiveEquals(std::string_view a, std::string_view b);

// The form in which searches compare text, blind to letter case and accents: canonical decomposition,
// nonspacing marks (Mn) removed, recomposition, then full case folding ("École" and "ECOLE" give
// "ecole", "Straße" gives "strasse"). A query folded the same way matches by plain substring search.
std::string searchFolded(std::string_view text);

// Full case mappings with the root locale.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// Code-point order of the NFC forms: negative, zero or positive.
int compareCodePoints(std::string_view a, std::string_view b);

// Heterogeneous hash and equality for unordered containers keyed by text.
struct CanonicalHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return canonicalHash(s); }
};
struct CanonicalEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return canonicalEquals(a, b); }
};

// --- Character classes ----------------------------------------------------------------------

// Tab and general category Zs.
bool isHorizontalSpace(char32_t c);
// Horizontal space, U+000A..U+000D, U+0085, and categories Zl and Zp.
bool isWhitespaceOrLineBreak(char32_t c);
// The White_Space property.
bool isWhiteSpace(char32_t c);
bool isAlphabetic(char32_t c);
// General categories L, M and N.
bool isLetterMarkOrNumber(char32_t c);
bool isNumeric(char32_t c);
// General categories Mn, Mc and Me.
bool isMark(char32_t c);
// General category Pc.
bool isConnectorPunctuation(char32_t c);
bool isEmojiPresentation(char32_t c);
// General category Mn, Me or Cf (no width on a terminal).
bool isNonspacingEnclosingOrFormat(char32_t c);
// General category Mn, Mc, Me or Cf.
bool isMarkOrFormat(char32_t c);

// Trims leading and trailing scalars for which `pred` holds.
std::string_view trim(std::string_view text, bool (*pred)(char32_t));
inline std::string_view trimHorizontalSpace(std::string_view t) {
    return trim(t, isHorizontalSpace);
}
inline std::string_view trimWhitespaceAndNewlines(std::string_view t) {
    return trim(t, isWhitespaceOrLineBreak);
}

// --- UTF-16 bridge for ICU-based callers ----------------------------------------------------

std::u16string toUTF16(std::string_view text);
std::string fromUTF16(std::u16string_view text);

} // namespace VelaCore::Unicode
