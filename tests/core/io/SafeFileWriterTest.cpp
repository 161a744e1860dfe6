#include "core/io/SafeFileWriter.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

using namespace VelaCore;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view s) {
    return {s.begin(), s.end()};
}

std::vector<std::string> leftovers(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(".quillmarch-"))
            names.push_back(e.path().filename().string());
    return names;
}

std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

struct stat statOf(const fs::path &p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st;
}

std::string aclText(const fs::path &p) {
    acl_t acl = acl_get_file(p.c_str(), ACL_TYPE_ACCESS);
    if (!acl)
        return "error";
    char *text = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
    std::string out = text ? text : "error";
    acl_free(text);
    acl_free(acl);
    return out;
}

// Fails one chosen call with a chosen errno; everything else goes to the real system.
class FailingSystem : public SafeFileWriter::System {
public:
    std::string failing;
    int code = EIO;
    int interruptedWrites = 0; // writes that fail with EINTR before the real ones
    bool shortWrites = false;  // real writes take at most 3 bytes

    int readLink(const std::string &path, std::string &destination) const override {
        return fails("readLink") ? -1 : System::readLink(path, destination);
    }
    int open(const std::string &path, int flags, mode_t mode) const override {
        return fails("open") ? -1 : System::open(path, flags, mode);
    }
    ssize_t write(int fd, const void *bytes, std::size_t count) const override {
        if (interrupted < interruptedWrites) {
            ++interrupted;
            errno = EINTR;
            return -1;
        }
        if (fails("write"))
            return -1;
        return System::write(fd, bytes, shortWrites ? std::min<std::size_t>(count, 3) : count);
    }
    ssize_t pwrite(int fd, const void *bytes, std::size_t count, std::uint64_t offset) const override {
        if (fails("write"))
            return -1;
        return System::pwrite(fd, bytes, shortWrites ? std::min<std::size_t>(count, 3) : count, offset);
    }
    int fsync(int fd) const override { return fails("fsync") ? -1 : System::fsync(fd); }
    int copyAttributes(const std::string &from, int fd) const override {
        return fails("copyAttributes") ? -1 : System::copyAttributes(from, fd);
    }
    int fchown(int fd, uid_t owner, gid_t group) const override {
        return fails("fchown") ? -1 : System::fchown(fd, owner, group);
    }
    int fchmod(int fd, mode_t mode) const override { return fails("fchmod") ? -1 : System::fchmod(fd, mode); }
    int close(int fd) const override {
        if (fails("close")) {
            System::close(fd); // the descriptor is gone even when close reports an error
            return -1;
        }
        return System::close(fd);
    }
    int rename(const std::string &from, const std::string &to) const override {
        return fails("rename") ? -1 : System::rename(from, to);
    }

private:
    mutable int interrupted = 0;
    bool fails(std::string_view call) const {
        if (call != failing)
            return false;
        errno = code;
        return true;
    }
};

} // namespace

TEST(SafeFileWriterTest, CreatesAMissingFileWithTheUmaskApplied) {
    TestSupport::TempDir dir;
    mode_t previous = ::umask(027);
    auto written = SafeFileWriter::write(bytesOf("new"), dir / "a.po");
    ::umask(previous);
    EXPECT_EQ(written, dir / "a.po");
    EXPECT_EQ(TestSupport::readFile(dir / "a.po"), "new");
    EXPECT_EQ(statOf(dir / "a.po").st_mode & 07777, 0640u);
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(SafeFileWriterTest, ReplacementKeepsModeOwnerExtendedAttributesAndACL) {
    TestSupport::TempDir dir;
    const bool root = ::geteuid() == 0;
    for (mode_t mode : {0640, 0604, 04755, 02750}) {
        fs::path p = dir / ("f" + std::to_string(mode) + ".po");
        TestSupport::writeFile(p, "old contents");
        ASSERT_EQ(::setxattr(p.c_str(), "user.origin", "kept", 4, 0), 0) << std::strerror(errno);
        acl_t acl = acl_from_text("u::rw-,u:65534:r--,g::r--,m::r--,o::---");
        ASSERT_NE(acl, nullptr);
        ASSERT_EQ(acl_set_file(p.c_str(), ACL_TYPE_ACCESS, acl), 0) << std::strerror(errno);
        acl_free(acl);
        if (root) {
            ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(::chmod(p.c_str(), mode), 0);
        const struct stat before = statOf(p);
        const std::string aclBefore = aclText(p);

        SafeFileWriter::write(bytesOf("new contents"), p);

        EXPECT_EQ(TestSupport::readFile(p), "new contents");
        const struct stat after = statOf(p);
        EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a rename, not rewritten in place";
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << std::oct << mode;
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        char value[16] = {};
        EXPECT_EQ(::getxattr(p.c_str(), "user.origin", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
        EXPECT_EQ(aclText(p), aclBefore);
        EXPECT_NE(aclBefore.find("user:65534:r--"), std::string::npos) << aclBefore;
    }
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(SafeFileWriterTest, WritesThroughSymbolicLinksAndKeepsThem) {
    TestSupport::TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "links");
    TestSupport::writeFile(dir / "real/a.po", "old");
    fs::create_symlink("../real/a.po", dir / "links/rel");
    fs::create_symlink(dir / "links/rel", dir / "abs");

    auto written = SafeFileWriter::write(bytesOf("new"), dir / "abs");
    EXPECT_EQ(fs::weakly_canonical(written), fs::weakly_canonical(dir / "real/a.po"));
    EXPECT_EQ(TestSupport::readFile(dir / "real/a.po"), "new");
    EXPECT_TRUE(fs::is_symlink(dir / "abs"));
    EXPECT_EQ(fs::read_symlink(dir / "links/rel"), "../real/a.po");

    // A dangling link is followed, and its destination is created.
    fs::create_symlink("missing.po", dir / "real/dangling");
    written = SafeFileWriter::write(bytesOf("created"), dir / "real/dangling");
    EXPECT_EQ(written, dir / "real/missing.po");
    EXPECT_EQ(TestSupport::readFile(dir / "real/missing.po"), "created");
    EXPECT_TRUE(fs::is_symlink(dir / "real/dangling"));
}

TEST(SafeFileWriterTest, FollowsThirtyOneLinksAndRejectsTheThirtySecond) {
    TestSupport::TempDir dir;
    TestSupport::writeFile(dir / "target.po", "old");
    fs::path previous = dir / "target.po";
    for (int i = 1; i <= 32; ++i) {
        fs::path link = dir / ("link" + std::to_string(i));
        fs::create_symlink(previous.filename(), link);
        previous = link;
    }
    EXPECT_EQ(SafeFileWriter::resolvedTarget(dir / "link31"), dir / "target.po");
    SafeFileWriter::write(bytesOf("via 31"), dir / "link31");
    EXPECT_EQ(TestSupport::readFile(dir / "target.po"), "via 31");
    try {
        SafeFileWriter::write(bytesOf("via 32"), dir / "link32");
        FAIL() << "32 links were followed";
    } catch (const SafeFileWriteError &e) {
        EXPECT_EQ(e, SafeFileWriteError::tooManySymbolicLinks((dir / "link32").string()));
        EXPECT_EQ(e.description(),
                  "Забагато символьних посилань у шляху «" + (dir / "link32").string() + "».");
    }
    EXPECT_EQ(TestSupport::readFile(dir / "target.po"), "via 31");

    FailingSystem failing;
    failing.failing = "readLink";
    failing.code = EACCES;
    try {
        SafeFileWriter::resolvedTarget(dir / "link2", failing);
        FAIL() << "no error";
    } catch (const SafeFileWriteError &e) {
        EXPECT_EQ(e, SafeFileWriteError::system((dir / "link2").string(), "читання посилання", EACCES));
    }
}

TEST(SafeFileWriterTest, RefusesFoldersAndReadOnlyFiles) {
    TestSupport::TempDir dir;
    fs::create_directories(dir / "folder.po");
    try {
        SafeFileWriter::write(bytesOf("x"), dir / "folder.po");
        FAIL() << "wrote over a folder";
    } catch (const SafeFileWriteError &e) {
        EXPECT_EQ(e.kind(), SafeFileWriteError::Kind::notRegularFile);
        EXPECT_EQ(e.description(), "«folder.po» не є звичайним файлом, тому його не перезаписано.");
    }

    // Without write permission: checked as an unprivileged user, since root may write anything.
    TestSupport::writeFile(dir / "locked.po", "old");
    ::chmod((dir / "locked.po").c_str(), 0444);
    ::chmod(dir.path().c_str(), 0777);
    auto attempt = [&] {
        try {
            SafeFileWriter::write(bytesOf("x"), dir / "locked.po");
        } catch (const SafeFileWriteError &e) {
            return e.kind() == SafeFileWriteError::Kind::readOnly &&
                   e.description() == "Файл «locked.po» доступний лише для читання.";
        }
        return false;
    };
    if (::geteuid() == 0) {
        pid_t pid = ::fork();
        if (pid == 0) {
            bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 && attempt();
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "read-only file not refused";
    } else {
        EXPECT_TRUE(attempt());
    }
    EXPECT_EQ(TestSupport::readFile(dir / "locked.po"), "old");
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(SafeFileWriterTest, RefusesImmutableAndAppendOnlyFiles) {
    TestSupport::TempDir dir;
    for (int flag : {FS_IMMUTABLE_FL, FS_APPEND_FL}) {
        fs::path p = dir / "attr.po";
        TestSupport::writeFile(p, "old");
        int fd = ::open(p.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        int attrs = 0;
        bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &attrs) == 0;
        int withFlag = attrs | flag;
        set = set && ::ioctl(fd, FS_IOC_SETFLAGS, &withFlag) == 0;
        if (!set) {
            ::close(fd);
            GTEST_SKIP() << "cannot set file attributes here: " << std::strerror(errno);
        }
        bool refused = false;
        try {
            SafeFileWriter::write(bytesOf("x"), p);
        } catch (const SafeFileWriteError &e) {
            refused = e.kind() == SafeFileWriteError::Kind::readOnly;
        }
        ::ioctl(fd, FS_IOC_SETFLAGS, &attrs);
        ::close(fd);
        EXPECT_TRUE(refused) << std::hex << flag;
        EXPECT_EQ(TestSupport::readFile(p), "old");
        fs::remove(p);
    }
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(SafeFileWriterTest, EveryFailingStepLeavesTargetAndFolderClean) {
    struct Step {
        const char *call;
        const char *operation;
    };
    const Step steps[] = {
        {"open", "створення тимчасового файлу"},
        {"write", "запис"},
        {"fsync", "запис на диск"},
        {"fchmod", "права доступу"},
        {"close", "закриття"},
        {"rename", "заміна файлу"},
    };
    for (bool existing : {true, false}) {
        for (const auto &step : steps) {
            if (!existing && std::string_view(step.call) == "fchmod")
                continue; // a new file keeps the mode it was created with
            TestSupport::TempDir dir;
            fs::path p = dir / "a.po";
            if (existing)
                TestSupport::writeFile(p, "old");
            FailingSystem system;
            system.failing = step.call;
            system.code = ENOSPC;
            std::size_t descriptors = openDescriptors();
            try {
                SafeFileWriter::write(bytesOf("new contents"), p, system);
                ADD_FAILURE() << step.call << " failure not reported";
            } catch (const SafeFileWriteError &e) {
                EXPECT_EQ(e, SafeFileWriteError::system(p.string(), step.operation, ENOSPC)) << step.call;
                EXPECT_EQ(e.description(), "Не вдалося записати «a.po» (" + std::string(step.operation) +
                                               "): " + std::strerror(ENOSPC) + ".");
            }
            EXPECT_TRUE(leftovers(dir.path()).empty()) << step.call;
            EXPECT_EQ(openDescriptors(), descriptors) << step.call;
            EXPECT_EQ(fs::exists(p), existing) << step.call;
            if (existing) {
                EXPECT_EQ(TestSupport::readFile(p), "old") << step.call;
            }
        }
    }
}

TEST(SafeFileWriterTest, IgnoredFailuresAndInterruptedWritesStillSave) {
    for (const char *call : {"copyAttributes", "fchown", ""}) {
        TestSupport::TempDir dir;
        fs::path p = dir / "a.po";
        TestSupport::writeFile(p, "old");
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0); // so that fchown is called
        }
        FailingSystem system;
        system.failing = call;
        system.interruptedWrites = 2;
        system.shortWrites = true;
        std::string contents(1000, 'z');
        SafeFileWriter::write(bytesOf(contents), p, system);
        EXPECT_EQ(TestSupport::readFile(p), contents) << call;
        EXPECT_TRUE(leftovers(dir.path()).empty()) << call;
    }
}

TEST(SafeFileWriterTest, PiecesAreWrittenInOrderEvenWhenWritesComeShort) {
    TestSupport::TempDir dir;
    FailingSystem system;
    system.shortWrites = true;
    const std::string_view pieces[] = {"first,", "", "second,", std::string_view("\0third", 6)};
    SafeFileWriter::write(std::span<const std::string_view>(pieces), dir / "a.po", system);
    EXPECT_EQ(TestSupport::readFile(dir / "a.po"), std::string("first,second,\0third", 19));
    SafeFileWriter::write(std::span<const std::string_view>(), dir / "a.po");
    EXPECT_EQ(TestSupport::readFile(dir / "a.po"), "");
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(SafeFileWriterTest, StreamedBytesArriveInOrderAndFailuresLeaveNothing) {
    TestSupport::TempDir dir;
    const fs::path p = dir / "a.po";
    // Small pieces are gathered into blocks, a large one goes through on its own, in between as well.
    std::string expected;
    auto produce = [&](SafeFileWriter::Output &out) {
        for (int i = 0; i < 200000; ++i)
            out.append(std::to_string(i) + ",");
        out.append(std::string(3 << 20, 'x'));
        out.append("");
        out.append("end");
    };
    for (int i = 0; i < 200000; ++i)
        expected += std::to_string(i) + ",";
    expected += std::string(3 << 20, 'x') + "end";
    SafeFileWriter::write(produce, p);
    EXPECT_EQ(TestSupport::readFile(p), expected);

    // A producer that throws and a write that fails half way both leave the old file and no temporary one.
    TestSupport::writeFile(p, "old");
    struct Stop {};
    EXPECT_THROW(SafeFileWriter::write(
                     [](SafeFileWriter::Output &out) {
                         out.append(std::string(5 << 20, 'y'));
                         throw Stop{};
                     },
                     p),
                 Stop);
    FailingSystem failing;
    failing.failing = "write";
    failing.code = ENOSPC;
    try {
        SafeFileWriter::write(produce, p, failing);
        ADD_FAILURE() << "no error";
    } catch (const SafeFileWriteError &error) {
        EXPECT_EQ(error, SafeFileWriteError::system(p.string(), "запис", ENOSPC));
    }
    EXPECT_EQ(TestSupport::readFile(p), "old");
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(SafeFileWriterTest, PartsMadeSideBySideLandInTheirPlaces) {
    TestSupport::TempDir dir;
    const fs::path p = dir / "a.mo";
    // Parts of very different sizes, some empty, one larger than a write block; each part is its index's
    // letter repeated, made of many small pieces.
    std::vector<std::uint64_t> sizes;
    std::string expected;
    for (std::size_t i = 0; i < 40; ++i) {
        sizes.push_back(i % 7 == 0 ? 0 : i == 13 ? (3 << 20) + 5 : 1000 * i + 3);
        expected += std::string(sizes.back(), static_cast<char>('A' + i % 26));
    }
    auto produce = [&](std::size_t i, SafeFileWriter::Output &out) {
        std::string piece(std::min<std::uint64_t>(sizes[i], 777), static_cast<char>('A' + i % 26));
        for (std::uint64_t left = sizes[i]; left > 0; left -= std::min<std::uint64_t>(left, piece.size()))
            out.append(std::string_view(piece).substr(0, std::min<std::uint64_t>(left, piece.size())));
    };
    for (std::size_t workers : {1u, 3u, 8u}) {
        FailingSystem shortWriting;
        shortWriting.shortWrites = workers == 3;
        SafeFileWriter::write(sizes, workers, produce, p, shortWriting);
        EXPECT_EQ(TestSupport::readFile(p), expected) << workers;
    }

    // A part that is not the size it was announced at, or a failing write, leaves the old file alone.
    TestSupport::writeFile(p, "old");
    std::vector<std::uint64_t> wrong = sizes;
    wrong[5] += 1;
    EXPECT_THROW(SafeFileWriter::write(wrong, 4, produce, p), std::logic_error);
    FailingSystem failing;
    failing.failing = "write";
    failing.code = ENOSPC;
    try {
        SafeFileWriter::write(sizes, 4, produce, p, failing);
        ADD_FAILURE() << "no error";
    } catch (const SafeFileWriteError &error) {
        EXPECT_EQ(error, SafeFileWriteError::system(p.string(), "запис", ENOSPC));
    }
    EXPECT_EQ(TestSupport::readFile(p), "old");
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(SafeFileWriterTest, ErrorsCompareByCaseAndFields) {
    EXPECT_EQ(SafeFileWriteError::readOnly("/a/b.po"), SafeFileWriteError::readOnly("/a/b.po"));
    EXPECT_FALSE(SafeFileWriteError::readOnly("/a/b.po") == SafeFileWriteError::notRegularFile("/a/b.po"));
    EXPECT_FALSE(SafeFileWriteError::system("/a", "запис", 5) ==
                 SafeFileWriteError::system("/a", "запис", 6));
    EXPECT_EQ(SafeFileWriteError::system("/x/y/b.po", "запис", EACCES).description(),
              "Не вдалося записати «b.po» (запис): " + std::string(std::strerror(EACCES)) + ".");
}

TEST(SafeFileWriterTest, BeforeReplaceSeesTheFinishedTemporaryFileBeforeTheRename) {
    TestSupport::TempDir dir;
    const fs::path target = dir.path() / "a.po";
    TestSupport::writeFile(target, "old");
    ::chmod(target.c_str(), 0640);
    struct stat seen {};
    std::string targetDuringHook;
    SafeFileWriter::write(bytesOf("new bytes"), target, [&](int fd) {
        ::fstat(fd, &seen);
        targetDuringHook = TestSupport::readFile(target);
    });
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(targetDuringHook, "old");
    // The file the hook saw is the one now at the path, unchanged since: same inode, size, time, mode.
    EXPECT_EQ(seen.st_ino, after.st_ino);
    EXPECT_EQ(seen.st_size, 9);
    EXPECT_EQ(seen.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(seen.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(seen.st_mode & 07777, 0640u);

    // A hook that throws leaves the target and the folder as they were.
    EXPECT_THROW(SafeFileWriter::write(bytesOf("never"), target, [](int) { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_EQ(TestSupport::readFile(target), "new bytes");
    EXPECT_TRUE(leftovers(dir.path()).empty());
}
