// Catalogs read ahead of their open request: each catalog file named is loaded once, one after another, and
// handed to the first request for it; what was dropped or taken is never handed out again.

#include "app/state/CatalogPreloads.h"

#include "app/state/PODocument.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace VelaUI;
namespace fs = std::filesystem;
using TestSupport::writeFile;

namespace {

// Two entries in PO terms: the header, whose msgid is empty, and one message. The header names
// UTF-8 because the translation is Cyrillic.
const std::string poText = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                           "msgid \"One\"\nmsgstr \"Один\"\n";

// Keeps file order and reads only the ids, so two catalogs compare equal here even if their
// translations differ.
std::vector<std::string> msgids(const LoadedCatalog &loaded) {
    std::vector<std::string> out;
    for (const auto &entry : loaded.catalog.entries)
        out.push_back(entry.msgid);
    return out;
}

// Records what it is asked to load and loads it as the workspace does.
struct RecordingLoader {
    // Guards `asked`, which the loading thread appends to while the test thread may be reading it.
    std::mutex mutex;
    std::vector<fs::path> asked;
    // The returned function captures `this`, so the recorder must outlive the preloads that call
    // it; declaring it before them ensures that.
    CatalogPreloads::Loader loader() {
        return [this](const fs::path &path) {
            {
                std::lock_guard lock(mutex);
                asked.push_back(path);
            }
            return WorkspaceModel::loadForOpening(path);
        };
    }
};

} // namespace

TEST(CatalogPreloadsTest, EachCatalogFileIsLoadedOnceInOrderAndTakenOnce) {
    TestSupport::TempDir dir;
    writeFile(dir / "a.po", poText);
    writeFile(dir / "b.pot", poText);
    writeFile(dir / "notes.txt", "not a catalog");
    // With this link the list below names a.po twice, once through alias.po and once directly.
    fs::create_symlink(dir / "a.po", dir / "alias.po");
    const fs::path a = WorkspaceModel::resolvedPath(dir / "a.po");
    const fs::path b = WorkspaceModel::resolvedPath(dir / "b.pot");

    RecordingLoader recorder;
    // Of the four names two loads remain, in list order: b.pot first, notes.txt passed over,
    // alias.po resolved to a.po, and the last name already covered.
    CatalogPreloads preloads({dir / "b.pot", dir / "notes.txt", dir / "alias.po", dir / "a.po"},
                             recorder.loader());
    // Asked for right after construction and behind b.pot in the queue, so the call has to wait
    // for a load still to come instead of answering that there is none.
    auto first = preloads.take(a);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(first->ok()) << first->errorText();
    EXPECT_EQ(msgids(first->value()), msgids(WorkspaceModel::loadCatalog(a)));
    ASSERT_TRUE(first->value().check) << "checked for its document on the same thread";
    EXPECT_EQ(first->value().check->entryRows.size(), first->value().catalog.entries.size());
    EXPECT_FALSE(preloads.take(a).has_value()) << "handed out once: a second request reads the file itself";
    ASSERT_TRUE(preloads.take(b).has_value());
    EXPECT_FALSE(preloads.take(WorkspaceModel::resolvedPath(dir / "notes.txt")).has_value());
    EXPECT_FALSE(preloads.take(dir / "c.po").has_value());
    // The preloads are still alive here, so the list is read under the same lock its writer takes.
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.asked, (std::vector<fs::path>{b, a})) << "a link and its target are one file";
}

TEST(CatalogPreloadsTest, AFailedLoadIsHandedOverAsTheReadingFailed) {
    TestSupport::TempDir dir;
    // The quote opened before Hello is not closed on its line, so the parser rejects the text.
    writeFile(dir / "broken.po", "msgid \"Hello\nmsgstr \"\"\n");
    const fs::path missing = WorkspaceModel::resolvedPath(dir / "missing.po");
    const fs::path broken = WorkspaceModel::resolvedPath(dir / "broken.po");
    // No loader is passed, so this runs the default one.
    CatalogPreloads preloads({missing, broken});
    for (const fs::path &path : {missing, broken}) {
        SCOPED_TRACE(path.string());
        std::string expected;
        try {
            WorkspaceModel::loadCatalog(path);
        } catch (const VelaCore::Error &error) {
            expected = error.description();
        }
        // Had the direct load not thrown, `expected` would still be empty and the comparison below
        // would prove nothing.
        ASSERT_FALSE(expected.empty());
        auto taken = preloads.take(path);
        // A failed load still yields a value, one holding the error. An empty optional means only
        // that no preload is there to hand over.
        ASSERT_TRUE(taken.has_value());
        EXPECT_FALSE(taken->ok());
        EXPECT_EQ(taken->errorText(), expected);
    }
}

TEST(CatalogPreloadsTest, ADroppedLoadIsNeitherMadeNorHandedOut) {
    TestSupport::TempDir dir;
    writeFile(dir / "a.po", poText);
    writeFile(dir / "b.po", poText);
    const fs::path a = WorkspaceModel::resolvedPath(dir / "a.po");
    const fs::path b = WorkspaceModel::resolvedPath(dir / "b.po");
    // `started` tells the test that a is being loaded; `release` keeps that load from finishing
    // until both drops are done.
    std::promise<void> started, release;
    auto released = release.get_future().share();
    std::atomic<int> loads = 0;
    // An optional lets the test destroy the preloads early, before it reads the counter.
    std::optional<CatalogPreloads> preloads;
    preloads.emplace(std::vector<fs::path>{a, b}, [&](const fs::path &path) {
        // Only the first load signals and blocks. A second one would run straight through and show
        // up in the count; it must not reach set_value, which throws when called twice.
        if (loads++ == 0) {
            started.set_value();
            released.wait(); // a is loading while both are dropped
        }
        return WorkspaceModel::loadForOpening(path);
    });
    // Without this wait the drops could come before a has started, and the case of a load under
    // way would go untested.
    started.get_future().wait();
    preloads->drop(b);
    preloads->drop(a); // under way: its result goes
    // Has to come before the reset below: the destructor waits for the thread, and the thread
    // waits for this.
    release.set_value();
    EXPECT_FALSE(preloads->take(a).has_value());
    EXPECT_FALSE(preloads->take(b).has_value());
    preloads.reset(); // waits for the loading thread
    EXPECT_EQ(loads, 1) << "b was never started";
}

TEST(CatalogPreloadsTest, OfTwoRequestsForOneFileOneGetsItAndNeitherWaitsForever) {
    TestSupport::TempDir dir;
    writeFile(dir / "a.po", poText);
    const fs::path a = WorkspaceModel::resolvedPath(dir / "a.po");
    // Which thread wins varies from run to run, so the race is repeated with fresh preloads each
    // time.
    for (int round = 0; round < 20; ++round) {
        CatalogPreloads preloads({a});
        std::atomic<int> got = 0;
        std::thread other([&] { got += preloads.take(a).has_value(); });
        got += preloads.take(a).has_value();
        // Joined before `got` is read and before the preloads, which the thread uses by reference,
        // go out of scope.
        other.join();
        EXPECT_EQ(got, 1);
    }
}
