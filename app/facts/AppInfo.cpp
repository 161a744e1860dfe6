/*
 * Puts together version texts and web page paths from the build facts and a language code, holding
 * no state. The overloads without arguments feed this build's values to the ones with arguments,
 * which can be tried with other input.
 */
#include "app/facts/AppInfo.h"

#include "app/facts/AppBuildInfo.h"
#include "core/text/Localization.h"

#include <string_view>

namespace VelaUI {

std::string AppInfo::version() {
    std::string_view version = QUILLMARCH_VERSION;
    return version.empty() ? std::string("0.8") : std::string(version);
}

std::string AppInfo::displayVersion() {
    return version() + " beta";
}

std::string AppInfo::versionText(std::string_view version, std::string_view build) {
    // An empty version gets the same "0.8" as version() gives, so both paths agree.
    std::string text = (version.empty() ? std::string("0.8") : std::string(version)) + " beta";
    if (!build.empty())
        text += " (" + std::string(build) + ")";
    return text;
}

std::string AppInfo::versionText() {
    return versionText(version(), AppBuildInfo::buildNumber);
}

std::string AppInfo::siteLanguage(const std::vector<std::string> &preferred) {
    // Only the first entry counts, and by prefix: "uk-UA" gives "uk", while {"en", "uk"} and an
    // empty list give "en".
    return !preferred.empty() && preferred.front().starts_with("uk") ? "uk" : "en";
}

std::string AppInfo::siteLanguage() {
    return siteLanguage({VelaCore::Localization::interfaceLanguage()});
}

std::string AppInfo::siteURL(std::string_view language) {
    return language == "uk" ? "https://quillmarch.io/" : "https://quillmarch.io/en/";
}

std::string AppInfo::pageURL(std::string_view language) {
    return siteURL(language) + "apps/quillmarch/";
}

} // namespace VelaUI
