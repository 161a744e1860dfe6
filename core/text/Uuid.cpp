/*
 * Makes, prints and parses 128-bit identities. Each thread keeps its own generator, seeded on
 * first use, and two of its 64-bit outputs fill the 16 bytes of a new identity. Printing and
 * parsing share one layout: 32 hex digits in groups of 8, 4, 4, 4 and 12, joined by hyphens.
 */
#include "core/text/Uuid.h"

#include "core/text/Numbers.h"

#include <sys/random.h>

#include <cstring>

namespace VelaCore {

namespace {

// Per-thread generator seeded from the kernel: no shared mutable state, and no system call per UUID
// (a parse makes one for every entry).
struct Generator {
    std::uint64_t s[4];
    Generator() {
        std::size_t got = 0;
        auto *p = reinterpret_cast<std::uint8_t *>(s);
        // getrandom may fill only part of the buffer, or return -1 when a signal interrupts it, so
        // the loop asks for the rest until all 32 bytes are set.
        while (got < sizeof s) {
            ssize_t n = getrandom(p + got, sizeof s - got, 0);
            if (n > 0)
                got += static_cast<std::size_t>(n);
        }
        // An all-zero state would yield zero forever, since every step only shifts, rotates and
        // XORs it.
        if ((s[0] | s[1] | s[2] | s[3]) == 0)
            s[0] = 1;
    }
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t next() { // xoshiro256**
        std::uint64_t result = rotl(s[1] * 5, 7) * 9, t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return result;
    }
};

} // namespace

Uuid Uuid::random() {
    thread_local Generator generator;
    Uuid u;
    std::uint64_t a = generator.next(), b = generator.next();
    std::memcpy(u.bytes.data(), &a, 8);
    std::memcpy(u.bytes.data() + 8, &b, 8);
    // The high four bits become version 4, the low four stay random: 0xAB becomes 0x4B.
    u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);
    // The top two bits become binary 10, the variant: 0xFF becomes 0xBF.
    u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
    return u;
}

std::string Uuid::text() const {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // These byte indexes put the hyphens at text positions 8, 13, 18 and 23, where fromText()
        // expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

std::optional<Uuid> Uuid::fromText(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    Uuid u;
    std::size_t j = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        int hi = hexDigitValue(text[i]), lo = i + 1 < 36 ? hexDigitValue(text[i + 1]) : -1;
        if (hi < 0 || lo < 0)
            return std::nullopt;
        u.bytes[j++] = static_cast<std::uint8_t>(hi * 16 + lo);
        // Skips the low digit just read. Every group has an even number of digits, so a pair never
        // straddles a hyphen.
        ++i;
    }
    return u;
}

} // namespace VelaCore
