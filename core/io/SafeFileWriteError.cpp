/*
 * Builds the errors for a file that could not be replaced, pairing each kind with a localized
 * message. The message is made before the path is moved into the error, as both need the same
 * string. The error keeps the whole path, while messages show its last component, except the one
 * about symbolic links. Only system errors carry an operation and a code; the others leave them
 * empty and 0.
 */
#include "core/io/SafeFileWriteError.h"

#include "core/io/RegularFile.h"
#include "core/text/Localization.h"

#include <filesystem>

namespace VelaCore {

namespace {

// "/home/u/uk.po" gives "uk.po"; a path that ends in a slash gives an empty name.
std::string lastComponent(const std::string &path) {
    return std::filesystem::path(path).filename().string();
}

} // namespace

SafeFileWriteError SafeFileWriteError::readOnly(std::string path) {
    std::string description = tr("Файл «%@» доступний лише для читання.", lastComponent(path));
    return SafeFileWriteError(Kind::readOnly, std::move(path), {}, 0, std::move(description));
}

SafeFileWriteError SafeFileWriteError::notRegularFile(std::string path) {
    std::string description =
        tr("«%@» не є звичайним файлом, тому його не перезаписано.", lastComponent(path));
    return SafeFileWriteError(Kind::notRegularFile, std::move(path), {}, 0, std::move(description));
}

SafeFileWriteError SafeFileWriteError::tooManySymbolicLinks(std::string path) {
    std::string description = tr("Забагато символьних посилань у шляху «%@».", path);
    return SafeFileWriteError(Kind::tooManySymbolicLinks, std::move(path), {}, 0, std::move(description));
}

SafeFileWriteError SafeFileWriteError::system(std::string path, std::string operation, std::int32_t code) {
    // Uses the code passed in rather than errno, which later calls may have changed.
    std::string description =
        tr("Не вдалося записати «%@» (%@): %@.", lastComponent(path), operation, systemErrorText(code));
    return SafeFileWriteError(Kind::system, std::move(path), std::move(operation), code,
                              std::move(description));
}

SafeFileWriteError SafeFileWriteError::targetChanged(std::string path) {
    std::string description =
        tr("Файл «%@» змінила інша програма під час запису, тому його не замінено.", lastComponent(path));
    return SafeFileWriteError(Kind::targetChanged, std::move(path), {}, 0, std::move(description));
}

} // namespace VelaCore
