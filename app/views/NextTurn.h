#pragma once

// Gathers requests into one call on the next turn of the event loop: a view asks for an update on every
// change it observes and draws once. A direct call of the work in between makes the pending one void.

#include <QMetaObject>
#include <QObject>

#include <functional>

namespace VelaUI {

class NextTurn {
public:
    // `context` owns this object: nothing runs after it is gone.
    NextTurn(QObject *context, std::function<void()> work) : context_(context), work_(std::move(work)) {}

    void request() {
        if (pending_)
            return;
        pending_ = true;
        QMetaObject::invokeMethod(
            context_,
            [this] {
                if (pending_) {
                    pending_ = false;
                    work_();
                }
            },
            Qt::QueuedConnection);
    }
    // The work ran now: the pending call has nothing left to do.
    void done() { pending_ = false; }

private:
    QObject *context_;
    std::function<void()> work_;
    bool pending_ = false;
};

} // namespace VelaUI
