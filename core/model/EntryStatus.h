#pragma once

#include <optional>
#include <string_view>

namespace VelaCore {

enum class EntryStatus { translated, fuzzy, untranslated, obsolete, error };

std::string_view rawValue(EntryStatus status);
// Exactly the five texts, case-sensitive.
std::optional<EntryStatus> entryStatusFromRaw(std::string_view text);

} // namespace VelaCore
