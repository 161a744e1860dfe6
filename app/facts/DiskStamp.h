#pragma once

// What a file on disk looked like when it was last read or written, to notice a change without reading it.

#include "core/io/RegularFile.h"
#include "core/text/Error.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace VelaUI {

struct DiskStamp {
    using Time = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

    std::int64_t size = 0;
    Time modified;                // with the file system's nanoseconds: two writes in one second differ
    std::uint64_t fileNumber = 0; // inode: a file renamed over the path differs even with equal size and time
    std::uint64_t device = 0;

    friend bool operator==(const DiskStamp &, const DiskStamp &) = default;

    // The file at `path`, after symbolic links; none when it can't be examined (missing, no access).
    static std::optional<DiskStamp> of(const std::filesystem::path &path);
    // The file open as `fd`: the one about to be read, or a temporary file just before it is renamed
    // into place, so that a change landing in between is seen rather than adopted.
    static std::optional<DiskStamp> ofDescriptor(int fd);
};

// A file that could not be read; the description is the system's text for the failure, or says that the
// file is not a regular one (code 0).
class FileReadError : public VelaCore::Error {
public:
    FileReadError(std::filesystem::path path, const VelaCore::FileOpenError &error);
    const std::filesystem::path &path() const { return path_; }
    int code() const { return code_; }

private:
    std::filesystem::path path_;
    int code_;
};

// A file's bytes with the stamp taken from the same descriptor before reading.
struct StampedFile {
    std::vector<std::uint8_t> data;
    DiskStamp stamp;
};

// Opens `path`, stamps it and reads it whole. Throws FileReadError.
StampedFile readStamped(const std::filesystem::path &path);

} // namespace VelaUI
