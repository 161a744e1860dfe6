#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace VelaCore {

// The value of an ASCII hexadecimal digit in either letter case; -1 for anything else (a char's high bytes
// too, whatever its sign).
inline int hexDigitValue(char32_t c) {
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

// A decimal integer: an optional "+" or "-", then ASCII digits only, within the signed 64-bit range.
inline std::optional<std::int64_t> parseInt64(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate the magnitude as unsigned so that INT64_MIN reads without overflow.
    constexpr std::uint64_t limitPositive = static_cast<std::uint64_t>(INT64_MAX);
    const std::uint64_t limit = negative ? limitPositive + 1 : limitPositive;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (negative)
        return value == limitPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(value);
    return static_cast<std::int64_t>(value);
}

} // namespace VelaCore
