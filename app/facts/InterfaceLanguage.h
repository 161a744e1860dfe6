#pragma once

// The interface language: the stored override, else the first of the system's preferred languages that has a
// table, else English. Chosen once at start-up, by the window and by the batch tool alike.

#include "core/text/Localization.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VelaUI::InterfaceLanguage {

// The language whose table is the keys themselves.
inline constexpr char keyLanguage[] = "uk";

// The languages that have a table, from the build facts.
std::vector<std::string> codes();

// The first of `preferences` that one of `codes` serves: the whole code ("pt_BR"), else its language
// ("uk_UA.UTF-8", "uk-UA" → "uk"); none when nothing matches.
std::optional<std::string> match(const std::vector<std::string> &preferences,
                                 const std::vector<std::string> &codes);

// The locale variables the system's preferred languages come from; an empty value counts as unset.
struct Environment {
    std::string language; // LANGUAGE, a list separated by ":"
    std::string lcAll;
    std::string lcMessages;
    std::string lang;

    static Environment current();
};

// LANGUAGE's entries in order, then the messages locale (the first of LC_ALL, LC_MESSAGES and LANG that is
// set). "C" and "POSIX" name no language.
std::vector<std::string> systemPreferences(const Environment &environment);

// The "AppleLanguages" list in the settings store's file, read as the store reads lists, matched against
// `codes()`; none when it is absent, is not a non-empty list of texts, or names no language that has a
// table. Never the stored text itself.
std::optional<std::string> override();
// Stores a one-element list holding `code`; none removes the stored list (the system's languages rule again
// from the next start).
void setOverride(const std::optional<std::string> &code);
// The override as it was at its first use in this run (the application uses it at start-up); fixed after.
const std::optional<std::string> &overrideAtLaunch();

// The shell line of the relaunch helper: with the executable as $0 and a process id as $1, it checks up to
// 600 times, 0.1 s apart, whether that process still exists, and starts the executable once it is gone;
// when it never goes, nothing starts.
std::string relaunchScript();
// Starts the helper in a session of its own (it outlives this process); false when it could not start.
bool startRelaunchHelper(const std::string &executable, long long processID);

// The override when there is one, else the first system preference that has a table, else "en".
std::string choose(const std::optional<std::string> &override, const Environment &environment);

// The table in a compiled catalog: every translated message without context; none when the file is
// missing or unreadable.
std::shared_ptr<const VelaCore::Localization::Table> loadTable(const std::filesystem::path &moFile);

// Chooses the language, installs its table and names it the interface language; returns that language.
// A language whose table cannot be loaded falls back to the keys, so texts and language always agree.
std::string installAtLaunch();

} // namespace VelaUI::InterfaceLanguage
