/*
 * Runs file watchers against the real kernel and checks which changes they report and how many
 * inotify resources they hold. All watchers go through one shared hub with a single inotify
 * descriptor, and its kernel watches are counted from /proc and compared with a number taken at
 * the start of the test. A watcher follows a file only after start() has found it, and deliveries
 * arrive while the Qt event loop turns, so each check either waits for an event or first drains
 * everything queued. After a deletion or a queue overflow a watcher has to be started again to
 * follow its file.
 */
#include "app/state/platform/FileWatcher.h"

#include "app/state/platform/InotifyHub.h"
#include "tests/support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace VelaUI;
using TestSupport::shellQuote;

namespace {

// An upper limit for failing runs only: each wait ends as soon as its condition holds.
constexpr int waitMs = 10000;

// Everything one watcher heard, accumulated over deliveries.
struct Heard {
    // The connection keeps the address of this object, so it must stay in place for as long as its
    // watcher can still deliver.
    explicit Heard(FileWatcher &watcher) {
        QObject::connect(&watcher, &FileWatcher::changed, &watcher, [this](FileEvents events) {
            all |= events;
            ++deliveries;
        });
    }
    // Flags are only ever added. A test that waits for a second change of the same kind has to
    // watch the number of deliveries instead.
    FileEvents all;
    int deliveries = 0;
};

// Events of one inotify descriptor arrive in the order they happened, and the hub delivers all it read at
// once: when a write to a fresh sentinel file has been heard, every earlier event has been heard too. So
// "nothing happened" is shown without waiting for a fixed time.
void drainEvents(const TestSupport::TempDir &dir) {
    // Gives each call its own file, so several drains in one folder do not meet an earlier
    // sentinel.
    static int counter = 0;
    const auto path = dir / ("sentinel-" + std::to_string(++counter));
    // The file has to exist before start(), since a missing path is not watched.
    TestSupport::writeFile(path, "x");
    FileWatcher sentinel(path);
    sentinel.start();
    ASSERT_TRUE(sentinel.isWatching());
    Heard heard(sentinel);
    TestSupport::writeFile(path, "xy");
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.all.write; }, waitMs));
}

// Returns nothing because a fatal assertion can only be used in a void function. It ends this
// helper, not the test that called it.
void sh(const std::string &command) {
    auto result = TestSupport::run(command);
    ASSERT_EQ(result.status, 0) << command << "\n" << result.err;
}

// Kernel watches of an inotify descriptor of this process, from its /proc fdinfo.
int kernelWatches(int fd) {
    // The kernel lists one line for each watch, so counting the lines gives its own view,
    // independent of the hub's bookkeeping. A descriptor that does not exist counts as zero.
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    int count = 0;
    for (std::string line; std::getline(info, line);)
        count += line.rfind("inotify wd:", 0) == 0;
    return count;
}

// Open inotify descriptors of this process.
std::vector<int> inotifyDescriptors() {
    std::vector<int> found;
    for (const auto &item : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor can be closed between the listing and the reading of its link. Such an
        // entry is skipped instead of throwing.
        std::error_code error;
        auto target = std::filesystem::read_symlink(item.path(), error);
        if (!error && target == "anon_inode:inotify")
            found.push_back(std::stoi(item.path().filename().string()));
    }
    return found;
}

} // namespace

TEST(FileWatcherTest, WritingRemovingAndMovingTheFileAreHeard) {
    TestSupport::TempDir dir;
    struct Case {
        const char *name;
        std::string command; // run on the watched file "f" inside the folder
        // Looks at the flags accumulated so far, so a condition may become true only after several
        // deliveries.
        bool (*expected)(const FileEvents &);
    } cases[] = {
        {"append", "printf more >> f", [](const FileEvents &e) { return e.write && !e.needsReopen(); }},
        {"truncate and write", "printf new > f",
         [](const FileEvents &e) { return e.write && !e.needsReopen(); }},
        {"chmod", "chmod 600 f",
         [](const FileEvents &e) { return e.attrib && !e.write && !e.needsReopen(); }},
        {"rm", "rm f", [](const FileEvents &e) { return e.deleted; }},
        {"mv away", "mv f g", [](const FileEvents &e) { return e.rename && !e.deleted; }},
        // The old file loses its last name: deleted (after a link-count change).
        {"mv over", "printf other > g && mv g f", [](const FileEvents &e) { return e.rename || e.deleted; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier rows leave "g" behind or take "f" away. Each row therefore starts with a fresh
        // "f", no "g" and a new watcher.
        std::filesystem::remove(dir / "g");
        TestSupport::writeFile(dir / "f", "text");
        FileWatcher watcher(dir / "f");
        watcher.start();
        ASSERT_TRUE(watcher.isWatching());
        // Connected before the command runs, so no event of the command can be missed.
        Heard heard(watcher);
        sh("cd " + shellQuote(dir.path().string()) + " && " + c.command);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.expected(heard.all); }, waitMs))
            << "write " << heard.all.write << " attrib " << heard.all.attrib << " rename " << heard.all.rename
            << " deleted " << heard.all.deleted;
        if (heard.all.deleted)
            EXPECT_FALSE(watcher.isWatching()); // the kernel ended the watch with the file
    }
}

TEST(FileWatcherTest, AMissingPathIsNotWatchedAndReportsNothing) {
    TestSupport::TempDir dir;
    FileWatcher watcher(dir / "missing.po");
    watcher.start();
    EXPECT_FALSE(watcher.isWatching());
    Heard heard(watcher);
    TestSupport::writeFile(dir / "missing.po", "now here");
    TestSupport::writeFile(dir / "missing.po", "and changed");
    // Both writes came after start(), so a watcher that attached itself to the new file would have
    // been heard by the time the drain returns.
    drainEvents(dir);
    EXPECT_EQ(heard.deliveries, 0);
}

TEST(FileWatcherTest, RestartingKeepsOneKernelWatchAndDropsTheOld) {
    TestSupport::TempDir dir;
    auto &hub = InotifyHub::instance();
    ASSERT_GE(hub.descriptor(), 0);
    // The hub serves the whole process and may already hold watches, so the test counts from here
    // and not from zero.
    const int before = kernelWatches(hub.descriptor());
    TestSupport::writeFile(dir / "a.po", "a");
    TestSupport::writeFile(dir / "b.po", "b");
    {
        auto watcher = std::make_unique<FileWatcher>(dir / "a.po");
        // Restarting on the same file must replace the watch and not add to it: five starts still
        // leave one.
        for (int i = 0; i < 5; ++i)
            watcher->start();
        EXPECT_EQ(kernelWatches(hub.descriptor()), before + 1);
        EXPECT_EQ(static_cast<int>(hub.watchCount()), before + 1);

        // A document moved to another file replaces its watcher: the first file's watch goes with it.
        auto next = std::make_unique<FileWatcher>(dir / "b.po");
        next->start();
        // The new watcher starts before the old one goes, so two watches exist for a moment and
        // one remains.
        watcher.reset();
        EXPECT_EQ(kernelWatches(hub.descriptor()), before + 1);
        Heard heard(*next);
        TestSupport::writeFile(dir / "a.po", "a changed");
        drainEvents(dir);
        EXPECT_EQ(heard.deliveries, 0);
        TestSupport::writeFile(dir / "b.po", "b changed");
        ASSERT_TRUE(QTest::qWaitFor([&] { return heard.all.write; }, waitMs));

        // A watch the kernel ended (file deleted) is not removed twice, and a restart finds the new file.
        std::filesystem::remove(dir / "b.po");
        // The watcher learns of the deletion only when the event is delivered. Until then it still
        // reports that it is watching.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !next->isWatching(); }, waitMs));
        EXPECT_EQ(kernelWatches(hub.descriptor()), before);
        TestSupport::writeFile(dir / "b.po", "b again");
        next->start();
        EXPECT_TRUE(next->isWatching());
        EXPECT_EQ(kernelWatches(hub.descriptor()), before + 1);
    }
    EXPECT_EQ(kernelWatches(hub.descriptor()), before);
    EXPECT_EQ(static_cast<int>(hub.watchCount()), before);
}

TEST(FileWatcherTest, WatchersOfOneFileShareAKernelWatchCountedByUse) {
    TestSupport::TempDir dir;
    auto &hub = InotifyHub::instance();
    const int before = kernelWatches(hub.descriptor());
    TestSupport::writeFile(dir / "f.po", "f");
    // inotify watches the file itself and not its name, so two hard links lead to the same kernel
    // watch even though the paths differ.
    std::filesystem::create_hard_link(dir / "f.po", dir / "link.po");
    FileWatcher first(dir / "f.po"), second(dir / "link.po");
    first.start();
    second.start();
    EXPECT_EQ(kernelWatches(hub.descriptor()), before + 1);
    Heard heardFirst(first), heardSecond(second);
    TestSupport::writeFile(dir / "f.po", "changed");
    ASSERT_TRUE(QTest::qWaitFor([&] { return heardFirst.all.write && heardSecond.all.write; }, waitMs));

    first.stop();
    // The second watcher still uses the shared watch, so stopping the first must not remove it
    // from the kernel.
    EXPECT_EQ(kernelWatches(hub.descriptor()), before + 1);
    const int firstDeliveries = heardFirst.deliveries, secondDeliveries = heardSecond.deliveries;
    TestSupport::writeFile(dir / "f.po", "changed again");
    // Hearing the second watcher first proves that the change was delivered, so the unchanged
    // count of the first is not merely a delivery still to come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return heardSecond.deliveries > secondDeliveries; }, waitMs));
    EXPECT_EQ(heardFirst.deliveries, firstDeliveries);
    second.stop();
    EXPECT_EQ(kernelWatches(hub.descriptor()), before);
}

TEST(FileWatcherTest, TwoHundredOpenDocumentsUseOneInotifyDescriptor) {
    TestSupport::TempDir dir;
    auto &hub = InotifyHub::instance();
    // Taken after the hub has been fetched, so the hub's own descriptor is part of the list and
    // any further one would show as a difference.
    const auto descriptorsBefore = inotifyDescriptors();
    const int watchesBefore = kernelWatches(hub.descriptor());
    std::vector<std::unique_ptr<FileWatcher>> watchers;
    for (int i = 0; i < 200; ++i) {
        const auto path = dir / ("doc-" + std::to_string(i) + ".po");
        TestSupport::writeFile(path, "msgid \"\"\n");
        watchers.push_back(std::make_unique<FileWatcher>(path));
        watchers.back()->start();
        ASSERT_TRUE(watchers.back()->isWatching()) << i;
    }
    EXPECT_EQ(inotifyDescriptors(), descriptorsBefore);
    EXPECT_EQ(kernelWatches(hub.descriptor()), watchesBefore + 200);

    // Each hears its own file only.
    Heard last(*watchers.back()), first(*watchers.front());
    TestSupport::writeFile(dir / "doc-199.po", "changed");
    ASSERT_TRUE(QTest::qWaitFor([&] { return last.all.write; }, waitMs));
    drainEvents(dir);
    EXPECT_EQ(first.deliveries, 0);

    watchers.clear();
    // Destroying the watchers is enough to give their kernel watches back; no stop() is needed.
    EXPECT_EQ(kernelWatches(hub.descriptor()), watchesBefore);
}

TEST(FileWatcherTest, AHandlerMayDeleteOrRestartWatchersOfTheSameDelivery) {
    TestSupport::TempDir dir;
    TestSupport::writeFile(dir / "f.po", "f");
    auto first = std::make_unique<FileWatcher>(dir / "f.po");
    auto second = std::make_unique<FileWatcher>(dir / "f.po");
    auto third = std::make_unique<FileWatcher>(dir / "f.po");
    first->start();
    second->start();
    third->start();
    int heardFirst = 0, heardSecond = 0, heardThird = 0;
    // Whichever hears first deletes one of the others and restarts the remaining one: neither of them may
    // get the delivery that belonged to the watch it had before.
    auto react = [&](FileWatcher *self, int &count) {
        ++count;
        // A watcher acts only on its first delivery, so it does not delete or restart the others
        // again on later changes.
        if (count > 1)
            return;
        // If the first watcher hears first, the second is deleted here and the third is restarted
        // below. Both were due to receive the same event, yet the total must stay at one.
        for (auto *other : {&first, &second, &third})
            if (other->get() && other->get() != self) {
                other->reset();
                break;
            }
        for (auto *other : {&first, &second, &third})
            if (other->get() && other->get() != self)
                (*other)->start();
    };
    // The watcher is also the context of its connection, so deleting it drops the handler with it.
    QObject::connect(first.get(), &FileWatcher::changed, first.get(),
                     [&] { react(first.get(), heardFirst); });
    QObject::connect(second.get(), &FileWatcher::changed, second.get(),
                     [&] { react(second.get(), heardSecond); });
    QObject::connect(third.get(), &FileWatcher::changed, third.get(),
                     [&] { react(third.get(), heardThird); });
    TestSupport::writeFile(dir / "f.po", "changed");
    ASSERT_TRUE(QTest::qWaitFor([&] { return heardFirst + heardSecond + heardThird > 0; }, waitMs));
    drainEvents(dir);
    EXPECT_EQ(heardFirst + heardSecond + heardThird, 1);
    // The restarted one still hears later changes.
    TestSupport::writeFile(dir / "f.po", "changed again");
    ASSERT_TRUE(QTest::qWaitFor([&] { return heardFirst + heardSecond + heardThird >= 3; }, waitMs));
}

TEST(FileWatcherTest, AnOverflowTellsEveryWatcherToLookAgain) {
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    // Filling the queue takes one turn of the loop below for each slot, so a very large limit
    // would make the test too slow.
    if (!(limitFile >> limit) || limit <= 0 || limit > 200000)
        GTEST_SKIP() << "the inotify queue limit is unknown or too large to fill here";
    TestSupport::TempDir dir;
    TestSupport::writeFile(dir / "busy.po", "");
    TestSupport::writeFile(dir / "quiet.po", "");
    FileWatcher busy(dir / "busy.po"), quiet(dir / "quiet.po");
    busy.start();
    quiet.start();
    Heard heardBusy(busy), heardQuiet(quiet);
    // Alternating writes and mode changes are never merged by the kernel: more than the queue holds.
    const int fd = ::open((dir / "busy.po").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Each turn causes two events, a write and a mode change, so the loop offers twice what the
    // queue holds: 32768 events for a limit of 16384. The event loop does not turn meanwhile.
    for (long i = 0; i < limit; ++i) {
        ASSERT_EQ(::write(fd, "x", 1), 1);
        ASSERT_EQ(::fchmod(fd, (i % 2) ? 0644 : 0600), 0);
    }
    ::close(fd);
    // An overflow belongs to no particular watch, because the lost events could have concerned any
    // file. The quiet watcher therefore has to be told too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return heardBusy.all.overflow && heardQuiet.all.overflow; }, waitMs));
    EXPECT_TRUE(heardQuiet.all.needsReopen());
    // Nothing happened to the quiet file, so the overflow must not be passed off as a write.
    EXPECT_FALSE(heardQuiet.all.write);

    // Reopened, both follow their files again.
    busy.start();
    quiet.start();
    // The flags from the overflow stay set, so only a growing number of deliveries shows that the
    // new change was heard.
    const int quietDeliveries = heardQuiet.deliveries;
    TestSupport::writeFile(dir / "quiet.po", "now");
    ASSERT_TRUE(QTest::qWaitFor([&] { return heardQuiet.deliveries > quietDeliveries; }, waitMs));
}
