/*
 * Gives tests full control over time and concurrency: timers fire when the clock is advanced, and
 * posted calls run when the test drains the queue. Background jobs run at once or, when held, wait
 * until the test releases them, runs only their work or moves them to a thread. Results come back
 * through the posted queue, except that releasing a job delivers directly. The queues belong to
 * the test's thread; in a threaded job just the work runs elsewhere.
 */
#include "tests/support/app/ManualScheduler.h"

#include <algorithm>
#include <stdexcept>

namespace TestSupport {

namespace {

// A test whose calls keep posting themselves would otherwise never return.
constexpr std::size_t maxRounds = 100000;

} // namespace

std::chrono::system_clock::time_point ManualScheduler::defaultWallStart() {
    using namespace std::chrono;
    // A fixed noon in UTC, so results do not depend on the day or time zone of the run.
    return sys_days{year{2026} / March / 14} + hours{12};
}

ManualScheduler::ManualScheduler() : steady_(std::chrono::hours(1)), wall_(defaultWallStart()) {}

ManualScheduler::~ManualScheduler() {
    // Destroying a thread that was not joined would end the whole program. The results of these
    // jobs are dropped.
    for (auto &running : threads_)
        running.first.join(); // a test that failed before joining
}

// A negative delay counts as zero, and even then the timer waits for `advance`. The state is
// shared with the returned handle, so the list can tell when a timer is no longer live.
VelaUI::TimerHandle ManualScheduler::after(std::chrono::milliseconds delay, QObject *context,
                                           std::function<void()> fn) {
    auto state = std::make_shared<VelaUI::TimerHandle::State>(context);
    timers_.push_back(
        {steady_ + std::max(delay, std::chrono::milliseconds(0)), nextSequence_++, state, std::move(fn)});
    return VelaUI::TimerHandle(std::move(state));
}

void ManualScheduler::post(QObject *context, std::function<void()> fn) {
    posted_.push_back(guardedBy(context, std::move(fn)));
}

std::size_t ManualScheduler::runOneTurn() {
    // Counted up front, so calls posted meanwhile wait for the next turn: if the first of two
    // calls posts a third, this returns 2 and leaves one.
    std::size_t count = posted_.size();
    for (std::size_t i = 0; i < count; ++i) {
        auto fn = std::move(posted_.front());
        posted_.pop_front();
        fn();
    }
    return count;
}

// Goes on until the queue is empty, including calls posted by the calls it runs.
std::size_t ManualScheduler::runPosted() {
    std::size_t ran = 0;
    for (std::size_t round = 0; !posted_.empty(); ++round) {
        if (round == maxRounds)
            throw std::logic_error("ManualScheduler: posted calls keep posting more");
        ran += runOneTurn();
    }
    return ran;
}

std::size_t ManualScheduler::pendingTimerCount() const {
    // Dead timers stay in the list until the next `advance`, so the list's size would count too
    // many.
    return std::count_if(timers_.begin(), timers_.end(), [](const Timer &t) { return t.state->live(); });
}

void ManualScheduler::moveClocksTo(std::chrono::steady_clock::time_point when) {
    // The clocks never go back, even when a timer's own call has advanced them past the time asked
    // for here.
    if (when <= steady_)
        return;
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(when - steady_);
    steady_ = when;
}

// Fires timers started along the way if they fall due in time. Advancing by 100 ms with a timer at
// 30 that starts one of 50 fires both, with the clock at 30 and 80, and ends at 100.
void ManualScheduler::advance(std::chrono::milliseconds duration) {
    const auto end = steady_ + std::max(duration, std::chrono::milliseconds(0));
    // Calls already waiting run at the old time, and the timers they start count from there.
    runPosted();
    for (std::size_t round = 0;; ++round) {
        if (round == maxRounds)
            throw std::logic_error("ManualScheduler: timers keep starting due timers");
        std::erase_if(timers_, [](const Timer &t) { return !t.state->live(); });
        auto next = std::min_element(timers_.begin(), timers_.end(), [](const Timer &a, const Timer &b) {
            // Timers due at the same moment fire in the order they were started.
            return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
        });
        if (next == timers_.end() || next->due > end)
            break;
        // Taken out of the list first, because its call may start timers and so move the list's
        // elements.
        Timer timer = std::move(*next);
        timers_.erase(next);
        moveClocksTo(timer.due);
        if (timer.state->fire())
            timer.fn();
        // What the timer posted runs at the timer's time, before the next one fires.
        runPosted();
    }
    moveClocksTo(end);
}

// Even when the job runs at once, its result is only posted, so the caller finishes its own code
// before the delivery. The priority is recorded for held jobs too.
void ManualScheduler::runInBackground(VelaUI::TaskPriority priority, std::function<void()> job,
                                      QObject *context, std::function<void()> deliver) {
    started_.push_back(priority);
    auto continuation = guardedBy(context, std::move(deliver));
    if (holds_) {
        held_.push_back({priority, std::move(job), std::move(continuation)});
        return;
    }
    job();
    posted_.push_back(std::move(continuation));
}

void ManualScheduler::checkHeldJob(std::size_t index) const {
    if (index >= held_.size())
        throw std::out_of_range("ManualScheduler: no held job at that position");
}

VelaUI::TaskPriority ManualScheduler::heldJobPriority(std::size_t index) const {
    checkHeldJob(index);
    return held_[index].priority;
}

// Removing a job moves the later ones down by one: after taking job 0, the former job 1 is at
// position 0. It leaves the list before its work runs, so that work may start further jobs.
ManualScheduler::Job ManualScheduler::takeHeldJob(std::size_t index) {
    checkHeldJob(index);
    Job job = std::move(held_[index]);
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(index));
    return job;
}

void ManualScheduler::releaseJob(std::size_t index) {
    Job job = takeHeldJob(index);
    job.job();
    job.deliver();
}

// Leaves the result in the posted queue, so a test can change something between the work and its
// delivery; `releaseJob` leaves no such gap.
void ManualScheduler::runJobWork(std::size_t index) {
    Job job = takeHeldJob(index);
    job.job();
    posted_.push_back(std::move(job.deliver));
}

// Oldest first, and jobs held while these run are released as well.
void ManualScheduler::releaseAllJobs() {
    for (std::size_t round = 0; !held_.empty(); ++round) {
        if (round == maxRounds)
            throw std::logic_error("ManualScheduler: released jobs keep starting more");
        releaseJob(0);
    }
}

// The work alone goes to the thread; the delivery stays here until `joinJobThreads`.
void ManualScheduler::startJobOnThread(std::size_t index) {
    Job job = takeHeldJob(index);
    threads_.emplace_back(std::thread(std::move(job.job)), std::move(job.deliver));
}

// Joins in starting order, so results are queued in that order whichever thread finishes first.
// They still need `runPosted` to be delivered.
void ManualScheduler::joinJobThreads() {
    for (auto &[thread, deliver] : threads_) {
        thread.join();
        posted_.push_back(std::move(deliver));
    }
    threads_.clear();
}

} // namespace TestSupport
