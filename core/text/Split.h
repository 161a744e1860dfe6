#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace VelaCore {

// The pieces of `text` between `separator`s, in order; empty pieces are dropped ("a;;b;" gives "a", "b").
inline std::vector<std::string> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace VelaCore
