#pragma once

// Byte scanning shared by the PO reader's passes. Quote and backslash are ASCII and never occur inside a
// multi-byte UTF-8 sequence, so byte scans see the same quotes and escapes as scans by scalars.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace VelaCore::POScan {

// The first '"' or '\\' in [p, end), or end. Eight bytes at a time: most of a catalog is plain text.
inline const char *findQuoteOrBackslash(const char *p, const char *end) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    constexpr std::uint64_t quotes = ones * '"', backslashes = ones * '\\';
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        std::uint64_t a = w ^ quotes, b = w ^ backslashes;
        // A zero byte in a or b marks a match (the classic has-zero-byte test, exact when nonzero).
        if ((((a - ones) & ~a) | ((b - ones) & ~b)) & highs)
            break;
        p += 8;
    }
    while (p < end && *p != '"' && *p != '\\')
        ++p;
    return p;
}

// How many times "msgid" occurs in [p, end). Eight starting places at a time: a place is looked at closely
// only when it holds 'm' and the byte four on holds 'd', which plain text rarely has.
inline std::size_t countMsgid(const char *p, const char *end) {
    std::size_t count = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101ULL, low7 = 0x7F7F7F7F7F7F7F7FULL;
        while (end - p >= 12) {
            std::uint64_t first, fifth;
            std::memcpy(&first, p, 8);
            std::memcpy(&fifth, p + 4, 8);
            const std::uint64_t x = (first ^ (ones * 'm')) | (fifth ^ (ones * 'd'));
            // The high bit of each byte of x that is zero, and of no other (no carries between bytes).
            for (std::uint64_t zero = ~(((x & low7) + low7) | x | low7); zero != 0; zero &= zero - 1)
                count += std::memcmp(p + std::countr_zero(zero) / 8, "msgid", 5) == 0;
            p += 8;
        }
    }
    for (; end - p >= 5; ++p)
        count += std::memcmp(p, "msgid", 5) == 0;
    return count;
}

} // namespace VelaCore::POScan
