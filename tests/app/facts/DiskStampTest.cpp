/*
 * Checks the stamp by which a file on disk is recognised as unchanged: size, modification time,
 * file number and device. The tests change one of these at a time and compare stamps taken by
 * path, by open descriptor and while reading. A stamp is a value taken at one moment, so it can be
 * compared after the file was closed, renamed or replaced.
 */
#include "app/facts/DiskStamp.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

using namespace VelaUI;

namespace {

// Sets access and modification time alike, because utimensat takes the pair in that order. Each
// write moves the modification time to the present, so call this after writing and before taking
// the stamp.
void setModified(const std::filesystem::path &path, timespec when) {
    timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

} // namespace

TEST(DiskStampTest, StampsFollowSizeTimeToTheNanosecondAndFileNumber) {
    TestSupport::TempDir dir;
    const auto path = dir / "a.po";
    TestSupport::writeFile(path, "msgid \"a\"\n");
    setModified(path, {1767625445, 123456789});
    auto first = DiskStamp::of(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, DiskStamp::of(path)); // unchanged file, equal stamps
    // msgid, a blank, three characters for the quoted letter and the line feed: 5 + 1 + 3 + 1 = 10
    // bytes.
    EXPECT_EQ(first->size, 10);
    EXPECT_EQ(first->modified.time_since_epoch(),
              std::chrono::seconds(1767625445) + std::chrono::nanoseconds(123456789));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(first->fileNumber, st.st_ino);
    EXPECT_EQ(first->device, st.st_dev);

    // Rewritten in place within the same second: only the nanoseconds differ.
    TestSupport::writeFile(path, "msgid \"b\"\n");
    // One nanosecond later than the first stamp; size, file number and second stay equal.
    setModified(path, {1767625445, 123456790});
    auto second = DiskStamp::of(path);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->fileNumber, first->fileNumber);
    EXPECT_NE(second, first);

    // Another file of the same size and time renamed over the path: the file number tells them apart.
    const auto other = dir / "other.tmp";
    // Both files exist at once before the rename, so they cannot share a file number.
    TestSupport::writeFile(other, "msgid \"c\"\n");
    setModified(other, {1767625445, 123456790});
    ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
    auto third = DiskStamp::of(path);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->size, second->size);
    EXPECT_EQ(third->modified, second->modified);
    EXPECT_NE(third, second);
}

TEST(DiskStampTest, TheStampOfADescriptorIsTheFileItHoldsEvenAfterARename) {
    TestSupport::TempDir dir;
    const auto temporary = dir / ".save.tmp", target = dir / "a.po";
    TestSupport::writeFile(temporary, "written");
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Taken while the descriptor is open. The rename below moves the same file to a new name and
    // leaves its number and modification time alone, so the stamp must still fit.
    auto beforeRename = DiskStamp::ofDescriptor(fd);
    ::close(fd);
    ASSERT_TRUE(beforeRename);
    ASSERT_EQ(::rename(temporary.c_str(), target.c_str()), 0);
    EXPECT_EQ(DiskStamp::of(target), beforeRename);
    EXPECT_FALSE(DiskStamp::ofDescriptor(-1));
}

TEST(DiskStampTest, MissingOrUnreadableFilesHaveNoStamp) {
    TestSupport::TempDir dir;
    EXPECT_FALSE(DiskStamp::of(dir / "missing.po"));
    std::filesystem::create_directories(dir / "closed");
    TestSupport::writeFile(dir / "closed" / "a.po", "x");
    // Without search permission on the folder, even looking up a file in it fails.
    std::filesystem::permissions(dir / "closed", std::filesystem::perms::none);
    if (::geteuid() != 0) { // root passes through permissions
        EXPECT_FALSE(DiskStamp::of(dir / "closed" / "a.po"));
    }
    // Restored before the link below is followed, since that goes through the same folder.
    std::filesystem::permissions(dir / "closed", std::filesystem::perms::owner_all);
    // Through a symbolic link: the stamp of the file it leads to.
    std::filesystem::create_symlink(dir / "closed" / "a.po", dir / "link.po");
    EXPECT_EQ(DiskStamp::of(dir / "link.po"), DiskStamp::of(dir / "closed" / "a.po"));
}

TEST(DiskStampTest, ReadingStampsTheDescriptorItReads) {
    TestSupport::TempDir dir;
    const auto path = dir / "a.po";
    std::string content;
    // 14 bytes and the digits of the number per line, 368,890 bytes in all, so a reader with a
    // smaller buffer has to join several reads.
    for (int i = 0; i < 20000; ++i)
        content += "msgid \"line " + std::to_string(i) + "\"\n";
    TestSupport::writeFile(path, content);
    auto file = readStamped(path);
    EXPECT_EQ(std::string(file.data.begin(), file.data.end()), content);
    EXPECT_EQ(file.stamp, DiskStamp::of(path));

    TestSupport::writeFile(dir / "empty.po", "");
    EXPECT_TRUE(readStamped(dir / "empty.po").data.empty());

    // On Linux a folder can be opened for reading and only the read itself fails, with EISDIR, so
    // the two cases can fail at different steps.
    struct Case {
        std::filesystem::path path;
        int code;
    } failures[] = {{dir / "missing.po", ENOENT}, {dir.path(), EISDIR}};
    for (const auto &c : failures) {
        try {
            readStamped(c.path);
            ADD_FAILURE() << c.path << " was read";
        } catch (const FileReadError &error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.path(), c.path);
            EXPECT_EQ(error.description(), std::strerror(c.code));
        }
    }
}
