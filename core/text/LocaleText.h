#pragma once

// Locale-bound text services over ICU: fixed-pattern dates, language display names, first-letter
// capitalization and the Finder-like comparison of names.

#include <chrono>
#include <string>
#include <string_view>

namespace VelaCore::LocaleText {

// `time` formatted with an ICU date pattern in the "en_US_POSIX" locale and the host's current time zone
// (read again at every call, so a changed TZ takes effect).
std::string formatDate(std::chrono::system_clock::time_point time, std::string_view pattern);

} // namespace VelaCore::LocaleText
