/*
 * Turns stored exceptions into text, keeps the pending state that copies of a timer handle share,
 * and wraps callbacks so that they do nothing once their context is gone. Cancelling and firing
 * clear the same flag, so whichever comes first wins.
 */
#include "app/state/platform/Scheduler.h"

#include "core/text/Error.h"

namespace VelaUI {

std::string describeException(const std::exception_ptr &error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return VelaCore::descriptionOf(caught);
    } catch (...) {
        return "unknown error";
    }
}

void TimerHandle::cancel() {
    if (!state_ || !state_->pending)
        return;
    state_->pending = false;
    if (auto release = std::move(state_->onCancel))
        release();
}

bool TimerHandle::isPending() const {
    return state_ && state_->live();
}

bool TimerHandle::State::fire() {
    if (!live())
        return false;
    pending = false;
    onCancel = nullptr;
    return true;
}

std::function<void()> Scheduler::guardedBy(QObject *context, std::function<void()> fn) {
    // The flag is separate because a null guard alone cannot tell a destroyed context from one
    // never given.
    return [guard = QPointer<QObject>(context), guarded = context != nullptr, fn = std::move(fn)] {
        if (guarded && !guard)
            return;
        fn();
    };
}

} // namespace VelaUI
