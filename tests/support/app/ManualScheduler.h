#pragma once

// A scheduler for tests: a virtual clock that moves only when the test says so, posted calls that run when
// the test says so, and background jobs that run inline or wait until the test releases them.

#include "app/state/platform/Scheduler.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

namespace TestSupport {

class ManualScheduler final : public VelaUI::Scheduler {
public:
    // The wall clock starts at 2026-03-14 12:00:00 UTC.
    static std::chrono::system_clock::time_point defaultWallStart();

    ManualScheduler();
    ~ManualScheduler() override;

    std::chrono::steady_clock::time_point steadyNow() const override { return steady_; }
    std::chrono::system_clock::time_point wallNow() const override { return wall_; }
    VelaUI::TimerHandle after(std::chrono::milliseconds delay, QObject *context,
                              std::function<void()> fn) override;
    void post(QObject *context, std::function<void()> fn) override;

    void setWallNow(std::chrono::system_clock::time_point now) { wall_ = now; }

    // Moves both clocks forward. Posted calls run first; then every timer due by the new time runs in the
    // order of its deadline (equal deadlines in the order they were started), each at its own deadline
    // and followed by the calls it posted. Timers started by a running timer run too when they fall due.
    void advance(std::chrono::milliseconds duration);
    void advance(std::int64_t ms) { advance(std::chrono::milliseconds(ms)); }
    // Runs posted calls, including those they post, until none is left. Returns how many ran.
    std::size_t runPosted();
    // Runs only the calls posted before this call: one turn of the main loop. Returns how many ran.
    std::size_t runOneTurn();
    std::size_t postedCount() const { return posted_.size(); }
    // Timers neither fired nor cancelled (whose context still exists).
    std::size_t pendingTimerCount() const;

    // Off (the default): a job's work runs inside background() and its continuation is posted.
    // On: jobs wait, work not started, until released; a release runs the work and then the continuation.
    void setHoldsBackgroundJobs(bool holds) { holds_ = holds; }
    bool holdsBackgroundJobs() const { return holds_; }
    std::size_t heldJobCount() const { return held_.size(); }
    VelaUI::TaskPriority heldJobPriority(std::size_t index) const;
    // Releases the held job at that position (positions of later jobs move down by one).
    void releaseJob(std::size_t index);
    // Runs the held job's work and posts its continuation, as a worker that has just finished would: the
    // test may act between the work and its result.
    void runJobWork(std::size_t index);
    // Releases held jobs in the order they were started until none is held (jobs held meanwhile too).
    void releaseAllJobs();
    // Runs the held job's work on a thread of its own while the test goes on, as a worker would; its
    // continuation is posted once joinJobThreads() found the work done.
    void startJobOnThread(std::size_t index);
    void joinJobThreads();
    // Priorities of every job started so far, in order (held or not).
    const std::vector<VelaUI::TaskPriority> &startedJobPriorities() const { return started_; }

protected:
    void runInBackground(VelaUI::TaskPriority priority, std::function<void()> job, QObject *context,
                         std::function<void()> deliver) override;

private:
    struct Timer {
        std::chrono::steady_clock::time_point due;
        std::uint64_t sequence;
        std::shared_ptr<VelaUI::TimerHandle::State> state;
        std::function<void()> fn;
    };
    struct Job {
        VelaUI::TaskPriority priority;
        std::function<void()> job;
        std::function<void()> deliver; // already guarded by the context
    };

    void moveClocksTo(std::chrono::steady_clock::time_point when);
    // Throws std::out_of_range when no job is held at that position.
    void checkHeldJob(std::size_t index) const;
    Job takeHeldJob(std::size_t index);

    std::chrono::steady_clock::time_point steady_;
    std::chrono::system_clock::time_point wall_;
    std::uint64_t nextSequence_ = 0;
    std::vector<Timer> timers_;
    std::deque<std::function<void()>> posted_;
    bool holds_ = false;
    std::deque<Job> held_;
    std::vector<VelaUI::TaskPriority> started_;
    std::vector<std::pair<std::thread, std::function<void()>>> threads_; // with their continuations
};

} // namespace TestSupport
