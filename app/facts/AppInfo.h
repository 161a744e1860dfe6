#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace VelaUI {

struct AppInfo {
    // The build's version, "0.8" when the build sets none.
    static std::string version();
    // The version, a space and "beta" ("0.8 beta" unless the build sets another version).
    static std::string displayVersion();
    // "0.8 beta (42)": the display version of `version` with the build number in brackets when there is one.
    static std::string versionText(std::string_view version, std::string_view build);
    // The display version with this build's number.
    static std::string versionText();
    // The language of the product's web pages: "uk" when the first preferred language begins with "uk",
    // else "en".
    static std::string siteLanguage(const std::vector<std::string> &preferred);
    // The same for the interface language in use.
    static std::string siteLanguage();
    // The product page: the site's root for exactly "uk", its English section for any other code.
    static std::string pageURL(std::string_view language);
    // The maker's site in that language.
    static std::string siteURL(std::string_view language);
};

} // namespace VelaUI
