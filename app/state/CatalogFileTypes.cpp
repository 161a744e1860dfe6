/*
 * Builds lists of MIME types with file-name patterns for catalog extensions. One extension's list
 * begins with its fixed type, if it has one, and goes on with what Qt's MIME database answers for
 * a made-up file name; the entries share the extension's globs. Lists are joined first and freed
 * of repeats afterwards, so the order of joining decides which entry survives.
 */
#include "app/state/CatalogFileTypes.h"

#include "core/text/Unicode.h"

#include <QMimeDatabase>

#include <unordered_set>

namespace VelaUI::CatalogFileTypes {

namespace {

std::vector<std::string> globsOf(std::string_view extension) {
    std::string lower = VelaCore::Unicode::lowercased(extension);
    std::string upper = VelaCore::Unicode::uppercased(extension);
    std::vector<std::string> globs{"*." + lower};
    // An extension without letters, such as "7", is the same in both cases and gets one pattern.
    if (upper != lower)
        globs.push_back("*." + upper);
    return globs;
}

} // namespace

std::string ownMimeType(std::string_view extension) {
    const std::string ext = VelaCore::Unicode::lowercased(extension);
    if (ext == "po")
        return "text/x-gettext-translation";
    if (ext == "pot")
        return "text/x-gettext-translation-template";
    if (ext == "mo")
        return "application/x-gettext-translation";
    return {};
}

std::vector<CatalogFileType> translationTypes(std::string_view extension) {
    const std::vector<std::string> globs = globsOf(extension);
    std::vector<CatalogFileType> types;
    if (std::string own = ownMimeType(extension); !own.empty())
        types.push_back({std::move(own), globs});
    // By name only: the content is not asked, so a PowerPoint template type for ".pot" is listed too.
    const QMimeDatabase database;
    const QString name = QStringLiteral("file.") + QString::fromUtf8(extension.data(), extension.size());
    for (const QMimeType &type : database.mimeTypesForFileName(name))
        types.push_back({type.name().toStdString(), globs});
    return uniqueTypes(std::move(types));
}

std::vector<CatalogFileType> uniqueTypes(std::vector<CatalogFileType> types) {
    std::unordered_set<std::string> seen;
    std::vector<CatalogFileType> unique;
    // insert() copies the type's text into the set before the entry is moved out, and its second
    // value is true only at the first sight of a type. Entries without a MIME type are dropped as
    // well.
    for (CatalogFileType &type : types)
        if (!type.mimeType.empty() && seen.insert(type.mimeType).second)
            unique.push_back(std::move(type));
    return unique;
}

const std::vector<CatalogFileType> &poTypes() {
    // Built at the first call and then kept, so a type registered with the system later doesn't
    // appear.
    static const std::vector<CatalogFileType> types = [] {
        std::vector<CatalogFileType> all;
        for (std::string_view extension : {"po", "pot", "mo"})
            for (CatalogFileType &type : translationTypes(extension))
                all.push_back(std::move(type));
        // A type registered for both "po" and "pot" stays once, with the globs of "po".
        return uniqueTypes(std::move(all));
    }();
    return types;
}

} // namespace VelaUI::CatalogFileTypes
