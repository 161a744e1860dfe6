/*
 * Pins down when and in what order the virtual-time scheduler runs timers, posted calls and
 * background jobs. Each test makes its own scheduler, and its callbacks write to local variables
 * by reference. Those callbacks wait until the test advances the clock, runs posted calls or
 * releases a job; the one exception is the work of a job that is not held, which runs as it is
 * started. The ordering tests compare whole logs, so a missing, extra or misplaced call fails
 * alike.
 */
#include "tests/support/app/ManualScheduler.h"

#include "core/text/Error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using TestSupport::ManualScheduler;
using VelaUI::Outcome;
using VelaUI::TaskPriority;

TEST(ManualSchedulerTest, DueTimersRunInDeadlineOrderEachAtItsOwnTime) {
    ManualScheduler scheduler;
    const auto start = scheduler.steadyNow();
    std::vector<std::string> log;
    auto record = [&](std::string name) {
        // The name is copied because the parameter is gone once record returns; the captured
        // locals outlive the timers. Dividing by 1ms turns a duration into a plain number, so a
        // call 15 ms after the start logs "chained@15".
        return
            [&, name] { log.push_back(name + "@" + std::to_string((scheduler.steadyNow() - start) / 1ms)); };
    };
    scheduler.after(30ms, nullptr, record("a"));
    scheduler.after(10ms, nullptr, [&, chained = record("chained")] {
        log.push_back("b@10");
        scheduler.after(5ms, nullptr, chained); // due at 15, inside the same advance
        // Counted from this timer's own deadline: 10 + 50 gives 60. Were the clock already at the
        // advance's target of 15, the entry would read "late@65".
        scheduler.after(50ms, nullptr, record("late"));
    });
    scheduler.after(20ms, nullptr, record("c"));
    // Same deadline as the timer that logs "b@10" but started later, so it must come second.
    scheduler.after(10ms, nullptr, record("d"));

    // The bound is inclusive: the chained timer falls due at exactly 15 and runs, while those due
    // at 20 and 30 stay pending.
    scheduler.advance(15);
    EXPECT_EQ(log, (std::vector<std::string>{"b@10", "d@10", "chained@15"}));
    EXPECT_EQ(scheduler.steadyNow() - start, 15ms);
    scheduler.advance(100);
    EXPECT_EQ(log, (std::vector<std::string>{"b@10", "d@10", "chained@15", "c@20", "a@30", "late@60"}));
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u);
}

TEST(ManualSchedulerTest, CancelledTimersAndTimersOfDestroyedContextsNeverRun) {
    ManualScheduler scheduler;
    int fired = 0;
    auto cancelled = scheduler.after(10ms, nullptr, [&] { ++fired; });
    auto context = std::make_unique<QObject>();
    auto orphaned = scheduler.after(10ms, context.get(), [&] { ++fired; });
    // Adds 10 rather than 1 so that the total tells which timers ran: 10 means this one alone, 11
    // would mean that one of the other two fired as well.
    auto kept = scheduler.after(10ms, nullptr, [&] { fired += 10; });
    EXPECT_TRUE(cancelled.isPending());
    EXPECT_TRUE(orphaned.isPending());
    cancelled.cancel();
    // Destroying the context is enough to end the timer; its handle stops being pending without a
    // call to cancel.
    context.reset();
    EXPECT_FALSE(cancelled.isPending());
    EXPECT_FALSE(orphaned.isPending());
    EXPECT_TRUE(kept.isPending());
    scheduler.advance(10);
    EXPECT_EQ(fired, 10);
    EXPECT_FALSE(kept.isPending());
    kept.cancel(); // after firing: harmless
}

TEST(ManualSchedulerTest, WallClockStartsAtAFixedDateAndMovesWithTheSteadyClock) {
    ManualScheduler scheduler;
    EXPECT_EQ(scheduler.wallNow(), ManualScheduler::defaultWallStart());
    std::chrono::system_clock::time_point seen;
    // Reads the clock inside the callback, which must see the deadline (1500 ms) and not the end
    // of the advance (2000 ms).
    scheduler.after(1500ms, nullptr, [&] { seen = scheduler.wallNow(); });
    scheduler.advance(2000);
    EXPECT_EQ(seen, ManualScheduler::defaultWallStart() + 1500ms);
    EXPECT_EQ(scheduler.wallNow(), ManualScheduler::defaultWallStart() + 2000ms);
}

TEST(ManualSchedulerTest, PostedCallsRunOnLaterTurnsOnly) {
    ManualScheduler scheduler;
    std::vector<int> log;
    scheduler.post(nullptr, [&] {
        log.push_back(1);
        // Posted while a turn is running, so it belongs to the next one: the first turn logs 1 and
        // 2, and 3 appears only after runPosted.
        scheduler.post(nullptr, [&] { log.push_back(3); });
    });
    auto context = std::make_unique<QObject>();
    scheduler.post(context.get(), [&] { log.push_back(99); });
    scheduler.post(nullptr, [&] { log.push_back(2); });
    EXPECT_TRUE(log.empty());
    context.reset();

    EXPECT_EQ(scheduler.runOneTurn(), 3u); // the dropped call counts as a turn's call
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_EQ(scheduler.runPosted(), 1u);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));

    // Advancing the clock lets the loop run what was posted, before any timer.
    scheduler.after(0ms, nullptr, [&] { log.push_back(5); });
    // Posted after a timer that is already due, yet it runs first, so 4 precedes 5. Advancing by
    // zero still runs both.
    scheduler.post(nullptr, [&] { log.push_back(4); });
    scheduler.advance(0);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(ManualSchedulerTest, InlineJobRunsItsWorkAtOnceAndContinuesOnALaterTurn) {
    ManualScheduler scheduler;
    bool worked = false;
    std::optional<int> delivered;
    scheduler.background(
        TaskPriority::userInitiated,
        [&] {
            worked = true;
            return 42;
        },
        nullptr, [&](Outcome<int> outcome) { delivered = outcome.value(); });
    EXPECT_TRUE(worked);
    // The work is done, but its result is only queued; delivery needs the runPosted below.
    EXPECT_FALSE(delivered);
    scheduler.runPosted();
    EXPECT_EQ(delivered, 42);
    EXPECT_EQ(scheduler.startedJobPriorities(), std::vector<TaskPriority>{TaskPriority::userInitiated});
}

TEST(ManualSchedulerTest, HeldJobsWaitAndFinishInWhateverOrderTheTestReleasesThem) {
    ManualScheduler scheduler;
    // Must come before the jobs are started, or their work would run inside background() and the
    // log would not be empty below.
    scheduler.setHoldsBackgroundJobs(true);
    std::vector<std::string> log;
    scheduler.background(
        TaskPriority::userInitiated,
        [&] {
            log.push_back("work write");
            return std::string("write");
        },
        nullptr, [&](Outcome<std::string> outcome) { log.push_back("done " + outcome.value()); });
    scheduler.background(
        TaskPriority::utility, [&] { log.push_back("work compile"); }, nullptr,
        [&](Outcome<void> outcome) { log.push_back(outcome.ok() ? "done compile" : "failed compile"); });
    auto context = std::make_unique<QObject>();
    scheduler.background(
        TaskPriority::userInitiated, [&] { log.push_back("work orphan"); }, context.get(),
        [&](Outcome<void>) { log.push_back("done orphan"); });

    EXPECT_TRUE(log.empty());
    ASSERT_EQ(scheduler.heldJobCount(), 3u);
    EXPECT_EQ(scheduler.heldJobPriority(1), TaskPriority::utility);
    scheduler.advance(1000);
    EXPECT_TRUE(log.empty()) << "held jobs wait however much time passes";

    // Positions shift after a release: with the middle job gone, "write" is still at 0 and
    // "orphan" moves from 2 to 1.
    scheduler.releaseJob(1);
    scheduler.releaseJob(0);
    // The context dies while its job is still held. The work runs all the same, but the
    // continuation is dropped, so the log ends with "work orphan" and no "done orphan".
    context.reset();
    scheduler.releaseAllJobs();
    EXPECT_EQ(log, (std::vector<std::string>{"work compile", "done compile", "work write", "done write",
                                             "work orphan"}));
    EXPECT_EQ(scheduler.heldJobCount(), 0u);
    EXPECT_THROW(scheduler.releaseJob(0), std::out_of_range);
}

TEST(ManualSchedulerTest, AnExceptionThrownByWorkReachesTheContinuationAsAFailure) {
    ManualScheduler scheduler;
    std::optional<Outcome<int>> received;
    // The work only throws, so its int return type is spelled out; deduced, it would be void and
    // not fit Outcome<int>.
    scheduler.background(
        TaskPriority::userInitiated, []() -> int { throw VelaCore::Error("Диск заповнено"); }, nullptr,
        [&](Outcome<int> outcome) { received = std::move(outcome); });
    scheduler.runPosted();
    ASSERT_TRUE(received);
    EXPECT_FALSE(received->ok());
    EXPECT_EQ(received->errorText(), "Диск заповнено");
    // Asking a failed outcome for its value throws the error again instead of returning a number.
    EXPECT_THROW(received->value(), VelaCore::Error);

    std::optional<std::string> otherText;
    // An exception of another type also arrives as a failure, with its what() text as the error
    // text.
    scheduler.background(
        TaskPriority::utility, [] { throw std::runtime_error("plain"); }, nullptr,
        [&](Outcome<void> outcome) { otherText = outcome.errorText(); });
    scheduler.runPosted();
    EXPECT_EQ(otherText, "plain");
}
