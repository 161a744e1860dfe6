#include "app/facts/DiskStamp.h"

#include "core/io/RegularFile.h"
#include "core/text/Parallel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace VelaUI {

namespace {

DiskStamp fromStat(const struct stat &st) {
    DiskStamp stamp;
    stamp.size = static_cast<std::int64_t>(st.st_size);
    stamp.modified = DiskStamp::Time(std::chrono::seconds(st.st_mtim.tv_sec) +
                                     std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    stamp.fileNumber = static_cast<std::uint64_t>(st.st_ino);
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    return stamp;
}

std::string systemText(int code) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in `buffer`.
    return ::strerror_r(code, buffer, sizeof buffer);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::optional<DiskStamp> DiskStamp::of(const std::filesystem::path &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return fromStat(st);
}

std::optional<DiskStamp> DiskStamp::ofDescriptor(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return fromStat(st);
}

FileReadError::FileReadError(std::filesystem::path path, int code)
    : VelaCore::Error(systemText(code)), path_(std::move(path)), code_(code) {}

FileReadError::FileReadError(std::filesystem::path path, const VelaCore::FileOpenError &error)
    : VelaCore::Error(error.description()), path_(std::move(path)), code_(error.code()) {}

StampedFile readStamped(const std::filesystem::path &path) {
    struct stat st {};
    int opened = -1;
    try {
        opened = VelaCore::openRegularFile(path, st);
    } catch (const VelaCore::FileOpenError &error) {
        throw FileReadError(path, error);
    }
    Descriptor fd(opened);

    StampedFile file{{}, fromStat(st)};
    // The size is a hint: a file that grows or shrinks while being read is read to its end (one spare
    // byte sees the end without a second allocation).
    const std::size_t expected = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1;
    // A large file's buffer is made resident first, in huge pages and on every core: page by page, its
    // faults took longer than the read itself.
    file.data.reserve(expected);
    VelaCore::Parallel::populate(file.data.data(), file.data.capacity());
    file.data.resize(expected);
    std::size_t filled = 0;
    for (;;) {
        if (filled == file.data.size())
            file.data.resize(file.data.size() * 2);
        ssize_t n = ::read(fd.get(), file.data.data() + filled, file.data.size() - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileReadError(path, errno);
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    file.data.resize(filled);
    return file;
}

} // namespace VelaUI
