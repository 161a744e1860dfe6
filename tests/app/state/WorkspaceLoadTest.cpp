// Opening the benchmark catalog with the real scheduler: the main thread keeps running its timers while the
// file is read and parsed. The corpus is $QUILLMARCH_CORPUS, else bench/corpus (bench/make_corpus.py).

#include "app/facts/SettingsStore.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/platform/Notifications.h"
#include "app/state/platform/QtScheduler.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/FakePlatform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

using namespace VelaUI;

namespace {

// The variable replaces the folder alone; the file in it must still be called catalog.po. getenv
// gives null when the variable is unset, and then the source tree's own folder is used.
std::filesystem::path corpusCatalog() {
    const char *dir = std::getenv("QUILLMARCH_CORPUS");
    const std::filesystem::path folder =
        dir ? std::filesystem::path(dir) : TestSupport::sourceDir() / "bench" / "corpus";
    return folder / "catalog.po";
}

// The application's scheduler, noting when a background result reaches the main thread and whether the
// work ran on a worker.
class ObservedScheduler final : public Scheduler {
public:
    std::function<void()> onDeliver;
    // Written on whichever thread runs the job and read by the test on the main thread, hence
    // atomic.
    std::atomic<bool> workOnMainThread{false};

    std::chrono::steady_clock::time_point steadyNow() const override { return inner_.steadyNow(); }
    std::chrono::system_clock::time_point wallNow() const override { return inner_.wallNow(); }
    TimerHandle after(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn) override {
        return inner_.after(delay, context, std::move(fn));
    }
    void post(QObject *context, std::function<void()> fn) override { inner_.post(context, std::move(fn)); }

protected:
    // Both callables are wrapped before they go to the inner scheduler: the job to see which
    // thread it runs on, the delivery to call onDeliver first.
    void runInBackground(TaskPriority priority, std::function<void()> job, QObject *context,
                         std::function<void()> deliver) override {
        auto *mainThread = QCoreApplication::instance()->thread();
        inner_.background(
            priority,
            [this, mainThread, job = std::move(job)] {
                if (QThread::currentThread() == mainThread)
                    workOnMainThread = true;
                job();
            },
            context,
            [this, deliver = std::move(deliver)](Outcome<void>) {
                // Called before deliver(), so the time noted ends with the reading and parsing;
                // after it, the making of the document would be counted as well.
                if (onDeliver)
                    onDeliver();
                deliver();
            });
    }

private:
    QtScheduler inner_;
};

TEST(WorkspaceLoadTest, TheMainThreadStaysFreeWhileTheLargeCatalogIsReadAndParsed) {
    const std::filesystem::path catalog = corpusCatalog();
    if (!std::filesystem::exists(catalog))
        GTEST_SKIP() << "no benchmark corpus at " << catalog
                     << ": run bench/make_corpus.py or set QUILLMARCH_CORPUS";

    ObservedScheduler scheduler;
    TestSupport::FakePlatform platform;
    Notifications notifications;
    auto preferences = std::make_shared<Preferences>(std::make_shared<MemorySettingsStore>());
    WorkspaceModel workspace(preferences, scheduler, platform.services(), notifications);

    // A 10 ms timer's ticks from just before the open until the parsed catalog reaches the main thread.
    constexpr qint64 interval = 10;
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> ticks;
    std::optional<qint64> deliveredAt;
    std::optional<qint64> documentAt;
    bool opened = false;
    QTimer timer;
    // A coarse timer, Qt's default, may shift its ticks by some percent to save wake-ups, which
    // would blur the lateness measured here.
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(static_cast<int>(interval));
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (deliveredAt)
            return;
        ticks.push_back(clock.elapsed());
        // The first tick does the opening, so ticks.front() lies just before it and a block inside
        // open() itself shows up in the next gap.
        if (!opened) {
            opened = true;
            workspace.open({catalog});
        }
    });
    scheduler.onDeliver = [&] {
        // The first delivery is the one kept; from then on the timer callback records no more
        // ticks.
        if (!deliveredAt)
            deliveredAt = clock.elapsed();
    };
    QObject::connect(&workspace, &WorkspaceModel::documentsChanged, [&] { documentAt = clock.elapsed(); });
    timer.start();
    // qWaitFor runs the event loop, without which neither timer nor delivery would come. The wait
    // also asks for opened, because isOpening() is still false before the first tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.isOpening() && opened; }, 120000));
    timer.stop();

    ASSERT_FALSE(workspace.alert()) << workspace.alert()->message;
    ASSERT_EQ(workspace.documents().size(), 1u);
    ASSERT_TRUE(deliveredAt && documentAt);
    EXPECT_FALSE(scheduler.workOnMainThread);
    // The delivery closes the last gap, so a block between the last tick and the delivery counts
    // too.
    ticks.push_back(*deliveredAt);
    // Lateness is the gap beyond the 10 ms interval: ticks at 10, 20 and 45 give gaps of 10 and
    // 25, so 0 and 15 ms late, and worst is 15. Starting at 0 keeps early ticks from making it
    // negative.
    qint64 worst = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        worst = std::max(worst, ticks[i] - ticks[i - 1] - interval);
    std::cout << "[ figures  ] " << workspace.documents().front()->catalog().entries.size()
              << " entries; read and parse " << (*deliveredAt - ticks.front()) << " ms off the main thread, "
              << ticks.size() - 1 << " timer ticks meanwhile, at most " << worst
              << " ms late; the document's making on the main thread " << (*documentAt - *deliveredAt)
              << " ms\n";
    EXPECT_LE(worst, 50);
}

} // namespace
