#pragma once

// The scheduler of the running application: Qt timers, queued calls and two thread pools.

#include "app/state/platform/Scheduler.h"

#include <QThreadPool>

namespace VelaUI {

class QtScheduler final : public Scheduler {
public:
    QtScheduler();
    // Waits for every started job, so that a write in progress is never cut off.
    ~QtScheduler() override;

    std::chrono::steady_clock::time_point steadyNow() const override;
    std::chrono::system_clock::time_point wallNow() const override;
    TimerHandle after(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn) override;
    void post(QObject *context, std::function<void()> fn) override;

    // Called at quit: returns once both pools have finished all their work (queued jobs included).
    void waitForBackgroundWork();

protected:
    void runInBackground(TaskPriority priority, std::function<void()> job, QObject *context,
                         std::function<void()> deliver) override;

private:
    QThreadPool userInitiated_;
    QThreadPool utility_;
};

} // namespace VelaUI
