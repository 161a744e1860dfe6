#include "core/io/SafeFileWriter.h"

#include "core/text/Localization.h"
#include "core/text/Parallel.h"
#include "core/text/Uuid.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace VelaCore {

namespace {

constexpr int symbolicLinkBudget = 32;

int statxInto(const std::string &path, int flags, SafeFileWriter::FileStatus &status) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID, &sx) != 0)
        return -1;
    status.mode = sx.stx_mode;
    status.owner = sx.stx_uid;
    status.group = sx.stx_gid;
    status.immutableOrAppendOnly = (sx.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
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
    return statxInto(path, AT_SYMLINK_NOFOLLOW, status);
}
int SafeFileWriter::System::stat(const std::string &path, FileStatus &status) const {
    return statxInto(path, 0, status);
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
int SafeFileWriter::System::unlink(const std::string &path) const {
    return ::unlink(path.c_str());
}
uid_t SafeFileWriter::System::geteuid() const {
    return ::geteuid();
}
gid_t SafeFileWriter::System::getegid() const {
    return ::getegid();
}

const SafeFileWriter::System &SafeFileWriter::System::real() {
    static const System system;
    return system;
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
    return write(bytes, target, BeforeReplace(), system);
}

std::filesystem::path SafeFileWriter::write(std::span<const std::uint8_t> bytes,
                                            const std::filesystem::path &target,
                                            const BeforeReplace &beforeReplace, const System &system) {
    const std::string_view whole(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    return replace(
        [&](int fd) {
            Output out(system, fd);
            out.append(whole);
            out.flush();
        },
        target, system, beforeReplace);
}

std::filesystem::path SafeFileWriter::write(std::span<const std::string_view> pieces,
                                            const std::filesystem::path &target, const System &system) {
    return write(
        [pieces](Output &out) {
            for (const std::string_view piece : pieces)
                out.append(piece);
        },
        target, system);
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
    return replace(
        [&](int fd) {
            Output out(system, fd);
            produce(out);
            out.flush();
        },
        target, system);
}

std::filesystem::path SafeFileWriter::write(std::span<const std::uint64_t> partSizes, std::size_t workers,
                                            const std::function<void(std::size_t, Output &)> &produce,
                                            const std::filesystem::path &target, const System &system) {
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
        target, system);
}

std::filesystem::path SafeFileWriter::replace(const std::function<void(int fd)> &fill,
                                              const std::filesystem::path &target, const System &system,
                                              const BeforeReplace &beforeReplace) {
    const std::filesystem::path resolved = resolvedTarget(target, system);
    const std::string path = resolved.string();

    FileStatus old;
    const bool exists = system.stat(path, old) == 0;
    if (exists) {
        if (!S_ISREG(old.mode))
            throw SafeFileWriteError::notRegularFile(path);
        if (system.access(path, W_OK) != 0 || old.immutableOrAppendOnly)
            throw SafeFileWriteError::readOnly(path);
    }

    const std::string temporary =
        (resolved.parent_path() / (".quillmarch-" + Uuid::random().text() + ".tmp")).string();
    const int fd = system.open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd < 0) {
        int code = errno;
        throw SafeFileWriteError::system(path, tr("створення тимчасового файлу"), code);
    }

    // Every failure from here on closes the descriptor (while open) and removes the temporary file.
    bool open = true;
    auto fail = [&](std::string operation, int code) {
        if (open)
            system.close(fd);
        system.unlink(temporary);
        return SafeFileWriteError::system(path, std::move(operation), code);
    };

    try {
        fill(fd);
    } catch (const OutputWriteFailed &failure) {
        throw fail(tr("запис"), failure.code);
    } catch (...) {
        system.close(fd);
        system.unlink(temporary);
        throw;
    }
    if (system.fsync(fd) != 0) {
        int code = errno;
        throw fail(tr("запис на диск"), code);
    }

    if (exists) {
        system.copyAttributes(path, fd); // best effort, like the owner below
        if (old.owner != system.geteuid() || old.group != system.getegid())
            system.fchown(fd, old.owner, old.group);
        if (system.fchmod(fd, old.mode & 07777) != 0) {
            int code = errno;
            throw fail(tr("права доступу"), code);
        }
    }

    if (beforeReplace) {
        try {
            beforeReplace(fd);
        } catch (...) {
            system.close(fd);
            system.unlink(temporary);
            throw;
        }
    }

    open = false;
    if (system.close(fd) != 0) {
        int code = errno;
        throw fail(tr("закриття"), code);
    }
    if (system.rename(temporary, path) != 0) {
        int code = errno;
        throw fail(tr("заміна файлу"), code);
    }
    return resolved;
}

} // namespace VelaCore
