#include "core/io/SafeFileWriter.h"

#include "core/text/Localization.h"
#include "core/text/Parallel.h"
#include "core/text/Uuid.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace VelaCore {

namespace {

constexpr int symbolicLinkBudget = 32;

int statxInto(int dirfd, const char *path, int flags, SafeFileWriter::FileStatus &status) {
    struct statx sx {};
    if (::statx(dirfd, path, flags,
                STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_INO | STATX_SIZE | STATX_MTIME,
                &sx) != 0)
        return -1;
    status.mode = sx.stx_mode;
    status.owner = sx.stx_uid;
    status.group = sx.stx_gid;
    status.immutableOrAppendOnly = (sx.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
    // As stat reports the device, so that stamps taken either way compare.
    status.stamp = {static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)), sx.stx_ino,
                    static_cast<std::int64_t>(sx.stx_size), sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    return 0;
}

// The ACL travels through libacl, so its raw attributes are skipped here.
bool isACLAttribute(std::string_view name) {
    return name == "system.posix_acl_access" || name == "system.posix_acl_default";
}

int copyExtendedAttributes(const std::string &from, int fd) {
    ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size <= 0)
        return size < 0 ? -1 : 0;
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::listxattr(from.c_str(), names.data(), names.size());
    if (size < 0)
        return -1;
    int result = 0;
    std::vector<char> value;
    for (std::size_t pos = 0; pos < static_cast<std::size_t>(size);) {
        std::string name(names.data() + pos);
        pos += name.size() + 1;
        if (name.empty() || isACLAttribute(name))
            continue;
        ssize_t length = ::getxattr(from.c_str(), name.c_str(), nullptr, 0);
        if (length >= 0) {
            value.resize(static_cast<std::size_t>(length));
            length = ::getxattr(from.c_str(), name.c_str(), value.data(), value.size());
        }
        if (length < 0 ||
            ::fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(length), 0) != 0)
            result = -1;
    }
    return result;
}

int copyAccessACL(const std::string &from, int fd) {
    acl_t acl = ::acl_get_file(from.c_str(), ACL_TYPE_ACCESS);
    if (!acl)
        return -1;
    int result = ::acl_set_fd(fd, acl);
    ::acl_free(acl);
    return result;
}

} // namespace

int SafeFileWriter::System::lstat(const std::string &path, FileStatus &status) const {
    return statxInto(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, status);
}
int SafeFileWriter::System::stat(const std::string &path, FileStatus &status) const {
    return statxInto(AT_FDCWD, path.c_str(), 0, status);
}
int SafeFileWriter::System::fstat(int fd, FileStatus &status) const {
    return statxInto(fd, "", AT_EMPTY_PATH, status);
}
int SafeFileWriter::System::readLink(const std::string &path, std::string &destination) const {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return -1;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            destination.assign(buffer.data(), static_cast<std::size_t>(n));
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}
int SafeFileWriter::System::access(const std::string &path, int mode) const {
    return ::access(path.c_str(), mode);
}
int SafeFileWriter::System::open(const std::string &path, int flags, mode_t mode) const {
    return ::open(path.c_str(), flags, mode);
}
ssize_t SafeFileWriter::System::write(int fd, const void *bytes, std::size_t count) const {
    return ::write(fd, bytes, count);
}
ssize_t SafeFileWriter::System::pwrite(int fd, const void *bytes, std::size_t count,
                                       std::uint64_t offset) const {
    return ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
}
int SafeFileWriter::System::fsync(int fd) const {
    return ::fsync(fd);
}
void SafeFileWriter::System::startWriteback(int fd, std::uint64_t offset, std::uint64_t count) const {
    ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(count), SYNC_FILE_RANGE_WRITE);
}
int SafeFileWriter::System::copyAttributes(const std::string &from, int fd) const {
    int xattrs = copyExtendedAttributes(from, fd);
    int acl = copyAccessACL(from, fd);
    return xattrs == 0 && acl == 0 ? 0 : -1;
}
int SafeFileWriter::System::fchown(int fd, uid_t owner, gid_t group) const {
    return ::fchown(fd, owner, group);
}
int SafeFileWriter::System::fchmod(int fd, mode_t mode) const {
    return ::fchmod(fd, mode);
}
int SafeFileWriter::System::close(int fd) const {
    return ::close(fd);
}
int SafeFileWriter::System::rename(const std::string &from, const std::string &to) const {
    return ::rename(from.c_str(), to.c_str());
}
int SafeFileWriter::System::renameNoReplace(const std::string &from, const std::string &to) const {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}
int SafeFileWriter::System::exchange(const std::string &first, const std::string &second) const {
    return ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE);
}
int SafeFileWriter::System::linkUnnamed(int fd, const std::string &path) const {
    // Through /proc, as only a privileged process may link a bare descriptor.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    const int code = errno;
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    errno = code;
    return -1;
}
int SafeFileWriter::System::lock(int fd, bool wait) const {
    // A lock of its own descriptor outlives the closing of `fd`, which reports the write's last errors.
    const int holder = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (holder < 0)
        return -1;
    int result;
    do
        result = ::flock(holder, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int code = errno;
        ::close(holder);
        errno = code;
        return -1;
    }
    return holder;
}
int SafeFileWriter::System::unlink(const std::string &path) const {
    return ::unlink(path.c_str());
}
uid_t SafeFileWriter::System::geteuid() const {
    return ::geteuid();
}
gid_t SafeFileWriter::System::getegid() const {
    return ::getegid();
}
mode_t SafeFileWriter::System::creationMask() const {
    // Read, not set and put back: umask() would change it for every thread meanwhile.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("Umask:"))
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
    return 022;
}

SafeFileWriter::Stamp SafeFileWriter::Stamp::of(const struct stat &status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size), status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

const SafeFileWriter::System &SafeFileWriter::System::real() {
    static const System system;
    return system;
}

bool SafeFileWriter::isSameFile(const std::filesystem::path &a, const std::filesystem::path &b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error))
        return true;
    std::error_code errorA;
    std::error_code errorB;
    const std::filesystem::path resolvedA = std::filesystem::weakly_canonical(a, errorA);
    const std::filesystem::path resolvedB = std::filesystem::weakly_canonical(b, errorB);
    if (errorA || errorB)
        return a.lexically_normal() == b.lexically_normal();
    return resolvedA == resolvedB;
}

std::filesystem::path SafeFileWriter::resolvedTarget(const std::filesystem::path &location,
                                                     const System &system) {
    std::filesystem::path path = location;
    int budget = symbolicLinkBudget;
    for (;;) {
        FileStatus status;
        if (system.lstat(path.string(), status) != 0 || !S_ISLNK(status.mode))
            return path;
        std::string destination;
        if (system.readLink(path.string(), destination) != 0) {
            int code = errno;
            throw SafeFileWriteError::system(path.string(), tr("читання посилання"), code);
        }
        if (!destination.empty() && destination.front() == '/')
            path = destination;
        else
            path = path.parent_path() / destination;
        if (--budget == 0)
            throw SafeFileWriteError::tooManySymbolicLinks(location.string());
    }
}

std::filesystem::path SafeFileWriter::write(std::span<const std::uint8_t> bytes,
                                            const std::filesystem::path &target, const System &system) {
    return write(bytes, target, Options(), system);
}

std::filesystem::path SafeFileWriter::write(std::span<const std::uint8_t> bytes,
                                            const std::filesystem::path &target, const Options &options,
                                            const System &system) {
    const std::string_view whole(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    return replace(
        [&](int fd) {
            Output out(system, fd);
            out.append(whole);
            out.flush();
        },
        target, system, options);
}

std::filesystem::path SafeFileWriter::write(std::span<const std::string_view> pieces,
                                            const std::filesystem::path &target, const System &system) {
    return write(pieces, target, Options(), system);
}

std::filesystem::path SafeFileWriter::write(std::span<const std::string_view> pieces,
                                            const std::filesystem::path &target, const Options &options,
                                            const System &system) {
    return write(
        [pieces](Output &out) {
            for (const std::string_view piece : pieces)
                out.append(piece);
        },
        target, options, system);
}

namespace {

constexpr std::size_t outputBlock = std::size_t{1} << 20;

// A failed write inside Output, turned into the writer's error where the temporary file is cleaned up.
struct OutputWriteFailed {
    int code;
};

} // namespace

void SafeFileWriter::Output::append(std::string_view bytes) {
    if (buffer_.size() + bytes.size() <= outputBlock) {
        if (buffer_.capacity() < outputBlock)
            buffer_.reserve(outputBlock);
        buffer_ += bytes;
        return;
    }
    flush();
    if (bytes.size() >= outputBlock)
        writeAll(bytes); // a large piece goes straight through
    else
        buffer_ += bytes;
}

void SafeFileWriter::Output::flush() {
    writeAll(buffer_);
    buffer_.clear();
}

void SafeFileWriter::Output::writeAll(std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // Large writes go in pieces the kernel accepts whole (it caps one write near 2 GiB).
        std::size_t piece = std::min<std::size_t>(bytes.size() - written, std::size_t{1} << 30);
        ssize_t n = positioned_ ? system_.pwrite(fd_, bytes.data() + written, piece, written_ + written)
                                : system_.write(fd_, bytes.data() + written, piece);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw OutputWriteFailed{errno};
        }
        if (n == 0) // a regular file that takes nothing would loop for ever
            throw OutputWriteFailed{EIO};
        written += static_cast<std::size_t>(n);
    }
    system_.startWriteback(fd_, written_, bytes.size());
    written_ += bytes.size();
}

std::filesystem::path SafeFileWriter::write(const std::function<void(Output &)> &produce,
                                            const std::filesystem::path &target, const System &system) {
    return write(produce, target, Options(), system);
}

std::filesystem::path SafeFileWriter::write(const std::function<void(Output &)> &produce,
                                            const std::filesystem::path &target, const Options &options,
                                            const System &system) {
    return replace(
        [&](int fd) {
            Output out(system, fd);
            produce(out);
            out.flush();
        },
        target, system, options);
}

std::filesystem::path SafeFileWriter::write(std::span<const std::uint64_t> partSizes, std::size_t workers,
                                            const std::function<void(std::size_t, Output &)> &produce,
                                            const std::filesystem::path &target, const System &system) {
    return write(partSizes, workers, produce, target, Options(), system);
}

std::filesystem::path SafeFileWriter::write(std::span<const std::uint64_t> partSizes, std::size_t workers,
                                            const std::function<void(std::size_t, Output &)> &produce,
                                            const std::filesystem::path &target, const Options &options,
                                            const System &system) {
    std::vector<std::uint64_t> starts(partSizes.size());
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < partSizes.size(); ++i) {
        starts[i] = offset;
        offset += partSizes[i];
    }
    return replace(
        [&](int fd) {
            // One Output per worker, so that its block is reused from part to part.
            std::vector<std::unique_ptr<Output>> outputs(std::max<std::size_t>(workers, 1));
            Parallel::forEachIndexShared(partSizes.size(), outputs.size(),
                                         [&](std::size_t worker, std::size_t i) {
                                             if (!outputs[worker])
                                                 outputs[worker].reset(new Output(system, fd, true));
                                             Output &out = *outputs[worker];
                                             out.written_ = starts[i];
                                             produce(i, out);
                                             out.flush();
                                             if (out.written_ != starts[i] + partSizes[i])
                                                 throw std::logic_error("a file part differs from its size");
                                         });
        },
        target, system, options);
}

namespace {

constexpr std::string_view temporaryPrefix = ".quillmarch-";
constexpr std::string_view temporarySuffix = ".tmp";

std::string temporaryPath(const std::filesystem::path &folder) {
    return (folder / (std::string(temporaryPrefix) + Uuid::random().text() + std::string(temporarySuffix)))
        .string();
}

// ".quillmarch-" with an upper-case UUID and ".tmp": the names our writes give, and no one else's.
bool isTemporaryName(std::string_view name) {
    if (!name.starts_with(temporaryPrefix) || !name.ends_with(temporarySuffix))
        return false;
    name.remove_prefix(temporaryPrefix.size());
    name.remove_suffix(temporarySuffix.size());
    if (name.size() != 36)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// The file systems and kernels without unnamed files or the two-name renames say so with these.
bool isUnsupported(int code) {
    return code == EOPNOTSUPP || code == EISDIR || code == EINVAL || code == ENOSYS;
}

// One write's temporary file. Unnamed until it replaces the target, or, where the file system can't make
// unnamed files, named from the start and readable by its owner only. Locked throughout, so that a clean-up
// of what killed writes left never takes it.
class TemporaryFile {
public:
    TemporaryFile(const SafeFileWriter::System &system, const std::filesystem::path &folder,
                  bool targetExists)
        : system_(system), folder_(folder) {
        fd_ = system.open(folder.string(), O_TMPFILE | O_WRONLY | O_CLOEXEC, targetExists ? 0600 : 0666);
        if (fd_ >= 0) {
            holder_ = system.lock(fd_, true);
            return;
        }
        if (!isUnsupported(errno))
            return;
        named_ = true;
        // A clean-up may take the name between its creation and the lock: then another name.
        for (int attempt = 0; attempt < 3; ++attempt) {
            name_ = temporaryPath(folder);
            fd_ = system.open(name_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd_ < 0) {
                name_.clear();
                return;
            }
            holder_ = system.lock(fd_, true);
            SafeFileWriter::FileStatus opened, atName;
            if (holder_ < 0 ||
                (system.fstat(fd_, opened) == 0 && system.lstat(name_, atName) == 0 &&
                 opened.stamp.inode == atName.stamp.inode && opened.stamp.device == atName.stamp.device))
                return;
            system.close(holder_);
            system.close(fd_);
            holder_ = fd_ = -1;
            name_.clear();
        }
        errno = EEXIST;
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0)
            system_.close(fd_);
        if (!name_.empty())
            system_.unlink(name_);
        if (holder_ >= 0)
            system_.close(holder_);
    }

    int fd() const { return fd_; }
    bool isNamed() const { return named_; }
    const std::string &name() const { return name_; }

    // Gives an unnamed file its name; -1 with errno when that fails.
    int giveName() {
        if (!name_.empty())
            return 0;
        std::string name = temporaryPath(folder_);
        if (system_.linkUnnamed(fd_, name) != 0)
            return -1;
        name_ = std::move(name);
        return 0;
    }
    // Closes the descriptor, keeping the lock; -1 with errno when close reports an error.
    int close() {
        const int fd = fd_;
        fd_ = -1;
        return system_.close(fd);
    }
    // The name is no longer this file's: it replaced the target, or holds the target's old file.
    void releaseName() { name_.clear(); }

private:
    const SafeFileWriter::System &system_;
    std::filesystem::path folder_;
    int fd_ = -1;
    int holder_ = -1;
    bool named_ = false;
    std::string name_;
};

// The target's file as it stands before it is replaced, held open and locked, so that once it has been
// swapped out under a temporary name no clean-up removes it before it is looked at.
class HeldTarget {
public:
    HeldTarget(const SafeFileWriter::System &system, const std::string &path) : system_(system) {
        fd_ = system.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        if (fd_ >= 0)
            holder_ = system.lock(fd_, false);
    }
    HeldTarget(const HeldTarget &) = delete;
    HeldTarget &operator=(const HeldTarget &) = delete;
    ~HeldTarget() {
        if (holder_ >= 0)
            system_.close(holder_);
        if (fd_ >= 0)
            system_.close(fd_);
    }

private:
    const SafeFileWriter::System &system_;
    int fd_ = -1;
    int holder_ = -1;
};

} // namespace

std::filesystem::path SafeFileWriter::replace(const std::function<void(int fd)> &fill,
                                              const std::filesystem::path &target, const System &system,
                                              const Options &options) {
    const std::filesystem::path resolved = resolvedTarget(target, system);
    const std::string path = resolved.string();
    // Errors name the file as the caller gave it, not a link's destination (which may be /dev/null).
    const std::string given = target.string();

    FileStatus old;
    const bool exists = system.stat(path, old) == 0;
    if (exists) {
        if (!S_ISREG(old.mode))
            throw SafeFileWriteError::notRegularFile(given);
        if (system.access(path, W_OK) != 0 || old.immutableOrAppendOnly)
            throw SafeFileWriteError::readOnly(given);
    }

    const std::filesystem::path folder = resolved.has_parent_path() ? resolved.parent_path() : ".";
    TemporaryFile temporary(system, folder, exists);
    const int fd = temporary.fd();
    if (fd < 0) {
        int code = errno;
        throw SafeFileWriteError::system(given, tr("створення тимчасового файлу"), code);
    }
    // Every failure from here on leaves the folder as it was: the temporary file goes with `temporary`.
    auto fail = [&](std::string operation, int code) {
        return SafeFileWriteError::system(given, std::move(operation), code);
    };

    try {
        fill(fd);
    } catch (const OutputWriteFailed &failure) {
        throw fail(tr("запис"), failure.code);
    }
    if (system.fsync(fd) != 0) {
        int code = errno;
        throw fail(tr("запис на диск"), code);
    }

    // A named temporary file took its mode only now, so that until the replacement no one else could
    // read it; an unnamed one was out of everyone's reach anyway.
    std::optional<mode_t> mode;
    if (exists) {
        system.copyAttributes(path, fd); // best effort, like the owner below
        if (old.owner != system.geteuid() || old.group != system.getegid())
            system.fchown(fd, old.owner, old.group);
        mode = old.mode & 07777;
    } else if (temporary.isNamed() || !options.madeFrom.empty()) {
        // A new file: what the file system gives one, less what the file it is made from withholds.
        const mode_t usual = 0666 & ~system.creationMask();
        mode_t wanted = usual;
        FileStatus source;
        if (!options.madeFrom.empty() && system.stat(options.madeFrom.string(), source) == 0)
            wanted &= source.mode;
        if (temporary.isNamed() || wanted != usual)
            mode = wanted;
    }
    if (mode && system.fchmod(fd, *mode) != 0) {
        int code = errno;
        throw fail(tr("права доступу"), code);
    }

    if (options.beforeReplace)
        options.beforeReplace(fd);

    if (temporary.giveName() != 0) {
        int code = errno;
        throw fail(tr("заміна файлу"), code);
    }
    if (temporary.close() != 0) {
        int code = errno;
        throw fail(tr("закриття"), code);
    }
    const std::string &name = temporary.name();

    if (!options.expectedTarget) {
        if (system.rename(name, path) != 0) {
            int code = errno;
            throw fail(tr("заміна файлу"), code);
        }
        temporary.releaseName();
        return resolved;
    }

    // Replaced only while it is still the file last seen.
    const std::optional<Stamp> &expected = options.expectedTarget->stamp;
    HeldTarget held(system, path);
    FileStatus now;
    const bool present = system.lstat(path, now) == 0;
    if (expected ? !present || now.stamp != *expected : present)
        throw SafeFileWriteError::targetChanged(given);
    auto renameAnyway = [&] {
        if (system.rename(name, path) != 0) {
            int code = errno;
            throw fail(tr("заміна файлу"), code);
        }
        temporary.releaseName();
    };

    if (!expected) {
        if (system.renameNoReplace(name, path) == 0) {
            temporary.releaseName();
            return resolved;
        }
        const int code = errno;
        if (code == EEXIST)
            throw SafeFileWriteError::targetChanged(given);
        if (!isUnsupported(code))
            throw fail(tr("заміна файлу"), code);
        renameAnyway(); // checked just before: the gap that remains is this call's
        return resolved;
    }

    if (system.exchange(name, path) != 0) {
        const int code = errno;
        if (code == ENOENT)
            throw SafeFileWriteError::targetChanged(given); // removed since the check
        if (!isUnsupported(code))
            throw fail(tr("заміна файлу"), code);
        renameAnyway();
        return resolved;
    }
    // `name` now holds the target's old file: it must be the one last seen, not written meanwhile.
    FileStatus swapped;
    if (system.lstat(name, swapped) == 0 && swapped.stamp == *expected) {
        system.unlink(name); // what remains if this fails is cleaned up as a stale temporary file
        temporary.releaseName();
        return resolved;
    }
    if (system.exchange(name, path) != 0) {
        // Their file back in its place at the least (ours is gone; the caller still has its bytes); where
        // even that fails, it stays under the temporary name rather than be removed with it.
        system.rename(name, path);
        temporary.releaseName();
    }
    throw SafeFileWriteError::targetChanged(given);
}

std::size_t SafeFileWriter::removeStaleTemporaries(const std::filesystem::path &folder,
                                                   const System &system) {
    std::size_t removed = 0;
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    for (const std::filesystem::directory_iterator end; !error && entry != end; entry.increment(error)) {
        if (!isTemporaryName(entry->path().filename().string()))
            continue;
        const std::string path = entry->path().string();
        FileStatus seen;
        if (system.lstat(path, seen) != 0 || !S_ISREG(seen.mode) || seen.owner != system.geteuid())
            continue;
        const int fd = system.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        if (fd < 0)
            continue;
        // Held by no writer, and still the file looked at.
        const int holder = system.lock(fd, false);
        FileStatus opened;
        if (holder >= 0 && system.fstat(fd, opened) == 0 && opened.stamp.inode == seen.stamp.inode &&
            opened.stamp.device == seen.stamp.device && system.unlink(path) == 0)
            ++removed;
        if (holder >= 0)
            system.close(holder);
        system.close(fd);
    }
    return removed;
}

} // namespace VelaCore
