#pragma once

// Locale-bound text services over ICU: fixed-pattern dates, language display names, first-letter
// capitalization and the Finder-like comparison of names.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace VelaCore::LocaleText {

// `time` formatted with an ICU date pattern in the "en_US_POSIX" locale and the host's current time zone
// (read again at every call, so a changed TZ takes effect).
std::string formatDate(std::chrono::system_clock::time_point time, std::string_view pattern);

// `time` in the medium date and medium time styles of `locale` ("en_US": "Jan 5, 2026, 3:04:05 PM"), and
// the time of day alone in the medium time style ("3:04:05 PM"); the host's current time zone.
std::string mediumDateTime(std::chrono::system_clock::time_point time, std::string_view locale);
std::string mediumTime(std::chrono::system_clock::time_point time, std::string_view locale);

// The display name of the locale identifier `code` ("pt_BR") in the language `language`; absent when ICU has
// no name for it in that language (never a stand-in taken from the machine's default locale).
std::optional<std::string> languageDisplayName(std::string_view code, std::string_view language);

// `text` with its first user-perceived character upper-cased under `language`'s rules.
std::string uppercasingFirstCharacter(std::string_view text, std::string_view language);

// The Finder-like comparison of names in `language`: letter case and width are ignored, accents count, runs
// of digits compare by value; names equal under those rules are then ordered strictly, so only identical
// names compare equal. Made per use; not for hot paths.
class NameCollator {
public:
    explicit NameCollator(std::string_view language);
    ~NameCollator();
    NameCollator(const NameCollator &) = delete;
    NameCollator &operator=(const NameCollator &) = delete;

    // Negative, zero or positive.
    int compare(std::string_view a, std::string_view b) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace VelaCore::LocaleText
