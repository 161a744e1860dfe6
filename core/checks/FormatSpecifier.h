#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace VelaCore {

// One placeholder of a format string. `conversion` "{" marks a MessageFormat placeholder, whose
// `lengthModifier` holds the format type.
struct FormatSpecifier {
    std::string conversion;
    std::optional<std::int64_t> position;
    std::optional<std::string> name;
    std::string raw;
    std::string lengthModifier;

    // Canonical text for messages: "{1,number}", "%(user)s", "%ld", "%2$lu".
    std::string signature() const;
    // A " " flag right after "%" (or after "%N$"), as in "% d".
    bool hasLeadingSpaceFlag() const;

    friend bool operator==(const FormatSpecifier &, const FormatSpecifier &) = default;
};

} // namespace VelaCore

template <> struct std::hash<VelaCore::FormatSpecifier> {
    std::size_t operator()(const VelaCore::FormatSpecifier &s) const noexcept;
};
