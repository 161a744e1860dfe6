#pragma once

#include "core/io/SafeFileWriteError.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace VelaCore {

// Replaces a file atomically: the bytes go to a temporary file beside the target, are flushed, take over the
// old file's permissions, owner, extended attributes and ACL, and replace the target by a rename. The
// temporary file has no name while it is written (O_TMPFILE) and gets one, ".quillmarch-<UUID>.tmp", only
// at the moment of replacement; where the file system can't make unnamed files it is created under that
// name, readable by its owner only and locked while written, so that a clean-up never takes a live one.
// Saving through a symbolic link replaces the file at the end of the chain and keeps the link; errors name
// the target as given.
struct SafeFileWriter {
    // A file as it was last seen: a different file, or the same one written since, differs in one of these.
    struct Stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        friend bool operator==(const Stamp &, const Stamp &) = default;
        // The stamp of the file `status` describes.
        static Stamp of(const struct stat &status);
    };

    struct FileStatus {
        mode_t mode = 0;
        uid_t owner = 0;
        gid_t group = 0;
        bool immutableOrAppendOnly = false;
        Stamp stamp;
    };

    // The system calls the writer makes, each returning what the call returns and leaving errno set.
    // The real ones are used unless a caller (a test) passes its own to make a step fail.
    class System {
    public:
        virtual ~System() = default;
        virtual int lstat(const std::string &path, FileStatus &status) const;
        virtual int stat(const std::string &path, FileStatus &status) const;
        virtual int fstat(int fd, FileStatus &status) const;
        // The link's destination into `destination`; 0 or -1.
        virtual int readLink(const std::string &path, std::string &destination) const;
        virtual int access(const std::string &path, int mode) const;
        virtual int open(const std::string &path, int flags, mode_t mode) const;
        virtual ssize_t write(int fd, const void *bytes, std::size_t count) const;
        virtual ssize_t pwrite(int fd, const void *bytes, std::size_t count, std::uint64_t offset) const;
        virtual int fsync(int fd) const;
        // Asks the kernel to start writing a range to the disk now, without waiting; the fsync at the end
        // then has less left to wait for. A hint: its result is ignored.
        virtual void startWriteback(int fd, std::uint64_t offset, std::uint64_t count) const;
        // Extended attributes and the access ACL of `from` onto `fd`; -1 when any could not be copied.
        virtual int copyAttributes(const std::string &from, int fd) const;
        virtual int fchown(int fd, uid_t owner, gid_t group) const;
        virtual int fchmod(int fd, mode_t mode) const;
        virtual int close(int fd) const;
        virtual int rename(const std::string &from, const std::string &to) const;
        // rename that fails with EEXIST when `to` exists.
        virtual int renameNoReplace(const std::string &from, const std::string &to) const;
        // Swaps the files at the two paths in one step.
        virtual int exchange(const std::string &first, const std::string &second) const;
        // Gives the unnamed file open as `fd` the name `path`.
        virtual int linkUnnamed(int fd, const std::string &path) const;
        // An exclusive lock on the file open as `fd`, waiting for it or not: a descriptor that holds it until
        // closed, or -1.
        virtual int lock(int fd, bool wait) const;
        virtual int unlink(const std::string &path) const;
        virtual uid_t geteuid() const;
        virtual gid_t getegid() const;
        // The process's file mode creation mask.
        virtual mode_t creationMask() const;

        static const System &real();
    };

    // Returns the location actually written (the target after symbolic links are resolved).
    static std::filesystem::path write(std::span<const std::uint8_t> bytes,
                                       const std::filesystem::path &target,
                                       const System &system = System::real());
    struct Options {
        // Called with the temporary file's descriptor once its bytes, owner and permissions are final, right
        // before it replaces the target: what is learned from it there describes exactly what was written,
        // whatever happens to the path afterwards.
        std::function<void(int fd)> beforeReplace;
        // When set, the target is replaced only while it is still the file last seen, so that another
        // program's write is never replaced unseen: `stamp` is that file's, none when there was no file.
        // Checked right before the replacement and, where the file system swaps two names in one step, on
        // the file swapped out, which is swapped back when it differs. A difference raises targetChanged
        // with the target as the other program left it.
        struct ExpectedTarget {
            std::optional<Stamp> stamp;
        };
        std::optional<ExpectedTarget> expectedTarget;
        // The file the target is made from, such as the catalog an MO file is compiled from: a target that
        // does not exist yet gets none of the permissions this file lacks, so it is never more open. Empty,
        // or a file that can't be examined: a new file's usual permissions.
        std::filesystem::path madeFrom;
    };
    static std::filesystem::path write(std::span<const std::uint8_t> bytes,
                                       const std::filesystem::path &target, const Options &options,
                                       const System &system = System::real());
    // The same with the file's bytes given as consecutive pieces, written one after the other.
    static std::filesystem::path write(std::span<const std::string_view> pieces,
                                       const std::filesystem::path &target,
                                       const System &system = System::real());
    static std::filesystem::path write(std::span<const std::string_view> pieces,
                                       const std::filesystem::path &target, const Options &options,
                                       const System &system = System::real());

    // Takes a file's bytes in order; small pieces are gathered and written in large blocks.
    class Output {
    public:
        void append(std::string_view bytes);

    private:
        friend struct SafeFileWriter;
        Output(const System &system, int fd, bool positioned = false)
            : system_(system), fd_(fd), positioned_(positioned) {}
        void flush();
        void writeAll(std::string_view bytes);
        const System &system_;
        int fd_;
        bool positioned_; // writes go to `written_` with pwrite, so that several Outputs can share the file
        std::uint64_t written_ = 0;
        std::string buffer_;
    };
    // The same with the bytes handed to the Output by `produce` as they are made, so that a large file is
    // never held in memory whole. When `produce` throws, the target is left as it was, with no temporary
    // file.
    static std::filesystem::path write(const std::function<void(Output &)> &produce,
                                       const std::filesystem::path &target,
                                       const System &system = System::real());
    static std::filesystem::path write(const std::function<void(Output &)> &produce,
                                       const std::filesystem::path &target, const Options &options,
                                       const System &system = System::real());
    // The same with the file made of consecutive parts of known sizes: produce(i, out) hands part i to `out`.
    // Parts are made by up to `workers` threads side by side, each writing its parts at their places in the
    // file. A part that comes out longer or shorter than its size is a std::logic_error.
    static std::filesystem::path write(std::span<const std::uint64_t> partSizes, std::size_t workers,
                                       const std::function<void(std::size_t, Output &)> &produce,
                                       const std::filesystem::path &target,
                                       const System &system = System::real());
    static std::filesystem::path write(std::span<const std::uint64_t> partSizes, std::size_t workers,
                                       const std::function<void(std::size_t, Output &)> &produce,
                                       const std::filesystem::path &target, const Options &options,
                                       const System &system = System::real());
    // Whether two paths name one file, so that writing one replaces the other: the same path, links to one
    // file, or other names of it. Paths that can't be resolved count as one when they read the same.
    static bool isSameFile(const std::filesystem::path &a, const std::filesystem::path &b);
    // The location at the end of the chain of symbolic links starting at `location` (at most 31 links).
    static std::filesystem::path resolvedTarget(const std::filesystem::path &location,
                                                const System &system = System::real());

    // Removes the temporary files that writes killed part way left in `folder`: ours (by name and owner)
    // and held by no live writer. Returns how many went; failures are skipped.
    static std::size_t removeStaleTemporaries(const std::filesystem::path &folder,
                                              const System &system = System::real());

private:
    // Everything around filling the temporary file `fd`, which `fill` does.
    static std::filesystem::path replace(const std::function<void(int fd)> &fill,
                                         const std::filesystem::path &target, const System &system,
                                         const Options &options = {});
};

} // namespace VelaCore
