#include "app/state/platform/QtScheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace VelaUI {

namespace {

// Calls are queued on the application object, which outlives every scheduler; a guarded call checks its
// context when it runs on the main thread, where the context is destroyed.
void queueOnMain(std::function<void()> fn) {
    QObject *receiver = QCoreApplication::instance();
    Q_ASSERT(receiver);
    QMetaObject::invokeMethod(receiver, std::move(fn), Qt::QueuedConnection);
}

} // namespace

QtScheduler::QtScheduler() {
    // Compilations run one after another and yield to the user's work.
    utility_.setMaxThreadCount(1);
    utility_.setThreadPriority(QThread::LowPriority);
}

QtScheduler::~QtScheduler() {
    waitForBackgroundWork();
}

std::chrono::steady_clock::time_point QtScheduler::steadyNow() const {
    return std::chrono::steady_clock::now();
}

std::chrono::system_clock::time_point QtScheduler::wallNow() const {
    return std::chrono::system_clock::now();
}

TimerHandle QtScheduler::after(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn) {
    auto state = std::make_shared<TimerHandle::State>(context);
    // The timer belongs to its context, so it goes away with it; without one it belongs to the application.
    auto *timer = new QTimer(context ? context : QCoreApplication::instance());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QPointer<QTimer> timerGuard(timer);
    state->onCancel = [timerGuard] {
        if (timerGuard) {
            timerGuard->stop();
            timerGuard->deleteLater();
        }
    };
    QObject::connect(timer, &QTimer::timeout, timer, [state, timerGuard, fn = std::move(fn)] {
        if (timerGuard)
            timerGuard->deleteLater();
        if (state->fire())
            fn();
    });
    timer->start(std::max(delay, std::chrono::milliseconds(0)));
    return TimerHandle(std::move(state));
}

void QtScheduler::post(QObject *context, std::function<void()> fn) {
    queueOnMain(guardedBy(context, std::move(fn)));
}

void QtScheduler::runInBackground(TaskPriority priority, std::function<void()> job, QObject *context,
                                  std::function<void()> deliver) {
    // The guard is made here, on the main thread, and only read there.
    auto continuation = guardedBy(context, std::move(deliver));
    QThreadPool &pool = priority == TaskPriority::utility ? utility_ : userInitiated_;
    pool.start([job = std::move(job), continuation = std::move(continuation)]() mutable {
        job();
        queueOnMain(std::move(continuation));
    });
}

void QtScheduler::waitForBackgroundWork() {
    userInitiated_.waitForDone();
    utility_.waitForDone();
}

} // namespace VelaUI
