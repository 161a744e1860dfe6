/*
 * Loads real and made-up libraries and checks what a lookup returns and which error is kept. A
 * failure never throws here: find gives null, usable turns false and error holds the first problem
 * met. The last test covers the per-library cache of function tables built on top of this.
 */
#include "app/state/platform/SystemLibrary.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

using namespace VelaUI;

namespace {

TEST(SystemLibraryTest, ResolvesFunctionsOfTheLibraryAndOfWhatItLoads) {
    // libm depends on the C library: its handle finds both.
    SystemLibrary math("libm.so.6");
    auto *cosine = math.find<double(double)>("cos");
    // decltype takes the signature from the system header, so the pointer type cannot drift from
    // the real function.
    auto *processID = math.find<decltype(::getpid)>("getpid");
    ASSERT_TRUE(math.usable()) << math.error();
    EXPECT_EQ(math.error(), "");
    ASSERT_TRUE(cosine && processID);
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(processID(), getpid());
}

TEST(SystemLibraryTest, WhatCannotBeLoadedOrFoundIsNamed) {
    TestSupport::TempDir dir;
    TestSupport::writeFile(dir / "libbroken.so.1", "not a library");
    // An existing file with the wrong content fails in the loader itself, unlike the missing
    // library of the first case.
    const std::string broken = (dir / "libbroken.so.1").string();
    struct Case {
        std::string fileName;
        const char *symbol;
        std::string error; // its start
    } cases[] = {
        {"libquillmarch-none.so.0", "f", "не вдалося завантажити бібліотеку libquillmarch-none.so.0 ("},
        {broken, "f", "не вдалося завантажити бібліотеку " + broken + " ("},
        {"libm.so.6", "quillmarch_no_such_function",
         "у бібліотеці libm.so.6 немає функції quillmarch_no_such_function"},
    };
    for (const Case &c : cases) {
        SystemLibrary library(c.fileName);
        EXPECT_EQ(library.find<void()>(c.symbol), nullptr) << c.fileName;
        EXPECT_FALSE(library.usable()) << c.fileName;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // check; the loader's own wording after the bracket is left open.
        EXPECT_EQ(library.error().rfind(c.error, 0), 0u) << library.error();
        EXPECT_EQ(library.fileName(), c.fileName);
    }
    // The first missing function is the one named; later ones found still resolve.
    SystemLibrary math("libm.so.6");
    EXPECT_EQ(math.find<void()>("quillmarch_first"), nullptr);
    EXPECT_EQ(math.find<void()>("quillmarch_second"), nullptr);
    EXPECT_NE(math.find<double(double)>("cos"), nullptr);
    EXPECT_EQ(math.error(), "у бібліотеці libm.so.6 немає функції quillmarch_first");
}

struct Counted {
    // Counts constructions over all libraries, which shows whether a table was built again or
    // reused.
    static inline int made = 0;
    SystemLibrary library;
    explicit Counted(const std::string &fileName) : library(fileName) { ++made; }
};

TEST(SystemLibraryTest, EachTableIsMadeOncePerLibrary) {
    const Counted &first = loadedOnce<Counted>("libm.so.6");
    EXPECT_EQ(&loadedOnce<Counted>("libm.so.6"), &first);
    EXPECT_NE(&loadedOnce<Counted>("libquillmarch-none.so.0"), &first);
    EXPECT_EQ(&loadedOnce<Counted>("libquillmarch-none.so.0").library,
              &loadedOnce<Counted>("libquillmarch-none.so.0").library);
    // Five calls above named two libraries, so two tables were made; the library that cannot be
    // loaded is cached like the other.
    EXPECT_EQ(Counted::made, 2);
}

} // namespace
