#pragma once

#include "core/text/Error.h"

#include <sys/stat.h>

#include <filesystem>

namespace VelaCore {

// A file that could not be opened for reading. `code` is the system's error number, or 0 for a file that is
// not a regular one (a pipe, a device, a socket).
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

} // namespace VelaCore
