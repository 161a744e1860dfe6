#pragma once

#include "core/text/Error.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace VelaCore {

// The system's text for an error number (errno).
std::string systemErrorText(int code);

// An open file descriptor, closed when this ends.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor &operator=(FileDescriptor other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// A file that could not be opened or read to its end. `code` is the system's error number, or 0 for a file
// that is not a regular one (a pipe, a device, a socket).
class FileOpenError : public Error {
public:
    FileOpenError(const std::filesystem::path &path, int code);
    int code() const { return code_; }

private:
    int code_;
};

// Opens `path` for reading without waiting on it and refuses what is not a regular file before a byte is
// read: a pipe without a writer would hold the reader for good, and a device such as /dev/zero never ends.
// The descriptor is close-on-exec, for ordinary blocking reads; the caller closes it. `status` gets the
// file's status. Throws FileOpenError (EISDIR for a folder).
int openRegularFile(const std::filesystem::path &path, struct stat &status);

// A regular file read whole, and its status as it was opened.
struct RegularFileContents {
    std::vector<std::uint8_t> bytes;
    struct stat status {};
};

// Opens `path` as openRegularFile does and reads it to its end, however it grows meanwhile. A file of more
// than `largest` bytes is not read (EFBIG). Throws FileOpenError.
RegularFileContents readRegularFile(const std::filesystem::path &path,
                                    std::size_t largest = std::numeric_limits<std::size_t>::max());

} // namespace VelaCore
