#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace VelaCore {

// A recoverable problem met while reading. Line 0 concerns the whole file.
struct ParseWarning {
    std::int64_t line = 0;
    std::string message;
    bool isLossy = false;
    bool isRepair = false;

    friend bool operator==(const ParseWarning &, const ParseWarning &) = default;
};

} // namespace VelaCore

template <> struct std::hash<VelaCore::ParseWarning> {
    std::size_t operator()(const VelaCore::ParseWarning &w) const noexcept;
};
