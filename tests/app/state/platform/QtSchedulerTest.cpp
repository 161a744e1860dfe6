/*
 * Runs the Qt scheduler on a real event loop and real worker threads, and checks when and where
 * its calls arrive. Delays, posted calls and the continuations of background work are delivered
 * only while the loop turns, so the tests spin it with qWaitFor and collect results in captured
 * locals. A context object passed along with a call ties the call to its lifetime: once the
 * context is destroyed, the call is dropped. Waiting for background work finishes the work itself
 * but leaves the continuations queued for the loop.
 */
#include "app/state/platform/QtScheduler.h"

#include "core/text/Error.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using VelaUI::Outcome;
using VelaUI::QtScheduler;
using VelaUI::TaskPriority;

namespace {
// Generous: a loaded machine may be slow, and a passing test never waits this long.
constexpr int waitMs = 10000;
} // namespace

TEST(QtSchedulerTest, ADelayFiresNoEarlierThanAskedAndACancelledOneNever) {
    QtScheduler scheduler;
    const auto start = scheduler.steadyNow();
    std::optional<std::chrono::steady_clock::duration> firedAfter;
    bool cancelledFired = false;
    // Due at 5 ms, long before the 40 ms timer, so by the time the wait below ends it would have
    // fired had the cancel not worked.
    auto cancelled = scheduler.after(5ms, nullptr, [&] { cancelledFired = true; });
    auto handle = scheduler.after(40ms, nullptr, [&] { firedAfter = scheduler.steadyNow() - start; });
    cancelled.cancel();
    EXPECT_TRUE(handle.isPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return firedAfter.has_value(); }, waitMs));
    // One millisecond of slack under the 40 ms asked for, so that rounding to whole milliseconds
    // does not fail the check.
    EXPECT_GE(*firedAfter, 39ms);
    EXPECT_FALSE(handle.isPending());
    EXPECT_FALSE(cancelledFired);
}

TEST(QtSchedulerTest, PostRunsOnALaterTurnAndDropsCallsOfADestroyedContext) {
    QtScheduler scheduler;
    std::vector<int> log;
    auto context = std::make_unique<QObject>();
    scheduler.post(nullptr, [&] { log.push_back(1); });
    // The 99 would land between 1 and 2 in the log if the call outlived its context.
    scheduler.post(context.get(), [&] { log.push_back(99); });
    bool timerOfContextFired = false;
    scheduler.after(0ms, context.get(), [&] { timerOfContextFired = true; });
    scheduler.post(nullptr, [&] { log.push_back(2); });
    // Nothing has run yet: post queues the call even when it is made on the main thread.
    EXPECT_TRUE(log.empty());
    context.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() >= 2; }, waitMs));
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    // A timer started after the context's timer fires after it.
    bool later = false;
    scheduler.after(1ms, nullptr, [&] { later = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, waitMs));
    EXPECT_FALSE(timerOfContextFired);
}

TEST(QtSchedulerTest, BackgroundWorkRunsOffTheMainThreadAndContinuesOnIt) {
    QtScheduler scheduler;
    QThread *const mainThread = QThread::currentThread();
    for (auto priority : {TaskPriority::userInitiated, TaskPriority::utility}) {
        // Atomic because the worker writes it while the main thread owns it; the continuation's
        // variables are plain, as they are touched on the main thread only.
        std::atomic<QThread *> workThread = nullptr;
        QThread *continuationThread = nullptr;
        std::optional<int> value;
        scheduler.background(
            priority,
            [&workThread] {
                workThread = QThread::currentThread();
                return 7;
            },
            nullptr,
            [&](Outcome<int> outcome) {
                continuationThread = QThread::currentThread();
                value = outcome.value();
            });
        ASSERT_TRUE(QTest::qWaitFor([&] { return value.has_value(); }, waitMs));
        EXPECT_EQ(*value, 7);
        EXPECT_NE(workThread.load(), mainThread);
        EXPECT_EQ(continuationThread, mainThread);
    }
}

TEST(QtSchedulerTest, ADestroyedContextDropsTheContinuation) {
    QtScheduler scheduler;
    // Holds the work back until the context is gone, so the continuation cannot be delivered while
    // the context is still alive.
    std::latch contextGone(1);
    auto context = std::make_unique<QObject>();
    bool continued = false;
    scheduler.background(
        TaskPriority::userInitiated, [&contextGone] { contextGone.wait(); }, context.get(),
        [&](Outcome<void>) { continued = true; });
    context.reset();
    contextGone.count_down();
    scheduler.waitForBackgroundWork(); // the continuation is queued now
    bool sentinel = false;
    // Queued behind the continuation, so once the sentinel has run the continuation has had its
    // turn and was dropped.
    scheduler.post(nullptr, [&] { sentinel = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentinel; }, waitMs));
    EXPECT_FALSE(continued);
}

TEST(QtSchedulerTest, AnExceptionInWorkReachesTheContinuationAsAnError) {
    QtScheduler scheduler;
    std::optional<std::string> error;
    scheduler.background(
        TaskPriority::userInitiated, []() -> std::string { throw VelaCore::Error("Немає доступу"); }, nullptr,
        [&](Outcome<std::string> outcome) {
            // The outcome carries the exception across threads: asking for the value throws it
            // again with its type, while errorText gives its message.
            EXPECT_THROW(outcome.value(), VelaCore::Error);
            error = outcome.errorText();
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return error.has_value(); }, waitMs));
    EXPECT_EQ(*error, "Немає доступу");
}

TEST(QtSchedulerTest, UtilityJobsRunOneAfterAnotherAndQuitWaitsForAllOfThem) {
    QtScheduler scheduler;
    std::atomic<int> running = 0, mostAtOnce = 0, finished = 0;
    for (int i = 0; i < 4; ++i)
        scheduler.background(
            TaskPriority::utility,
            [&] {
                int now = ++running;
                int seen = mostAtOnce.load();
                // Raises the maximum without a lock. A failed exchange reloads seen, so with now =
                // 2 the loop either stores 2 or stops once another job has recorded 2 or more.
                while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(5ms); // stands for a compilation
                --running;
                ++finished;
            },
            nullptr, [](Outcome<void>) {});
    // The jobs capture the counters by reference, so they must all be done before this test
    // returns.
    scheduler.waitForBackgroundWork();
    EXPECT_EQ(finished.load(), 4);
    EXPECT_EQ(mostAtOnce.load(), 1);
    QCoreApplication::processEvents(); // let the queued continuations go
}
