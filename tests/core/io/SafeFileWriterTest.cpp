/*
 * Tests the safe file writer on a real file system: new contents go to a temporary file that then
 * takes the target's place, so a failed write must leave the old file and no trace in the folder.
 * FailingSystem sits between the writer and the system calls to inject errors, imitate a less
 * capable file system, or act as a competing program at a chosen call. expecting() captures the
 * state that a guarded write compares with the target, while leftovers() and openDescriptors()
 * measure what a write left behind. Several tests change the process-wide umask around a write and
 * put it back afterwards. Checks that need root or file attributes branch or skip when those are
 * not available.
 */
#include "core/io/SafeFileWriter.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

using namespace VelaCore;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view s) {
    return {s.begin(), s.end()};
}

// Looks only at the folder itself, not below it. An unnamed temporary file has no directory entry,
// so it does not show up here until it is linked.
std::vector<std::string> leftovers(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(".quillmarch-"))
            names.push_back(e.path().filename().string());
    return names;
}

// The count includes the descriptor the iterator itself holds on the folder. That extra one is in
// both the count before and the count after a write, so comparing the two still reveals a leak.
std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Follows symbolic links. A failed stat is recorded as a test failure but does not stop the test,
// and the caller then gets an all-zero structure.
struct stat statOf(const fs::path &p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st;
}

// Numeric IDs keep the text independent of the user names known on the machine. Both the ACL and
// its text are allocated by libacl and have to be released with acl_free, which is why the text is
// copied into a string first.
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

// Fails one chosen call with a chosen errno; everything else goes to the real system. It can also act as a
// file system without unnamed files or without the two-name renames, and run `hook` once, as another
// program would act, when a chosen call is made (before the call).
class FailingSystem : public SafeFileWriter::System {
public:
    // Name of the call to fail, as the overrides pass it to fails(). It fails every time it is
    // made, not just once, and an empty name matches none of them. "write" stands for both write
    // and pwrite.
    std::string failing;
    int code = EIO;
    int interruptedWrites = 0; // writes that fail with EINTR before the real ones
    bool shortWrites = false;  // real writes take at most 3 bytes
    bool noUnnamedFiles = false;
    bool noExchange = false;
    // Takes effect only for calls that go through at(): fsync, exchange, renameNoReplace, close
    // and rename. Any other name leaves the hook unused.
    std::string hookAt;
    std::function<void()> hook;

    int readLink(const std::string &path, std::string &destination) const override {
        return fails("readLink") ? -1 : System::readLink(path, destination);
    }
    int open(const std::string &path, int flags, mode_t mode) const override {
        // The whole mask is compared because O_TMPFILE on Linux contains the O_DIRECTORY bit, so a
        // plain non-zero test would also catch an ordinary open of a folder. EOPNOTSUPP is the
        // error a file system without unnamed files gives.
        if (noUnnamedFiles && (flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return fails("open") ? -1 : System::open(path, flags, mode);
    }
    int fsync(int fd) const override {
        at("fsync");
        return fails("fsync") ? -1 : System::fsync(fd);
    }
    int linkUnnamed(int fd, const std::string &path) const override {
        return fails("linkUnnamed") ? -1 : System::linkUnnamed(fd, path);
    }
    int exchange(const std::string &first, const std::string &second) const override {
        // The hook comes before both kinds of failure, so another program's act can be combined
        // with a file system that lacks the exchange.
        at("exchange");
        if (noExchange) {
            errno = EINVAL;
            return -1;
        }
        return fails("exchange") ? -1 : System::exchange(first, second);
    }
    int renameNoReplace(const std::string &from, const std::string &to) const override {
        at("renameNoReplace");
        // One switch turns off both two-name renames, since they depend on the same renameat2
        // flags support. EINVAL is what that call reports for a flag the file system does not
        // know.
        if (noExchange) {
            errno = EINVAL;
            return -1;
        }
        return fails("renameNoReplace") ? -1 : System::renameNoReplace(from, to);
    }
    ssize_t write(int fd, const void *bytes, std::size_t count) const override {
        // The interruptions come first and are counted over the object's whole life. With
        // interruptedWrites at 2, the first two calls return EINTR, and from the third on the
        // failing and shortWrites settings decide.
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
        // Answers to the same name as write(), so a test can fail the output without knowing
        // whether the writer works sequentially or at offsets. The EINTR counter does not apply
        // here.
        if (fails("write"))
            return -1;
        return System::pwrite(fd, bytes, shortWrites ? std::min<std::size_t>(count, 3) : count, offset);
    }
    int copyAttributes(const std::string &from, int fd) const override {
        return fails("copyAttributes") ? -1 : System::copyAttributes(from, fd);
    }
    int fchown(int fd, uid_t owner, gid_t group) const override {
        return fails("fchown") ? -1 : System::fchown(fd, owner, group);
    }
    int fchmod(int fd, mode_t mode) const override { return fails("fchmod") ? -1 : System::fchmod(fd, mode); }
    int close(int fd) const override {
        at("close");
        if (fails("close")) {
            System::close(fd); // the descriptor is gone even when close reports an error
            return -1;
        }
        return System::close(fd);
    }
    int rename(const std::string &from, const std::string &to) const override {
        at("rename");
        return fails("rename") ? -1 : System::rename(from, to);
    }

private:
    // Mutable because the overridden calls are const, yet the object has to remember how far its
    // script has run.
    mutable int interrupted = 0;
    mutable bool hooked = false;
    void at(std::string_view call) const {
        if (hook && !hooked && call == hookAt) {
            // Set before the hook runs, so the hook stays a single event even if it leads to the
            // same call again.
            hooked = true;
            hook();
        }
    }
    bool fails(std::string_view call) const {
        if (call != failing)
            return false;
        // errno is touched only when the call is to fail, so the writer finds the chosen code
        // exactly where a real failing call would have left it.
        errno = code;
        return true;
    }
};

// Replacing only the file now at `p` (none: while there is none).
SafeFileWriter::Options expecting(const fs::path &p) {
    // Three states matter to the writer: no expectedTarget replaces whatever is there, an
    // expectedTarget with a stamp replaces only that file, and one whose stamp was left unset by a
    // failed stat accepts only a path with no file. Call this before anything changes the target,
    // because the stamp records the moment of the call.
    SafeFileWriter::Options options;
    options.expectedTarget.emplace();
    SafeFileWriter::FileStatus status;
    if (SafeFileWriter::System::real().stat(p.string(), status) == 0)
        options.expectedTarget->stamp = status.stamp;
    return options;
}

} // namespace

TEST(SafeFileWriterTest, CreatesAMissingFileWithTheUmaskApplied) {
    TestSupport::TempDir dir;
    // A new file starts from 0666, and 0666 without the bits of 027 is the 0640 expected below.
    mode_t previous = ::umask(027);
    auto written = SafeFileWriter::write(bytesOf("new"), dir / "a.po");
    ::umask(previous);
    EXPECT_EQ(written, dir / "a.po");
    EXPECT_EQ(TestSupport::readFile(dir / "a.po"), "new");
    EXPECT_EQ(statOf(dir / "a.po").st_mode & 07777, 0640u);
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

// A new file made from another (an MO file from its PO) gets none of the permissions that file lacks, with
// the umask applied as well, in an unnamed temporary file or a named one; an existing target keeps its own.
TEST(SafeFileWriterTest, ANewFileIsNoMoreOpenThanTheFileItIsMadeFrom) {
    // For a new target the result is the source mode limited to 0666, minus the umask: 0664 with
    // 027 gives 0640, and 0755 with 022 gives 0644 because the execute bits drop out. A zero in
    // existing means there is no target yet. In the last row the target exists at 0664 and keeps
    // that, although its source is only 0600.
    const struct {
        mode_t source, umask, existing, expected;
    } cases[] = {
        {0600, 022, 0, 0600}, {0640, 022, 0, 0640},    {0664, 027, 0, 0640},
        {0755, 022, 0, 0644}, {0600, 022, 0664, 0664},
    };
    for (bool unnamed : {true, false}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(unnamed ? "unnamed " : "named ") + std::to_string(c.source));
            TestSupport::TempDir dir;
            const fs::path source = dir / "a.po", target = dir / "a.mo";
            TestSupport::writeFile(source, "po");
            ASSERT_EQ(::chmod(source.c_str(), c.source), 0);
            if (c.existing) {
                TestSupport::writeFile(target, "old");
                ASSERT_EQ(::chmod(target.c_str(), c.existing), 0);
            }
            FailingSystem system;
            system.noUnnamedFiles = !unnamed;
            // The umask belongs to the whole process, so it is changed only for the write itself,
            // after the fixture files are in place, and restored before the checks.
            const mode_t previous = ::umask(c.umask);
            SafeFileWriter::Options options;
            options.madeFrom = source;
            SafeFileWriter::write(bytesOf("mo"), target, options, system);
            ::umask(previous);
            EXPECT_EQ(statOf(target).st_mode & 07777, c.expected)
                << std::oct << (statOf(target).st_mode & 07777);
            EXPECT_EQ(TestSupport::readFile(target), "mo");
        }
    }
}

TEST(SafeFileWriterTest, ReplacementKeepsModeOwnerExtendedAttributesAndACL) {
    TestSupport::TempDir dir;
    const bool root = ::geteuid() == 0;
    // The last two modes carry the set-user-ID and set-group-ID bits. Linux clears these when an
    // executable file changes owner, so in a run as root they survive only if the writer sets the
    // mode after the owner.
    for (mode_t mode : {0640, 0604, 04755, 02750}) {
        fs::path p = dir / ("f" + std::to_string(mode) + ".po");
        TestSupport::writeFile(p, "old contents");
        ASSERT_EQ(::setxattr(p.c_str(), "user.origin", "kept", 4, 0), 0) << std::strerror(errno);
        acl_t acl = acl_from_text("u::rw-,u:65534:r--,g::r--,m::r--,o::---");
        ASSERT_NE(acl, nullptr);
        ASSERT_EQ(acl_set_file(p.c_str(), ACL_TYPE_ACCESS, acl), 0) << std::strerror(errno);
        acl_free(acl);
        // Only root may give a file away. In other runs the owner and group checks compare the
        // user's own IDs.
        if (root) {
            ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
        }
        // Has to come after the chown, which would clear the set-ID bits again. On a file with an
        // ACL it also rewrites the mask entry, so the ACL text must be read after this line.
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
        // The attribute was stored as four bytes without a terminator; the zeroed buffer supplies
        // one for the string comparison.
        char value[16] = {};
        EXPECT_EQ(::getxattr(p.c_str(), "user.origin", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
        EXPECT_EQ(aclText(p), aclBefore);
        // Shows that a real ACL was compared, since two failed reads would both give "error" and
        // match. chmod alters the mask but not this named-user entry, so the text is present for
        // all four modes.
        EXPECT_NE(aclBefore.find("user:65534:r--"), std::string::npos) << aclBefore;
    }
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(SafeFileWriterTest, WritesThroughSymbolicLinksAndKeepsThem) {
    TestSupport::TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "links");
    TestSupport::writeFile(dir / "real/a.po", "old");
    // A relative destination counts from the folder that holds the link, so this one leads from
    // links/ to real/a.po. The path through abs reaches it in two hops, one absolute and one
    // relative, and resolving the second against the test folder or the working directory would
    // miss the file.
    fs::create_symlink("../real/a.po", dir / "links/rel");
    fs::create_symlink(dir / "links/rel", dir / "abs");

    auto written = SafeFileWriter::write(bytesOf("new"), dir / "abs");
    // Both sides are brought to canonical form because a path built by following "../real/a.po"
    // may still contain the dots.
    EXPECT_EQ(fs::weakly_canonical(written), fs::weakly_canonical(dir / "real/a.po"));
    EXPECT_EQ(TestSupport::readFile(dir / "real/a.po"), "new");
    EXPECT_TRUE(fs::is_symlink(dir / "abs"));
    // The link's own text must be unchanged, which shows that the replacement happened at its
    // destination and not at a link on the way.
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
    // Each link points at the one before it, so linkN takes N hops to reach target.po: link31 is
    // the longest chain still accepted and link32 the first one refused.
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
        // The error names the path the caller asked for, not the link at which following stopped.
        EXPECT_EQ(e, SafeFileWriteError::tooManySymbolicLinks((dir / "link32").string()));
        EXPECT_EQ(e.description(),
                  "Забагато символьних посилань у шляху «" + (dir / "link32").string() + "».");
    }
    EXPECT_EQ(TestSupport::readFile(dir / "target.po"), "via 31");

    FailingSystem failing;
    failing.failing = "readLink";
    failing.code = EACCES;
    try {
        // Failing the very first read means the error has to name link2 itself, together with the
        // operation text and the errno value.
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
    // Gives a plain bool instead of using test macros, because it may run in a forked child, where
    // a recorded failure would never reach the parent. A write that succeeds and an error of
    // another kind both count as false.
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
        // The child gives up its privileges for good, so the attempt needs its own process. It
        // leaves through _exit, which runs no destructors or exit handlers, so cleaning up stays
        // with the parent.
        pid_t pid = ::fork();
        if (pid == 0) {
            // The group has to go first, since after setuid the process may no longer change it.
            // The folder was opened to everyone above, so the refusal can only come from the
            // file's own mode and not from a folder this user cannot write to.
            bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 && attempt();
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Checking WIFEXITED first keeps a child killed by a signal from passing as a success.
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
        // Opened before the flag is set and kept until the end, so the same descriptor can set the
        // attributes and later restore them. A read-only descriptor is enough for these ioctls.
        int fd = ::open(p.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        int attrs = 0;
        bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &attrs) == 0;
        // Added to the attributes already present, so attrs still holds the original value to put
        // back. While either flag is set the file cannot be deleted, and both the removal below
        // and the folder's clean-up depend on that restoration.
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
        // The next flag uses the same name, so the file has to go first.
        fs::remove(p);
    }
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(SafeFileWriterTest, EveryFailingStepLeavesTargetAndFolderClean) {
    // call is the name FailingSystem matches; operation is the text the resulting error must
    // carry.
    struct Step {
        const char *call;
        const char *operation;
    };
    // The last four renaming or linking calls share one operation text, since to the user they are
    // all the replacement of the file.
    const Step steps[] = {
        {"open", "створення тимчасового файлу"},
        {"write", "запис"},
        {"fsync", "запис на диск"},
        {"fchmod", "права доступу"},
        {"linkUnnamed", "заміна файлу"},
        {"close", "закриття"},
        {"rename", "заміна файлу"},
        {"exchange", "заміна файлу"},
        {"renameNoReplace", "заміна файлу"},
    };
    // Unnamed temporary files, named ones where the file system has none; replaced plainly, or only while
    // the target is the file last seen.
    for (bool unnamed : {true, false}) {
        for (bool guarded : {false, true}) {
            for (bool existing : {true, false}) {
                for (const auto &step : steps) {
                    const std::string_view call = step.call;
                    // Which calls a write makes depends on its setting. A new unnamed file needs
                    // no fchmod, as it is created with its final mode, and the final step is
                    // rename when unguarded, exchange when guarded over an existing file, and
                    // renameNoReplace when guarded with none. So an unnamed, guarded write over an
                    // existing file is tried with seven failures: open, write, fsync, fchmod,
                    // linkUnnamed, close and exchange.
                    if ((call == "fchmod" && !existing && unnamed) || (call == "linkUnnamed" && !unnamed) ||
                        (call == "rename" && guarded) || (call == "exchange" && !(guarded && existing)) ||
                        (call == "renameNoReplace" && !(guarded && !existing)))
                        continue; // a step this write does not take
                    SCOPED_TRACE(std::string(step.call) + (unnamed ? " unnamed" : " named") +
                                 (guarded ? " guarded" : "") + (existing ? " existing" : " new"));
                    TestSupport::TempDir dir;
                    fs::path p = dir / "a.po";
                    if (existing)
                        TestSupport::writeFile(p, "old");
                    const SafeFileWriter::Options options =
                        guarded ? expecting(p) : SafeFileWriter::Options();
                    FailingSystem system;
                    system.failing = step.call;
                    // A code the writer has no other answer for. EINTR makes it try again, and
                    // EOPNOTSUPP or EINVAL can send it down another path, so those would not show
                    // that a failure is reported.
                    system.code = ENOSPC;
                    system.noUnnamedFiles = !unnamed;
                    // Counted after the fixture is ready and compared after the error, so a
                    // descriptor the writer forgets on any failing path shows up as a difference.
                    std::size_t descriptors = openDescriptors();
                    try {
                        SafeFileWriter::write(bytesOf("new contents"), p, options, system);
                        ADD_FAILURE() << "failure not reported";
                    } catch (const SafeFileWriteError &e) {
                        // The error carries the target's path even when the call that failed
                        // worked on the temporary file.
                        EXPECT_EQ(e, SafeFileWriteError::system(p.string(), step.operation, ENOSPC));
                        EXPECT_EQ(e.description(), "Не вдалося записати «a.po» (" +
                                                       std::string(step.operation) +
                                                       "): " + std::strerror(ENOSPC) + ".");
                    }
                    EXPECT_TRUE(leftovers(dir.path()).empty());
                    EXPECT_EQ(openDescriptors(), descriptors);
                    // Covers both directions: the old file is still there, and where there was
                    // none a failed write has not created one.
                    EXPECT_EQ(fs::exists(p), existing);
                    if (existing) {
                        EXPECT_EQ(TestSupport::readFile(p), "old");
                    }
                }
            }
        }
    }
}

TEST(SafeFileWriterTest, IgnoredFailuresAndInterruptedWritesStillSave) {
    // The first two calls only carry over attributes and ownership, so their failure must not cost
    // the user the save. The empty name fails nothing and leaves just the interruptions and short
    // writes.
    for (const char *call : {"copyAttributes", "fchown", ""}) {
        TestSupport::TempDir dir;
        fs::path p = dir / "a.po";
        TestSupport::writeFile(p, "old");
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0); // so that fchown is called
        }
        FailingSystem system;
        system.failing = call;
        // Two calls return EINTR before any byte is taken. At 3 bytes a call, the 1000 bytes then
        // need at least 334 real writes, so the writer has to go on from where each one stopped.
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
    // The explicit length keeps the leading zero byte, at which a view made from the bare literal
    // would end. The lengths 6, 0, 7 and 6 add up to the 19 bytes expected below, and the empty
    // piece must not end the output early.
    const std::string_view pieces[] = {"first,", "", "second,", std::string_view("\0third", 6)};
    SafeFileWriter::write(std::span<const std::string_view>(pieces), dir / "a.po", system);
    EXPECT_EQ(TestSupport::readFile(dir / "a.po"), std::string("first,second,\0third", 19));
    // No pieces at all still means a write: the existing 19 bytes are replaced by an empty file.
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
        // By now 1,288,890 bytes of small pieces have been appended. Whatever is still gathered
        // has to be written out before this 3 MiB piece, or the order would break.
        out.append(std::string(3 << 20, 'x'));
        out.append("");
        out.append("end");
    };
    // Built without the Output class, so a mistake in gathering or flushing cannot appear on both
    // sides of the comparison.
    for (int i = 0; i < 200000; ++i)
        expected += std::to_string(i) + ",";
    expected += std::string(3 << 20, 'x') + "end";
    SafeFileWriter::write(produce, p);
    EXPECT_EQ(TestSupport::readFile(p), expected);

    // A producer that throws and a write that fails half way both leave the old file and no temporary one.
    TestSupport::writeFile(p, "old");
    // A type the writer cannot know, which shows that a producer's exception passes through
    // unchanged and is not turned into a SafeFileWriteError.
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
        // Every seventh part, starting with the first, is empty; part 13 has 3,145,733 bytes; the
        // rest grow from 1,003 bytes at index 1 to 39,003 at index 39. With such uneven sizes a
        // wrongly computed offset moves the bytes visibly.
        sizes.push_back(i % 7 == 0 ? 0 : i == 13 ? (3 << 20) + 5 : 1000 * i + 3);
        expected += std::string(sizes.back(), static_cast<char>('A' + i % 26));
    }
    // Several workers may call this at once. It only reads sizes and builds its own piece, so it
    // needs no lock. A part of 1,003 bytes arrives as 777 and then 226, and an empty part appends
    // nothing.
    auto produce = [&](std::size_t i, SafeFileWriter::Output &out) {
        std::string piece(std::min<std::uint64_t>(sizes[i], 777), static_cast<char>('A' + i % 26));
        for (std::uint64_t left = sizes[i]; left > 0; left -= std::min<std::uint64_t>(left, piece.size()))
            out.append(std::string_view(piece).substr(0, std::min<std::uint64_t>(left, piece.size())));
    };
    for (std::size_t workers : {1u, 3u, 8u}) {
        FailingSystem shortWriting;
        // With three workers each real write takes at most 3 bytes, so a part comes out whole only
        // if its offset advances by the number of bytes actually taken.
        shortWriting.shortWrites = workers == 3;
        SafeFileWriter::write(sizes, workers, produce, p, shortWriting);
        EXPECT_EQ(TestSupport::readFile(p), expected) << workers;
    }

    // A part that is not the size it was announced at, or a failing write, leaves the old file alone.
    TestSupport::writeFile(p, "old");
    std::vector<std::uint64_t> wrong = sizes;
    // Only the announced size changes, in a copy. The producer still goes by sizes, so part 5
    // delivers 5,003 bytes where 5,004 were promised.
    wrong[5] += 1;
    // A wrong size is a mistake in the calling code, not a failure of the system, hence
    // logic_error and not SafeFileWriteError.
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
    // The same path under another kind is a different error, and below the same call with another
    // errno value is too.
    EXPECT_FALSE(SafeFileWriteError::readOnly("/a/b.po") == SafeFileWriteError::notRegularFile("/a/b.po"));
    EXPECT_FALSE(SafeFileWriteError::system("/a", "запис", 5) ==
                 SafeFileWriteError::system("/a", "запис", 6));
    // The description shows only the file's name, although the error itself holds the full path.
    EXPECT_EQ(SafeFileWriteError::system("/x/y/b.po", "запис", EACCES).description(),
              "Не вдалося записати «b.po» (запис): " + std::string(std::strerror(EACCES)) + ".");
}

TEST(SafeFileWriterTest, BeforeReplaceSeesTheFinishedTemporaryFileBeforeTheRename) {
    TestSupport::TempDir dir;
    const fs::path target = dir.path() / "a.po";
    TestSupport::writeFile(target, "old");
    ::chmod(target.c_str(), 0640);
    // Filled inside the hook and compared after the write, so it shows whether what a caller reads
    // from the descriptor at that moment still describes the file once it is in place.
    struct stat seen {};
    std::string targetDuringHook;
    SafeFileWriter::Options options;
    options.beforeReplace = [&](int fd) {
        ::fstat(fd, &seen);
        targetDuringHook = TestSupport::readFile(target);
    };
    SafeFileWriter::write(bytesOf("new bytes"), target, options);
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(targetDuringHook, "old");
    // The file the hook saw is the one now at the path, unchanged since: same inode, size, time, mode.
    EXPECT_EQ(seen.st_ino, after.st_ino);
    // "new bytes" is nine bytes long, so all the contents had reached the file before the hook
    // ran.
    EXPECT_EQ(seen.st_size, 9);
    EXPECT_EQ(seen.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(seen.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    // The mode taken over from the old target is already set when the hook runs; it is not added
    // after it.
    EXPECT_EQ(seen.st_mode & 07777, 0640u);

    // A hook that throws leaves the target and the folder as they were.
    options.beforeReplace = [](int) { throw std::runtime_error("no"); };
    // The hook's own exception reaches the caller, and since it comes before the replacement, the
    // contents of the earlier write stay.
    EXPECT_THROW(SafeFileWriter::write(bytesOf("never"), target, options), std::runtime_error);
    EXPECT_EQ(TestSupport::readFile(target), "new bytes");
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(SafeFileWriterTest, AnotherProgramsWriteDuringTheReplacementIsKept) {
    // What another program does to the target, and when: before the last look at it (while the temporary
    // file is closed), or after it (right at the replacement, where the file system swaps names in one step
    // or, without that, renames).
    enum class Foreign { none, append, replaceByRename, touch, remove, create };
    struct Case {
        const char *name;
        bool existing;
        Foreign act;
        // Matched against hookAt. An empty string equals no call name, so those rows run
        // undisturbed.
        const char *at;
        // False makes both two-name renames fail with EINVAL, so the writer has to finish the
        // guarded replacement without them.
        bool exchange;
        bool kept; // the other program's state stays, and targetChanged is raised
    };
    const Case cases[] = {
        {"untouched file is replaced", true, Foreign::none, "", true, false},
        {"untouched, without exchange", true, Foreign::none, "", false, false},
        {"new file is created", false, Foreign::none, "", true, false},
        {"new file, without exchange", false, Foreign::none, "", false, false},
        {"append before the last look", true, Foreign::append, "close", true, true},
        {"append right at the exchange", true, Foreign::append, "exchange", true, true},
        {"append before the look, without exchange", true, Foreign::append, "close", false, true},
        {"renamed over right at the exchange", true, Foreign::replaceByRename, "exchange", true, true},
        {"touched right at the exchange", true, Foreign::touch, "exchange", true, true},
        {"removed right at the exchange", true, Foreign::remove, "exchange", true, true},
        {"removed before the look", true, Foreign::remove, "close", true, true},
        {"created where none was, before the look", false, Foreign::create, "close", true, true},
        {"created where none was, right at the rename", false, Foreign::create, "renameNoReplace", true,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        const fs::path p = dir / "a.po";
        if (c.existing)
            TestSupport::writeFile(p, "old\n");
        // The stamp is taken before the hook can act, as it would be by a program that loaded the
        // file earlier and saves it now.
        const SafeFileWriter::Options options = expecting(p);
        std::string foreign; // what the other program leaves at the target; empty: nothing
        FailingSystem system;
        system.noExchange = !c.exchange;
        system.hookAt = c.at;
        system.hook = [&] {
            switch (c.act) {
            case Foreign::none:
                break;
            // Right at the exchange this lands after the writer's last look, and the swap itself
            // succeeds. The other program's bytes can then stay at the path only if the displaced
            // file is examined and the names are put back.
            case Foreign::append: {
                std::FILE *f = std::fopen(p.c_str(), "a");
                std::fputs("msgid \"theirs\"\n", f);
                std::fclose(f);
                foreign = "old\nmsgid \"theirs\"\n";
                break;
            }
            case Foreign::replaceByRename:
                // The same bytes as before in a different file, so comparing contents would not
                // notice the change.
                TestSupport::writeFile(dir / "theirs.tmp", "old\n");
                fs::rename(dir / "theirs.tmp", p);
                foreign = "old\n";
                break;
            case Foreign::touch: {
                // The access time becomes the present and the modification time a fixed moment
                // long past. Contents, size and inode stay the same, leaving only the times to
                // give the change away.
                const timespec times[2] = {{0, UTIME_NOW}, {1234567, 890}};
                ::utimensat(AT_FDCWD, p.c_str(), times, 0);
                foreign = "old\n";
                break;
            }
            // foreign stays empty, which the checks below read as no file at the path. At the
            // exchange this makes the real call fail for want of a second name, and that must be
            // reported as a changed target, not as a system error.
            case Foreign::remove:
                fs::remove(p);
                break;
            case Foreign::create:
                TestSupport::writeFile(p, "theirs\n");
                foreign = "theirs\n";
                break;
            }
        };
        const std::size_t descriptors = openDescriptors();
        bool changed = false;
        try {
            SafeFileWriter::write(bytesOf("ours\n"), p, options, system);
        } catch (const SafeFileWriteError &e) {
            // A system error of any other kind fails the next check, in the undisturbed rows as
            // well.
            changed = e.kind() == SafeFileWriteError::Kind::targetChanged;
            EXPECT_TRUE(changed) << e.description();
            EXPECT_EQ(e.description(),
                      "Файл «a.po» змінила інша програма під час запису, тому його не замінено.");
        }
        EXPECT_EQ(changed, c.kept);
        if (!c.kept) {
            EXPECT_EQ(TestSupport::readFile(p), "ours\n");
        } else if (foreign.empty()) {
            EXPECT_FALSE(fs::exists(p)) << "removed by the other program, and not brought back";
        } else {
            EXPECT_EQ(TestSupport::readFile(p), foreign);
        }
        EXPECT_TRUE(leftovers(dir.path()).empty());
        // The guarded paths, including the ones that back out after a swap, must release every
        // descriptor too.
        EXPECT_EQ(openDescriptors(), descriptors);
    }

    // A stamp from before an earlier write is not the file now there.
    TestSupport::TempDir dir;
    const fs::path p = dir / "a.po";
    TestSupport::writeFile(p, "first\n");
    const SafeFileWriter::Options stale = expecting(p);
    // Replacement puts a new inode at the path, so even the writer's own save makes an earlier
    // stamp outdated. A caller that goes on guarding its saves needs a fresh stamp after each one.
    SafeFileWriter::write(bytesOf("second\n"), p);
    EXPECT_THROW(SafeFileWriter::write(bytesOf("third\n"), p, stale), SafeFileWriteError);
    EXPECT_EQ(TestSupport::readFile(p), "second\n");
}

TEST(SafeFileWriterTest, TemporaryFilesAreUnnamedOrPrivateAndLockedWhileWritten) {
    for (bool unnamed : {true, false}) {
        for (bool existing : {true, false}) {
            SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + (existing ? " existing" : " new"));
            TestSupport::TempDir dir;
            const fs::path p = dir / "a.mo";
            if (existing) {
                TestSupport::writeFile(p, "old");
                ::chmod(p.c_str(), 0644);
            }
            FailingSystem system;
            system.noUnnamedFiles = !unnamed;
            std::vector<std::string> seen;
            mode_t modeWhileWritten = 0;
            bool lockedWhileWritten = false;
            // At fsync the contents have been written but the file is not yet in its place, so
            // this is the moment to look at the temporary file.
            system.hookAt = "fsync";
            system.hook = [&] {
                seen = leftovers(dir.path());
                // Without a name there is nothing to open. The early return leaves the mode and
                // lock variables at their initial values, and they are checked only for named
                // files.
                if (seen.size() != 1)
                    return;
                const fs::path temporary = dir / seen.front();
                modeWhileWritten = statOf(temporary).st_mode & 07777;
                const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
                // A flock lock belongs to the open file, not to the process, so this second open
                // conflicts with the writer's lock even though both are in the same process.
                // Checking for EWOULDBLOCK tells a held lock from any other failure.
                lockedWhileWritten = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
                ::close(fd);
                // A clean-up meanwhile leaves it alone.
                EXPECT_EQ(SafeFileWriter::removeStaleTemporaries(dir.path()), 0u);
            };
            // With 022 a new file ends at 0644, the same mode given to the existing one above, so
            // a single expectation serves both.
            const mode_t previous = ::umask(022);
            SafeFileWriter::write(bytesOf(std::string(100000, 'x')), p, system);
            ::umask(previous);
            if (unnamed) {
                EXPECT_TRUE(seen.empty()) << "no name while written";
            } else {
                ASSERT_EQ(seen.size(), 1u);
                // The final 0644 is therefore applied only after the contents are in, and nobody
                // else can open a half-written file by name in the meantime.
                EXPECT_EQ(modeWhileWritten, 0600u) << "readable by its owner only while written";
                EXPECT_TRUE(lockedWhileWritten);
            }
            EXPECT_EQ(statOf(p).st_mode & 07777, 0644u) << "the target's mode, or the umask's for a new one";
            EXPECT_EQ(TestSupport::readFile(p), std::string(100000, 'x'));
            EXPECT_TRUE(leftovers(dir.path()).empty());
        }
    }
}

TEST(SafeFileWriterTest, StaleTemporaryFilesAreRemovedAndNothingElse) {
    TestSupport::TempDir dir;
    const std::string uuid = "0F8A2C4E-1B3D-4E5F-8A9B-0C1D2E3F4A5B";
    const std::string stale = ".quillmarch-" + uuid + ".tmp";
    const std::string held = ".quillmarch-1F8A2C4E-1B3D-4E5F-8A9B-0C1D2E3F4A5B.tmp";
    TestSupport::writeFile(dir / stale, "killed during a write");
    TestSupport::writeFile(dir / held, "being written");
    // Not ours by name, or not a plain file of ours.
    const std::vector<std::string> others = {".quillmarch-notes.tmp", ".quillmarch-" + uuid + ".po",
                                             "quillmarch-" + uuid + ".tmp",
                                             ".quillmarch-0f8a2c4e-1b3d-4e5f-8a9b-0c1d2e3f4a5b.tmp", "a.po"};
    for (const auto &name : others)
        TestSupport::writeFile(dir / name, "keep");
    // The name fits, but it is a link. Neither it nor the a.po it points at may be removed, and
    // a.po is checked with the others.
    const std::string link = ".quillmarch-2F8A2C4E-1B3D-4E5F-8A9B-0C1D2E3F4A5B.tmp";
    fs::create_symlink("a.po", dir / link);
    const std::string folder = ".quillmarch-3F8A2C4E-1B3D-4E5F-8A9B-0C1D2E3F4A5B.tmp";
    fs::create_directory(dir / folder);
    std::string foreignOwner;
    // Only root can create a file owned by someone else, so in other runs the name stays empty and
    // its check is left out.
    if (::geteuid() == 0) {
        foreignOwner = ".quillmarch-4F8A2C4E-1B3D-4E5F-8A9B-0C1D2E3F4A5B.tmp";
        TestSupport::writeFile(dir / foreignOwner, "another user's");
        ASSERT_EQ(::chown((dir / foreignOwner).c_str(), 65534, 65534), 0);
    }

    // A live writer holds its file locked (here in another process, as a writer elsewhere would).
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    // The child keeps the lock by doing nothing until it is killed, as the lock lasts while its
    // descriptor is open.
    if (writer == 0) {
        const int fd = ::open((dir / held).c_str(), O_WRONLY);
        ::flock(fd, LOCK_EX);
        [[maybe_unused]] ssize_t n = ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    // Just one of all these entries qualifies: a regular file of this user, with a fitting name,
    // that nobody has locked.
    EXPECT_EQ(SafeFileWriter::removeStaleTemporaries(dir.path()), 1u);
    EXPECT_FALSE(fs::exists(dir / stale));
    EXPECT_TRUE(fs::exists(dir / held));
    for (const auto &name : others)
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_TRUE(fs::is_symlink(dir / link));
    EXPECT_TRUE(fs::is_directory(dir / folder));
    if (!foreignOwner.empty()) {
        EXPECT_TRUE(fs::exists(dir / foreignOwner));
    }

    // Once its writer is gone, the held one is stale too.
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // The system drops the lock when the process ends, and the waitpid above makes sure that has
    // happened, so now the held file counts.
    EXPECT_EQ(SafeFileWriter::removeStaleTemporaries(dir.path()), 1u);
    EXPECT_FALSE(fs::exists(dir / held));
    // A folder that does not exist gives zero removals and no exception.
    EXPECT_EQ(SafeFileWriter::removeStaleTemporaries(dir / "missing"), 0u);
}
