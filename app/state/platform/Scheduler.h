#pragma once

// Time and threads for the state layer, behind one interface so that tests run on a virtual clock.

#include <QObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace VelaUI {

enum class TaskPriority {
    userInitiated, // reading and writing the user waits for
    utility,       // MO compilations: one after another, at low priority
};

// What a background job produced: its value, or the exception it threw.
template <typename T> class Outcome {
public:
    static Outcome success(T value) { return Outcome(std::in_place_index<0>, std::move(value)); }
    static Outcome failure(std::exception_ptr error) {
        return Outcome(std::in_place_index<1>, std::move(error));
    }

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value; rethrows the job's exception when it failed.
    T &value() & {
        rethrowIfFailed();
        return std::get<0>(state_);
    }
    const T &value() const & {
        rethrowIfFailed();
        return std::get<0>(state_);
    }
    T &&value() && {
        rethrowIfFailed();
        return std::get<0>(std::move(state_));
    }

    std::exception_ptr error() const { return ok() ? nullptr : std::get<1>(state_); }
    // The user-facing text of the exception (empty on success).
    std::string errorText() const;
    void rethrowIfFailed() const {
        if (!ok())
            std::rethrow_exception(std::get<1>(state_));
    }

private:
    template <std::size_t I, typename A>
    Outcome(std::in_place_index_t<I> index, A &&arg) : state_(index, std::forward<A>(arg)) {}
    std::variant<T, std::exception_ptr> state_;
};

template <> class Outcome<void> {
public:
    static Outcome success() { return Outcome(nullptr); }
    static Outcome failure(std::exception_ptr error) { return Outcome(std::move(error)); }

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    void value() const { rethrowIfFailed(); }
    std::exception_ptr error() const { return error_; }
    std::string errorText() const;
    void rethrowIfFailed() const {
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    explicit Outcome(std::exception_ptr error) : error_(std::move(error)) {}
    std::exception_ptr error_;
};

// The user-facing text of a stored exception: our own errors' description, what() of others.
std::string describeException(const std::exception_ptr &error);

template <typename T> std::string Outcome<T>::errorText() const {
    return ok() ? std::string() : describeException(std::get<1>(state_));
}
inline std::string Outcome<void>::errorText() const {
    return describeException(error_);
}

// A timer started by Scheduler::after. Copies share the timer; dropping every copy does not cancel it.
class TimerHandle {
public:
    TimerHandle() = default;

    void cancel();
    // True until the timer fired or was cancelled, and while its context (if any) still exists.
    bool isPending() const;

    // For schedulers: the state a timer shares with its handles.
    struct State {
        explicit State(QObject *context) : guarded(context != nullptr), context(context) {}

        bool pending = true;
        bool guarded = false;
        QPointer<QObject> context;
        std::function<void()> onCancel; // lets a scheduler release what the timer holds
        bool live() const { return pending && (!guarded || context); }
        // The timer is due: true when it may run (neither cancelled nor outlived by its context), and it
        // then counts as fired.
        bool fire();
    };
    explicit TimerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

// All callbacks run on the main thread. A context is a QObject living on the main thread: once it is
// destroyed, whatever was scheduled with it is dropped. A null context guards nothing.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    virtual std::chrono::steady_clock::time_point steadyNow() const = 0;
    virtual std::chrono::system_clock::time_point wallNow() const = 0;

    // Runs fn once after the delay, unless cancelled or the context is gone.
    virtual TimerHandle after(std::chrono::milliseconds delay, QObject *context,
                              std::function<void()> fn) = 0;
    // Runs fn on a later turn of the main loop (never within this call).
    virtual void post(QObject *context, std::function<void()> fn) = 0;

    // Runs work off the main thread, then onMain(Outcome<R>) on the main thread, R being what work returns.
    // An exception thrown by work reaches onMain as a failed outcome. work must not capture a raw pointer
    // to a QObject; onMain runs only while the context exists.
    template <typename Work, typename OnMain>
    void background(TaskPriority priority, Work work, QObject *context, OnMain onMain);

protected:
    // fn, made to do nothing when it runs after its context (if any) is gone. Made on the main thread,
    // where contexts live and die.
    static std::function<void()> guardedBy(QObject *context, std::function<void()> fn);

    // job runs on a worker; deliver afterwards on the main thread, only while the context exists.
    virtual void runInBackground(TaskPriority priority, std::function<void()> job, QObject *context,
                                 std::function<void()> deliver) = 0;
};

template <typename Work, typename OnMain>
void Scheduler::background(TaskPriority priority, Work work, QObject *context, OnMain onMain) {
    using R = std::invoke_result_t<Work &>;
    auto result = std::make_shared<std::optional<Outcome<R>>>();
    auto job = [result, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                work();
                result->emplace(Outcome<R>::success());
            } else {
                result->emplace(Outcome<R>::success(work()));
            }
        } catch (...) {
            result->emplace(Outcome<R>::failure(std::current_exception()));
        }
    };
    auto deliver = [result, onMain = std::move(onMain)]() mutable { onMain(std::move(**result)); };
    runInBackground(priority, std::move(job), context, std::move(deliver));
}

} // namespace VelaUI
