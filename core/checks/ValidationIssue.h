#pragma once

#include "core/text/Uuid.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace VelaCore {

// One finding of the checks; `message` is already localized.
struct ValidationIssue {
    // Ordered by number: info < warning < error.
    enum class Severity { info = 0, warning = 1, error = 2 };
    enum class Kind { format, plural, whitespace, newline, duplicate, header, other };

    Severity severity = Severity::info;
    Kind kind = Kind::other;
    std::string message;

    // "kind|severity number|message": the identity of a row in a list of issues.
    std::string id() const;

    static std::int64_t number(Severity severity) { return static_cast<std::int64_t>(severity); }
    static std::optional<Severity> severityFromNumber(std::int64_t number);
    static std::string_view rawValue(Kind kind);
    // Exactly the seven texts, case-sensitive.
    static std::optional<Kind> kindFromRaw(std::string_view text);

    friend bool operator==(const ValidationIssue &, const ValidationIssue &) = default;
};

// Each entry's issues in the order found, keyed by the entry's identity; entries without issues are absent.
using CatalogIssues = std::unordered_map<Uuid, std::vector<ValidationIssue>>;

} // namespace VelaCore

template <> struct std::hash<VelaCore::ValidationIssue> {
    std::size_t operator()(const VelaCore::ValidationIssue &issue) const noexcept;
};
