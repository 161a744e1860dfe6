/*
 * Checks the reader that takes only regular files, along with its error type and the holder that
 * owns a descriptor. Refusals are compared as numbers through refusal(), so one table can cover
 * missing paths, folders, pipes and devices. The last test follows a single descriptor through a
 * move and the end of its scope.
 */
#include "core/io/RegularFile.h"

#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

using VelaCore::FileOpenError;
using VelaCore::readRegularFile;

namespace {

// The error number readRegularFile gives, or -1 when it read the file.
int refusal(const std::filesystem::path &path, std::size_t largest = SIZE_MAX) {
    try {
        readRegularFile(path, largest);
        return -1;
    } catch (const FileOpenError &error) {
        return error.code();
    }
}

TEST(RegularFileTest, ReadsARegularFileWholeAndRefusesAnythingElseBeforeReading) {
    TestSupport::TempDir dir;
    const std::string text = "msgid \"a\"\nmsgstr \"b\"\n";
    TestSupport::writeFile(dir / "x.po", text);
    const auto contents = readRegularFile(dir / "x.po");
    EXPECT_EQ(std::string(contents.bytes.begin(), contents.bytes.end()), text);
    EXPECT_TRUE(S_ISREG(contents.status.st_mode));
    EXPECT_EQ(contents.status.st_size, static_cast<off_t>(text.size()));

    // Fatal on failure: without the pipe its row below would meet a missing file instead.
    ASSERT_EQ(::mkfifo((dir / "fifo.po").c_str(), 0600), 0);
    // Code 0 marks a refusal that carries no errno value; it differs from the -1 that refusal()
    // returns after a successful read.
    const struct {
        std::filesystem::path path;
        int code;
    } cases[] = {
        {dir / "missing.po", ENOENT},
        {dir / "x.po" / "below", ENOTDIR},
        {dir.path(), EISDIR},
        // No writer: a blocking open would wait for good.
        {dir / "fifo.po", 0},
        // Never ends.
        {"/dev/zero", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(refusal(c.path), c.code);
    }
    EXPECT_EQ(FileOpenError(dir / "missing.po", ENOENT).description(), std::strerror(ENOENT));
    EXPECT_EQ(VelaCore::systemErrorText(ENOSPC), std::strerror(ENOSPC));
}

TEST(RegularFileTest, AFileBeyondTheCallersCapIsNotRead) {
    TestSupport::TempDir dir;
    TestSupport::writeFile(dir / "list.xbel", std::string(1000, 'x'));
    // The cap is inclusive: 1000 bytes pass at 1000 and are refused at 999.
    EXPECT_EQ(refusal(dir / "list.xbel", 1000), -1);
    EXPECT_EQ(refusal(dir / "list.xbel", 999), EFBIG);
    // An empty file is read as one.
    TestSupport::writeFile(dir / "empty", "");
    EXPECT_TRUE(readRegularFile(dir / "empty", 0).bytes.empty());
}

TEST(RegularFileTest, TheDescriptorIsClosedWithItsHolder) {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        VelaCore::FileDescriptor held(fd);
        VelaCore::FileDescriptor moved = std::move(held);
        // The moved-from holder must give up the number, or both would close it.
        EXPECT_EQ(held.get(), -1);
        EXPECT_EQ(moved.get(), fd);
        EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    }
    // EBADF proves the close; nothing opened in between could have reused the number.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

} // namespace
