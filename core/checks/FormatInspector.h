#pragma once

// Finds the placeholders of format strings: printf style (with Python's "%(name)s" form), PHP sprintf and
// Java MessageFormat. Stateless; safe on any thread.

#include "core/checks/FormatSpecifier.h"

#include <string>
#include <string_view>
#include <vector>

namespace VelaCore::FormatInspector {

// Groups: 1 argument number, 2 width, 3 argument of a "*" width, 4 precision, 5 argument of a "*" precision,
// 6 length modifier, 7 conversion. "I" is glibc's flag for the locale's digits ("%Id"); a "." without
// digits is a precision of zero ("%.s" still takes its argument).
inline constexpr std::string_view cPattern =
    R"(%(?:([0-9]+)\$)?[-+ #0'I]*(\*(?:([0-9]+)\$)?|[0-9]+)?(?:\.(\*(?:([0-9]+)\$)?|[0-9]*))?(hh|h|ll|l|j|z|t|L)?([diouxXeEfFgGaAcsSpn@r%]))";
// Groups: 1 argument number, 2 width, 3 precision, 4 conversion.
inline constexpr std::string_view phpPattern =
    R"(%(?:([0-9]+)\$)?(?:[-+ 0]|'.)*([0-9]+)?(?:\.([0-9]+))?l?([bcdeEfFgGhHosuxX%]))";
// Groups: 1 name, 2 conversion.
inline constexpr std::string_view pythonPattern =
    R"(%\(([^)]+)\)[-+ #0]*(?:[0-9]+)?(?:\.[0-9]+)?[hlL]?([diouxXeEfFgGcrsa]))";

// printf placeholders (each "*" argument before its placeholder), then Python named placeholders; a "%"
// that is part of a literal percent sign ("%%", "%5%") starts no named placeholder.
std::vector<FormatSpecifier> specifiers(std::string_view text);
std::vector<FormatSpecifier> phpSpecifiers(std::string_view text);
std::vector<FormatSpecifier> javaSpecifiers(std::string_view text);

// The signatures sorted by code unit and joined with ", "; "немає" (localized) for none.
std::string describe(const std::vector<FormatSpecifier> &specifiers);

} // namespace VelaCore::FormatInspector
