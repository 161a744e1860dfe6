#include "cli/CLI.h"
#include "core/text/Error.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <numeric>

using namespace TestSupport;
using VelaCLI::FileBytes;

namespace {

// Large enough to be mapped rather than read.
std::string largeText() {
    std::string text;
    for (int i = 0; text.size() < (std::size_t{6} << 20); ++i)
        text += "msgid \"line " + std::to_string(i) + "\"\nmsgstr \"\"\n\n";
    return text;
}

} // namespace

TEST(FileBytesTest, HoldsTheFileWhateverItsSize) {
    TempDir dir;
    for (const std::string &text : {std::string(), std::string("msgid \"a\"\nmsgstr \"b\"\n"), largeText()}) {
        writeFile(dir / "f.po", text);
        FileBytes bytes(dir / "f.po");
        EXPECT_EQ(std::string(bytes.bytes().begin(), bytes.bytes().end()), text);
        EXPECT_FALSE(bytes.cutShort());
    }
    EXPECT_THROW(FileBytes{dir / "missing.po"}, VelaCore::Error);
}

TEST(FileBytesTest, AFileShortenedWhileHeldReadsAsZerosAndIsReported) {
    TempDir dir;
    const std::string text = largeText();
    writeFile(dir / "f.po", text);
    FileBytes bytes(dir / "f.po");
    bytes.release(0, bytes.bytes().size()); // what is read again comes from the file, not from a copy
    ASSERT_EQ(::truncate((dir / "f.po").c_str(), 4096), 0);

    // Without the guard, touching the bytes past the new end would stop the process.
    const auto span = bytes.bytes();
    const std::size_t tailSum = std::accumulate(span.begin() + (1 << 20), span.end(), std::size_t{0});
    EXPECT_EQ(tailSum, 0u);
    EXPECT_EQ(std::string(span.begin(), span.begin() + 100), text.substr(0, 100));
    EXPECT_TRUE(bytes.cutShort());

    // Another file held afterwards starts clean.
    writeFile(dir / "g.po", text);
    FileBytes other(dir / "g.po");
    EXPECT_EQ(other.bytes().size(), text.size());
    EXPECT_FALSE(other.cutShort());
}
