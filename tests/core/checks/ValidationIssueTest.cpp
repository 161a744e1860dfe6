/*
 * Pins down the text and number forms of a validation issue. The identity string is built from the
 * same kind names and severity numbers that the conversion functions translate, so changing one of
 * them changes the identities too.
 */
#include "core/checks/ValidationIssue.h"

#include <gtest/gtest.h>

using namespace VelaCore;
using Severity = ValidationIssue::Severity;
using Kind = ValidationIssue::Kind;

TEST(ValidationIssueTest, IdentityJoinsKindSeverityNumberAndMessage) {
    ValidationIssue issue{Severity::warning, Kind::plural, "Заповнено 1 з 2 форм множини."};
    EXPECT_EQ(issue.id(), "plural|1|Заповнено 1 з 2 форм множини.");
    // The message goes in last and unescaped, so a bar inside it does not blur the first two
    // fields. The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ((ValidationIssue{Severity::error, Kind::format, "a|b"}).id(), "format|2|a|b");
    EXPECT_EQ((ValidationIssue{Severity::info, Kind::header, ""}).id(), "header|0|");
    EXPECT_EQ(issue, (ValidationIssue{Severity::warning, Kind::plural, "Заповнено 1 з 2 форм множини."}));
    EXPECT_NE(issue, (ValidationIssue{Severity::error, Kind::plural, "Заповнено 1 з 2 форм множини."}));
    // Equal issues must hash equally, or unordered containers would treat a copy as a different
    // issue.
    EXPECT_EQ(std::hash<ValidationIssue>{}(issue), std::hash<ValidationIssue>{}(ValidationIssue(issue)));
}

TEST(ValidationIssueTest, ConvertsSeveritiesAndKindsExactly) {
    EXPECT_LT(Severity::info, Severity::warning);
    EXPECT_LT(Severity::warning, Severity::error);
    for (std::int64_t n : {0, 1, 2})
        EXPECT_EQ(ValidationIssue::number(*ValidationIssue::severityFromNumber(n)), n);
    EXPECT_FALSE(ValidationIssue::severityFromNumber(3));
    EXPECT_FALSE(ValidationIssue::severityFromNumber(-1));

    const std::pair<Kind, const char *> kinds[] = {
        {Kind::format, "format"},   {Kind::plural, "plural"},       {Kind::whitespace, "whitespace"},
        {Kind::newline, "newline"}, {Kind::duplicate, "duplicate"}, {Kind::header, "header"},
        {Kind::other, "other"},
    };
    // Each kind is converted in both directions, so a name changed on one side only is caught.
    for (auto [kind, text] : kinds) {
        EXPECT_EQ(ValidationIssue::rawValue(kind), text);
        EXPECT_EQ(ValidationIssue::kindFromRaw(text), kind);
    }
    // The lookup is case-sensitive and accepts only the exact names.
    EXPECT_FALSE(ValidationIssue::kindFromRaw("Format"));
    EXPECT_FALSE(ValidationIssue::kindFromRaw(""));
}
