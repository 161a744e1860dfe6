#pragma once

// Finds the parts of a message that an MO file stores as system-dependent strings, for the C library to
// expand when it loads the file: <inttypes.h> macros in C format directives ("%<PRIuMAX>") and, in
// translations, the "I" flag (locale digits). The rules are GNU msgfmt's, so that our files equal its own.

#include "core/model/POEntry.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VelaCore::SystemDependentStrings {

// A byte range of a string that the loader replaces: "<PRIuMAX>" with its brackets, or the "I" flag.
struct Interval {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const Interval &) const = default;
};

// The system-dependent parts of a C format string, in order; none when the string is not a valid C format
// string (then msgfmt stores it as it is). `translated` admits the "I" flag.
std::vector<Interval> find(std::string_view format, bool translated);

// Whether the entry's flags leave it a C or Objective-C format string, "possible-" ones included; of
// contradicting flags the last one counts.
bool isCFormat(const POEntry &entry);

// A message as the system-dependent tables hold it.
struct Message {
    std::string original;    // key, NUL, and msgid_plural with its NUL for a plural
    std::string translation; // the forms, each followed by NUL
    std::vector<Interval> originalParts, translationParts;
};

// The entry as a system-dependent message, or nothing when its strings have no such parts.
std::optional<Message> message(const POEntry &entry);

} // namespace VelaCore::SystemDependentStrings
