#pragma once

// The content types of the three catalog files, as the file panels and the desktop entry name them: our own
// MIME type for each extension, then whatever the system's MIME database registers for that extension.

#include <string>
#include <string_view>
#include <vector>

namespace VelaUI {

struct CatalogFileType {
    std::string mimeType;
    // The extension's file-name patterns in both letter cases ("*.po", "*.PO"): panels match them as given.
    std::vector<std::string> globs;

    friend bool operator==(const CatalogFileType &, const CatalogFileType &) = default;
};

namespace CatalogFileTypes {

// "text/x-gettext-translation" for "po", "text/x-gettext-translation-template" for "pot",
// "application/x-gettext-translation" for "mo" (any letter case); empty for any other extension.
std::string ownMimeType(std::string_view extension);

// For an extension without the dot: our own type (when it has one), then every type the system registers
// for files with that extension, each with the extension's globs; made unique.
std::vector<CatalogFileType> translationTypes(std::string_view extension);

// Drops every later type whose MIME type was already seen; the order of first occurrences stays.
std::vector<CatalogFileType> uniqueTypes(std::vector<CatalogFileType> types);

// The types of "po", "pot" and "mo", in that order, joined and made unique: what the open panel allows.
const std::vector<CatalogFileType> &poTypes();

} // namespace CatalogFileTypes

} // namespace VelaUI
