/*
 * Turns an issue's kind and severity into the texts and numbers that stand for them and back
 * again, and builds its id and hash from the same three fields that equality compares.
 */
#include "core/checks/ValidationIssue.h"

#include <array>

namespace VelaCore {

namespace {
// Indexed by the numeric value of Kind in both directions, so the order here has to follow the
// enum's order.
constexpr std::array<std::string_view, 7> kindTexts = {"format",    "plural", "whitespace", "newline",
                                                       "duplicate", "header", "other"};
}

std::string ValidationIssue::id() const {
    // The message goes last because it may hold "|" itself; the two parts before it never do, so
    // different issues get different ids.
    std::string out(rawValue(kind));
    out += '|';
    out += std::to_string(number(severity));
    out += '|';
    out += message;
    return out;
}

std::optional<ValidationIssue::Severity> ValidationIssue::severityFromNumber(std::int64_t number) {
    // Tested before the cast, so -1 or 3 gives nothing rather than an unnamed Severity.
    if (number < 0 || number > 2)
        return std::nullopt;
    return static_cast<Severity>(number);
}

std::string_view ValidationIssue::rawValue(Kind kind) {
    return kindTexts[static_cast<std::size_t>(kind)];
}

std::optional<ValidationIssue::Kind> ValidationIssue::kindFromRaw(std::string_view text) {
    for (std::size_t i = 0; i < kindTexts.size(); ++i)
        if (kindTexts[i] == text)
            return static_cast<Kind>(i);
    return std::nullopt;
}

} // namespace VelaCore

std::size_t
std::hash<VelaCore::ValidationIssue>::operator()(const VelaCore::ValidationIssue &issue) const noexcept {
    std::size_t seed = std::hash<std::string>{}(issue.message);
    seed ^= static_cast<std::size_t>(issue.kind) * 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
    seed ^= static_cast<std::size_t>(issue.severity) * 0xC2B2AE3D27D4EB4FULL + (seed << 6) + (seed >> 2);
    return seed;
}
