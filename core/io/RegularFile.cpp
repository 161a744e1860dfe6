#include "core/io/RegularFile.h"

#include "core/text/Localization.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace VelaCore {

namespace {

std::string describe(const std::filesystem::path &path, int code) {
    if (code == 0)
        return tr("«%@» не є звичайним файлом, тому його не прочитано.", path.filename().string());
    char buffer[256];
    return strerror_r(code, buffer, sizeof buffer); // the GNU form returns the message
}

} // namespace

FileOpenError::FileOpenError(const std::filesystem::path &path, int code)
    : Error(describe(path, code)), code_(code) {}

int openRegularFile(const std::filesystem::path &path, struct stat &status) {
    // Opening a pipe for reading waits for a writer unless it is non-blocking.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw FileOpenError(path, errno);
    auto refuse = [&](int code) {
        ::close(fd);
        return FileOpenError(path, code);
    };
    if (::fstat(fd, &status) != 0)
        throw refuse(errno);
    if (S_ISDIR(status.st_mode))
        throw refuse(EISDIR);
    if (!S_ISREG(status.st_mode))
        throw refuse(0);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw refuse(errno);
    return fd;
}

} // namespace VelaCore
