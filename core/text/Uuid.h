/*
 * A plain 16-byte value, all zero until filled, with equality, ordering and a std::hash
 * specialization, so it can key both ordered and unordered containers.
 */
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace VelaCore {

// A 128-bit identity. random() makes a version-4 UUID.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static Uuid random();
    static std::optional<Uuid> fromText(std::string_view text);

    // Upper-case canonical form, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string text() const;

    friend bool operator==(const Uuid &, const Uuid &) = default;
    // Compares the bytes from first to last, which is also the order of the text() forms.
    friend auto operator<=>(const Uuid &, const Uuid &) = default;
};

} // namespace VelaCore

template <> struct std::hash<VelaCore::Uuid> {
    std::size_t operator()(const VelaCore::Uuid &u) const noexcept {
        std::uint64_t a, b;
        __builtin_memcpy(&a, u.bytes.data(), 8);
        __builtin_memcpy(&b, u.bytes.data() + 8, 8);
        // Multiplying one half first keeps two equal halves from cancelling to zero in the XOR.
        return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ULL));
    }
};
