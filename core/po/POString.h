#pragma once

// PO string literals: reading "..." with C-style escapes and runs of adjacent literals (POString.cpp);
// writing: escaping, display widths, break opportunities and the packing of a keyword and its value into
// lines (POStringWrapping.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VelaCore::POString {

struct Literal {
    std::string value;
    std::string_view rest;             // the input after the closing quote
    bool replacedInvalidBytes = false; // escapes made invalid UTF-8 that was repaired with U+FFFD
};

// One literal after optional white space; absent when none starts there.
// Throws POParseError::syntax(lineNumber, ...) for a malformed literal.
std::optional<Literal> parseQuoted(std::string_view text, std::int64_t lineNumber);

// Adjacent literals concatenated; only white space may follow the last one.
std::optional<Literal> parseQuotedSequence(std::string_view text, std::int64_t lineNumber);

// --- Writing ---------------------------------------------------------------------------------

// One escaped scalar of a value.
struct Token {
    std::string text;
    bool hardBreakAfter = false; // only the token of a line feed

    friend bool operator==(const Token &, const Token &) = default;
};

enum class BreakClass { SP, HY, SY, EX, IS, CL, CP, OP, QU, NU, PR, PO, BA, ID, NS, CM, AL, HL };

// The width that no line reaches: strings are not wrapped.
inline constexpr std::int64_t unlimitedWidth = 2305843009213693951LL;

std::vector<Token> tokens(std::string_view value);

// Terminal columns of one scalar (0, 1 or 2) and the sum over the scalars of a text.
int displayWidth(char32_t scalar);
std::int64_t displayWidth(std::string_view text);

BreakClass breakClass(char32_t scalar);

// Whether a line may be broken between text ending in `before` and a token of class `after`;
// `beforePrevious` is the class before `before`, if any.
bool canBreak(BreakClass before, BreakClass after, std::optional<BreakClass> beforePrevious);

// The lines (without terminators) of `keyword "value"`, wrapped to `width` display columns.
std::vector<std::string> render(std::string_view keyword, std::string_view value, std::string_view dataPrefix,
                                std::string_view continuationPrefix, std::int64_t width);

// The same lines appended to `out`, each followed by `lineEnd`; the writer's allocation-light path.
void appendRendered(std::string &out, std::string_view keyword, std::string_view value,
                    std::string_view dataPrefix, std::string_view continuationPrefix, std::int64_t width,
                    std::string_view lineEnd);

} // namespace VelaCore::POString
