#pragma once

// Byte scanning shared by the PO reader's passes. Quote and backslash are ASCII and never occur inside a
// multi-byte UTF-8 sequence, so byte scans see the same quotes and escapes as scans by scalars.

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

} // namespace VelaCore::POScan
