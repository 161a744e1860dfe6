#pragma once

#include "core/extraction/SourceSettings.h"
#include "core/text/Unicode.h"

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace VelaCore {

// Project defaults for catalogs that have no source settings yet.
namespace SourceDefaults {

// Paths and patterns skipped by default.
const std::vector<std::string> &exclusions();

// Lower-case names of folders that hold translations.
const std::unordered_set<std::string, Unicode::CanonicalHash, Unicode::CanonicalEqual> &translationFolders();

// The project folder guessed from where the catalog lies: climbs out of translation folders, locale-code
// folders inside them and "resources" above them, at most four levels. Lexical, never through links.
std::filesystem::path projectFolder(const std::filesystem::path &catalogURL);

// `current` pointed at the guessed project folder, scanning all of it with the default exclusions unless
// exclusions are set already.
SourceSettings suggestedSettings(const std::filesystem::path &catalogURL, const SourceSettings &current);

} // namespace SourceDefaults

} // namespace VelaCore
