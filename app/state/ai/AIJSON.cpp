#include "app/state/ai/AIJSON.h"

namespace VelaUI::AIJSON {

namespace {

// Bracket depth outside strings; stops counting once it passes the cap.
bool nestsWithinCap(std::string_view text) {
    std::size_t depth = 0;
    StringTracker strings;
    for (char c : text) {
        if (!strings.outside(c))
            continue;
        if (c == '{' || c == '[') {
            if (++depth > maxDepth)
                return false;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return true;
}

} // namespace

std::optional<nlohmann::json> read(std::string_view text) {
    if (!nestsWithinCap(text))
        return std::nullopt;
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!value.is_object() && !value.is_array())
        return std::nullopt; // also the reader's "discarded" value of a failed parse
    return value;
}

} // namespace VelaUI::AIJSON
