#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VelaCore {

// One language's plural rule: its code, its Ukrainian name and its whole Plural-Forms value.
struct PluralRule {
    std::string code;
    std::string name;
    std::string expression;

    // The number after the first "nplurals" of the expression; 2 when there is none or it does not read.
    std::int64_t formCount() const;
    // The language's name in the interface language (Localization::interfaceLanguage): the stored name for
    // Ukrainian, otherwise ICU's display name with a capital first letter, the stored name when ICU has none.
    // Worked out at every call.
    std::string localizedName() const;
    std::string localizedName(std::string_view interfaceLanguage) const;

    friend bool operator==(const PluralRule &, const PluralRule &) = default;
};

namespace PluralRules {

// The built-in table of 46 rules, in its fixed order.
const std::vector<PluralRule> &rules();

// The rule of a language code: trimmed, "-" read as "_", case-insensitive, falling back to the part before
// the first "_" ("uk_UA" finds "uk"). Absent for an unknown or empty code.
std::optional<PluralRule> rule(std::string_view code);

// The localized name of the code's rule; absent when there is no rule.
std::optional<std::string> displayName(std::string_view code);

// All rules ordered by localized name in the Finder-like order of the interface language; equal names keep
// table order.
std::vector<PluralRule> sortedByName();
std::vector<PluralRule> sortedByName(std::string_view interfaceLanguage);

} // namespace PluralRules

} // namespace VelaCore

template <> struct std::hash<VelaCore::PluralRule> {
    std::size_t operator()(const VelaCore::PluralRule &r) const noexcept;
};
