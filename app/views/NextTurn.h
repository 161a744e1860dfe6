#pragma once

// Gathers requests into one call on the next turn of the event loop: a view asks for an update on every
// change it observes and draws once. A direct call of the work in between makes the pending one void.

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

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

// A view's connections to the object it shows now, dropped together when it shows another.
class Connections {
public:
    Connections() = default;
    Connections(const Connections &) = delete;
    Connections &operator=(const Connections &) = delete;
    ~Connections() { clear(); }
    void add(QMetaObject::Connection connection) { connections_.push_back(std::move(connection)); }
    void clear() {
        for (const QMetaObject::Connection &connection : connections_)
            QObject::disconnect(connection);
        connections_.clear();
    }

private:
    std::vector<QMetaObject::Connection> connections_;
};

// The object a view shows now (the workspace's current document), with the view's connections to it.
template <typename T> class Followed {
public:
    // True when `current` is not the one shown: the connections to that one are dropped and `current` is
    // shown now. One that went away leaves the pointer empty and counts as another than none.
    bool follow(T *current) {
        if (current == shown_ && shows_ == (current != nullptr))
            return false;
        connections.clear();
        shown_ = current;
        shows_ = current != nullptr;
        return true;
    }
    T *get() const { return shown_; }
    Connections connections;

private:
    QPointer<T> shown_;
    bool shows_ = false;
};

// The parts of a view that changes made stale, each drawn once on the next turn and only after something it
// shows changed. `Part` is an enum whose last value is `count`; stale parts are drawn in its order, and a
// part made stale while they are drawn is drawn in the same pass when it comes later, else on the next turn.
template <typename Part> class StaleParts {
public:
    static constexpr std::size_t size = static_cast<std::size_t>(Part::count);

    // `context` owns this object.
    StaleParts(QObject *context, std::function<void(Part)> draw, NextTurn::Post post = {})
        : context_(context), draw_(std::move(draw)), turn_(context, drawer(), std::move(post)) {}

    // Has the sender's signal make the parts stale.
    template <typename Sender, typename Signal>
    QMetaObject::Connection markOn(const Sender *sender, Signal signal, std::initializer_list<Part> parts) {
        return QObject::connect(sender, signal, context_, [this, parts = std::vector<Part>(parts)] {
            for (Part part : parts)
                mark(part);
        });
    }

    void mark(Part part) {
        stale_[index(part)] = true;
        turn_.request();
    }
    void markAll() {
        stale_.fill(true);
        turn_.request();
    }
    // Every part that comes after `part`: what another shown object makes stale.
    void markAfter(Part part) {
        for (std::size_t i = index(part) + 1; i < size; ++i)
            stale_[i] = true;
        turn_.request();
    }
    // The part was drawn as part of another: no need to draw it again.
    void settle(Part part) { stale_[index(part)] = false; }
    void drawStale() {
        turn_.done();
        for (std::size_t i = 0; i < size; ++i) {
            if (!stale_[i])
                continue;
            stale_[i] = false;
            ++draws_[i];
            draw_(static_cast<Part>(i));
        }
    }
    // How often the part was drawn: what a change cost the view.
    std::int64_t draws(Part part) const { return draws_[index(part)]; }

private:
    static std::size_t index(Part part) { return static_cast<std::size_t>(part); }
    std::function<void()> drawer() {
        return [this] { drawStale(); };
    }

    QObject *context_;
    std::function<void(Part)> draw_;
    NextTurn turn_;
    std::array<bool, size> stale_{};
    std::array<std::int64_t, size> draws_{};
};

} // namespace VelaUI
