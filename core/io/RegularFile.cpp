#include "core/io/RegularFile.h"

#include "core/text/Localization.h"
#include "core/text/Parallel.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace VelaCore {

namespace {

std::string describe(const std::filesystem::path &path, int code) {
    if (code == 0)
        return tr("«%@» не є звичайним файлом, тому його не прочитано.", path.filename().string());
    return systemErrorText(code);
}

} // namespace

std::string systemErrorText(int code) {
    char buffer[256];
    return strerror_r(code, buffer, sizeof buffer); // the GNU form returns the message
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

FileOpenError::FileOpenError(const std::filesystem::path &path, int code)
    : Error(describe(path, code)), code_(code) {}

int openRegularFile(const std::filesystem::path &path, struct stat &status) {
    // Opening a pipe for reading waits for a writer unless it is non-blocking.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        // A socket cannot be opened at all (ENXIO): it is no regular file either.
        if (code == ENXIO && ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode))
            throw FileOpenError(path, 0);
        throw FileOpenError(path, code);
    }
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

RegularFileContents readRegularFile(const std::filesystem::path &path, std::size_t largest) {
    RegularFileContents file;
    const FileDescriptor fd(openRegularFile(path, file.status));
    const auto size = static_cast<std::size_t>(std::max<off_t>(file.status.st_size, 0));
    if (size > largest)
        throw FileOpenError(path, EFBIG);
    // The size is a hint: a file that grows or shrinks while being read is read to its end (one spare byte
    // sees the end without a second allocation). A large file's buffer is made resident first, in huge pages
    // and on every core: page by page, its faults took longer than the read itself.
    std::vector<std::uint8_t> &bytes = file.bytes;
    bytes.reserve(size + 1);
    Parallel::populate(bytes.data(), bytes.capacity());
    bytes.resize(size + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileOpenError(path, errno);
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
        if (filled > largest)
            throw FileOpenError(path, EFBIG);
    }
    bytes.resize(filled);
    return file;
}

} // namespace VelaCore
