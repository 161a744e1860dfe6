/*
 * Guesses a project folder by climbing from the catalog's folder for as long as the folder names
 * look like storage for translations. The guess is then written into a copy of the settings as a
 * path relative to the catalog's folder. Decisions rest on the lower-cased names and their parents
 * alone; what the folders contain is not looked at.
 */
#include "core/extraction/SourceDefaults.h"

#include "core/extraction/FileLocation.h"
#include "core/text/Unicode.h"

namespace VelaCore::SourceDefaults {

namespace {

bool isLowerASCII(char c) {
    return c >= 'a' && c <= 'z';
}
bool isLowerASCIIOrDigit(char c) {
    return isLowerASCII(c) || (c >= '0' && c <= '9');
}

// "^[a-z]{2,3}([_-][a-z0-9]{2,8})*$" over the whole name: a language code and its subtags.
bool looksLikeLocaleCode(std::string_view name) {
    std::size_t i = 0;
    while (i < name.size() && isLowerASCII(name[i]))
        ++i;
    // The leading letters must number two or three, so "uk" goes on and "lang" fails. Each later
    // part needs a separator and 2 to 8 characters, as in "pt_br"; capitals fail, so callers lower
    // the name first.
    if (i < 2 || i > 3)
        return false;
    while (i < name.size()) {
        if (name[i] != '_' && name[i] != '-')
            return false;
        const std::size_t start = ++i;
        while (i < name.size() && isLowerASCIIOrDigit(name[i]))
            ++i;
        if (i - start < 2 || i - start > 8)
            return false;
    }
    return true;
}

} // namespace

const std::vector<std::string> &exclusions() {
    static const std::vector<std::string> list{
        "node_modules", "vendor", "test", "tests", "**/*.min.js", "Gruntfile.js", "webpack.config.js"};
    return list;
}

const std::unordered_set<std::string, Unicode::CanonicalHash, Unicode::CanonicalEqual> &translationFolders() {
    static const std::unordered_set<std::string, Unicode::CanonicalHash, Unicode::CanonicalEqual> names{
        "languages", "language", "lang", "langs",        "i18n",       "l10n",
        "locale",    "locales",  "po",   "translations", "lc_messages"};
    return names;
}

std::filesystem::path projectFolder(const std::filesystem::path &catalogURL) {
    std::filesystem::path folder = FileLocation::folder(catalogURL);
    const auto &translation = translationFolders();
    for (int step = 0; step < 4; ++step) {
        // The root counts as a component: "/srv/lang" has three and may climb to "/srv", which has
        // two and stops, so the climb never reaches the root.
        std::size_t components = 0;
        for (auto it = folder.begin(); it != folder.end(); ++it)
            ++components;
        if (components < 3)
            break;
        const std::string name = Unicode::lowercased(folder.filename().string());
        const std::string parent = Unicode::lowercased(folder.parent_path().filename().string());
        // For "/w/app/resources/lang/uk", "uk" goes because its parent is "lang", then "lang"
        // itself, then "resources" since a step was already taken. "app" has the shape of a locale
        // code, but its parent "w" is no translation folder, so the climb ends there.
        const bool climb =
            translation.count(name) || (step > 0 && name == "resources") ||
            (Unicode::graphemeCount(name) <= 10 && looksLikeLocaleCode(name) && translation.count(parent));
        if (!climb)
            break;
        folder = folder.parent_path();
    }
    return folder;
}

SourceSettings suggestedSettings(const std::filesystem::path &catalogURL, const SourceSettings &current) {
    SourceSettings suggested = current;
    suggested.basePath =
        SourceSettings::relativePath(projectFolder(catalogURL), FileLocation::folder(catalogURL));
    // The base and the paths are replaced whatever `current` holds; only a non-empty exclusion
    // list survives.
    suggested.paths = {"."};
    if (suggested.excludedPaths.empty())
        suggested.excludedPaths = exclusions();
    return suggested;
}

} // namespace VelaCore::SourceDefaults
