#pragma once

// PO string literals: "..." with C-style escapes, and runs of adjacent literals.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

} // namespace VelaCore::POString
