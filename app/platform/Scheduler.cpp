/*
 * Turns a captured exception into text, and lets the holder of a timer cancel it or ask whether it
 * is live.
 */
#include "app/platform/Scheduler.h"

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
    // Cleared before the callback runs, so a cancel() made from inside it returns at once.
    state_->pending = false;
    if (auto release = std::move(state_->onCancel))
        release();
}

bool TimerHandle::isPending() const {
    return state_ && state_->live();
}

} // namespace VelaUI
