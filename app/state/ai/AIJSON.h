#pragma once

// The JSON reader of the AI client. Answers come from servers and models, so it is stricter than a
// general reader: the top level must be an object or an array, and nesting is capped.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace VelaUI::AIJSON {

// Deeper than any answer of a provider; deeper values are refused before they are parsed.
inline constexpr std::size_t maxDepth = 64;

// Follows JSON text one byte at a time and tells which bytes stand outside string literals.
class StringTracker {
public:
    // Whether c (the next byte) is outside every string; the quotes that open and close strings are not.
    bool outside(char c) {
        if (inString_) {
            if (escaped_)
                escaped_ = false;
            else if (c == '\\')
                escaped_ = true;
            else if (c == '"')
                inString_ = false;
            return false;
        }
        if (c == '"') {
            inString_ = true;
            return false;
        }
        return true;
    }

private:
    bool inString_ = false;
    bool escaped_ = false;
};

// The object or array the text holds; none for anything else (not JSON, invalid UTF-8, a scalar at the
// top level, nesting deeper than maxDepth).
std::optional<nlohmann::json> read(std::string_view text);

} // namespace VelaUI::AIJSON
