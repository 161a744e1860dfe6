#pragma once

// Gathers requests into one call on the next turn of the event loop: a view asks for an update on every
// change it observes and draws once. A direct call of the work in between makes the pending one void.

#include <QMetaObject>
#include <QObject>

#include <functional>

namespace VelaUI {

class NextTurn {
public:
    // Puts a call on a later turn of the main loop while `context` lives.
    using Post = std::function<void(QObject *context, std::function<void()> call)>;

    // `context` owns this object: nothing runs after it is gone. Without `post` the call goes through Qt's
    // queue; a view whose turns follow a Scheduler (on a virtual clock in tests) posts through that.
    NextTurn(QObject *context, std::function<void()> work, Post post = {})
        : context_(context), work_(std::move(work)), post_(std::move(post)) {}

    void request() {
        if (pending_)
            return;
        pending_ = true;
        auto call = [this] {
            if (pending_) {
                pending_ = false;
                work_();
            }
        };
        if (post_)
            post_(context_, std::move(call));
        else
            QMetaObject::invokeMethod(context_, std::move(call), Qt::QueuedConnection);
    }
    // The work ran now: the pending call has nothing left to do.
    void done() { pending_ = false; }

private:
    QObject *context_;
    std::function<void()> work_;
    Post post_;
    bool pending_ = false;
};

} // namespace VelaUI
