/*
 * Turns the result of stat or fstat into a DiskStamp that can be compared with ==, so that a path,
 * an open descriptor and a finished read give stamps of the same form. readStamped() also turns
 * the core's open error into one that carries the path.
 */
#include "app/facts/DiskStamp.h"

#include "core/io/RegularFile.h"

#include <sys/stat.h>

namespace VelaUI {

namespace {

DiskStamp fromStat(const struct stat &st) {
    DiskStamp stamp;
    stamp.size = static_cast<std::int64_t>(st.st_size);
    // Seconds and nanoseconds are added as durations, so 5 s and 20 ns become 5000000020 ns.
    stamp.modified = DiskStamp::Time(std::chrono::seconds(st.st_mtim.tv_sec) +
                                     std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    stamp.fileNumber = static_cast<std::uint64_t>(st.st_ino);
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    return stamp;
}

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

FileReadError::FileReadError(std::filesystem::path path, const VelaCore::FileOpenError &error)
    : VelaCore::Error(error.description()), path_(std::move(path)), code_(error.code()) {}

StampedFile readStamped(const std::filesystem::path &path) {
    try {
        VelaCore::RegularFileContents contents = VelaCore::readRegularFile(path);
        // The status comes with the bytes, so no second look at the path can pair them with
        // another file's stamp.
        return {std::move(contents.bytes), fromStat(contents.status)};
    } catch (const VelaCore::FileOpenError &error) {
        throw FileReadError(path, error);
    }
}

} // namespace VelaUI
