/*
 * Looks for the user's folders in the environment first and in the account database second. Each
 * environment value passes the same absolute-path test, so an unset, empty or relative one counts
 * as absent and the next source is tried. Whether a folder exists is not checked here.
 */
#include "core/io/HomeFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace VelaCore {

namespace {

std::optional<std::filesystem::path> absolute(const char *text) {
    if (!text || *text != '/')
        return std::nullopt;
    return std::filesystem::path(text);
}

std::optional<std::filesystem::path> accountHome() {
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit. Either size is only a first guess: ERANGE doubles
    // the buffer until it has reached 1 MiB.
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    for (;;) {
        passwd entry{};
        passwd *found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found)
            return std::nullopt;
        // pw_dir points into `buffer`, so the path must be built before this returns.
        return absolute(found->pw_dir);
    }
}

} // namespace

std::optional<std::filesystem::path> homeFolder() {
    if (auto home = absolute(std::getenv("HOME")))
        return home;
    return accountHome();
}

std::optional<std::filesystem::path> userFolder(const char *variable, const char *withinHome) {
    if (auto folder = absolute(std::getenv(variable)))
        return folder;
    const auto home = homeFolder();
    // Normalized first, so that "/." or "/tmp/.." is also seen as the root.
    if (!home || home->lexically_normal() == "/")
        return std::nullopt;
    return *home / withinHome;
}

} // namespace VelaCore
