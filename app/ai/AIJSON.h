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

// The object or array the text holds; none for anything else (not JSON, invalid UTF-8, a scalar at the
// top level, nesting deeper than maxDepth).
std::optional<nlohmann::json> read(std::string_view text);

} // namespace VelaUI::AIJSON
