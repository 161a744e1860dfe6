#include "core/text/Parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <semaphore>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace VelaCore::Parallel {

std::size_t workerCount(std::size_t units, std::size_t minimumPerWorker) {
    std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::size_t byWork = minimumPerWorker == 0 ? units : units / minimumPerWorker;
    return std::clamp<std::size_t>(std::min(byWork, cores), 1, 16);
}

namespace {

// One call's indices and how many of them are still running on kept threads.
struct Call {
    const std::function<void(std::size_t)> *run = nullptr;
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;
};

// A kept thread, asleep between the indices it is given.
struct Kept {
    std::binary_semaphore wake{0};
    Call *call = nullptr;
    std::size_t index = 0;
};

// Threads kept for the next calls while a ThreadKeeper lives. Each index still gets a thread of its own: a
// call takes as many idle kept threads as it needs and starts more when none is idle.
class KeptThreads {
public:
    bool keeping() {
        std::lock_guard lock(mutex_);
        return keepers_ > 0;
    }

    void keep() {
        std::lock_guard lock(mutex_);
        ++keepers_;
    }

    // The idle threads end with the last keeper; busy ones end when they are done.
    void release() {
        std::vector<Kept *> ending;
        {
            std::lock_guard lock(mutex_);
            if (--keepers_ == 0)
                ending.swap(idle_);
        }
        for (Kept *k : ending) {
            k->call = nullptr;
            k->wake.release();
        }
    }

    Kept *take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                Kept *k = idle_.back();
                idle_.pop_back();
                return k;
            }
        }
        auto *k = new (std::nothrow) Kept;
        if (!k)
            return nullptr;
        try {
            std::thread([this, k] { serve(k); }).detach();
        } catch (const std::system_error &) {
            delete k;
            return nullptr;
        }
        return k;
    }

private:
    void serve(Kept *k) {
        for (;;) {
            k->wake.acquire();
            Call *call = k->call;
            if (!call)
                break;
            (*call->run)(k->index);
            bool stays;
            {
                std::lock_guard lock(mutex_);
                stays = keepers_ > 0;
                if (stays)
                    idle_.push_back(k);
            }
            {
                // Notified under the lock: the caller cannot return and destroy the call before it is
                // released.
                std::lock_guard lock(call->mutex);
                if (--call->running == 0)
                    call->ended.notify_one();
            }
            if (!stays)
                break;
        }
        delete k;
    }

    std::mutex mutex_;
    std::size_t keepers_ = 0;
    std::vector<Kept *> idle_;
};

// Never destroyed: kept threads may still wait on it at exit.
std::atomic<KeptThreads *> kept{nullptr};

KeptThreads &keptThreads() {
    static const bool made = [] {
        kept = new KeptThreads;
        // A child process has none of the kept threads, and their list may have been locked when it forked.
        ::pthread_atfork(nullptr, nullptr, [] { kept = new KeptThreads; });
        return true;
    }();
    (void)made;
    return *kept.load();
}

using Runner = std::function<void(std::size_t)>;

// Runs run(i) for i in [1, count) on threads of their own and run(0) here; returns when all ended.
void runOnNewThreads(std::size_t count, const Runner &run) {
    std::vector<std::thread> threads;
    threads.reserve(count - 1);
    std::size_t started = 1;
    for (; started < count; ++started) {
        try {
            threads.emplace_back(run, started);
        } catch (const std::system_error &) {
            break; // out of threads: the rest runs here
        }
    }
    run(0);
    for (std::size_t i = started; i < count; ++i)
        run(i);
    for (auto &t : threads)
        t.join();
}

void runOnKeptThreads(std::size_t count, const Runner &run) {
    Call call;
    call.run = &run;
    std::size_t started = 1;
    for (; started < count; ++started) {
        Kept *k = keptThreads().take();
        if (!k)
            break; // out of threads: the rest runs here
        k->call = &call;
        k->index = started;
        {
            std::lock_guard lock(call.mutex);
            ++call.running;
        }
        k->wake.release();
    }
    run(0);
    for (std::size_t i = started; i < count; ++i)
        run(i);
    std::unique_lock lock(call.mutex);
    call.ended.wait(lock, [&] { return call.running == 0; });
}

} // namespace

ThreadKeeper::ThreadKeeper() {
    keptThreads().keep();
}

ThreadKeeper::~ThreadKeeper() {
    keptThreads().release();
}

void forEachIndex(std::size_t count, const std::function<void(std::size_t)> &body) {
    if (count == 0)
        return;
    std::vector<std::exception_ptr> errors(count);
    const Runner run = [&](std::size_t i) {
        try {
            body(i);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    if (keptThreads().keeping())
        runOnKeptThreads(count, run);
    else
        runOnNewThreads(count, run);
    for (auto &e : errors)
        if (e)
            std::rethrow_exception(e);
}

void forEachIndexShared(std::size_t count, std::size_t workers,
                        const std::function<void(std::size_t worker, std::size_t i)> &body) {
    std::atomic<std::size_t> next{0};
    forEachIndex(std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(count, 1)),
                 [&](std::size_t worker) {
                     for (std::size_t i; (i = next.fetch_add(1)) < count;)
                         body(worker, i);
                 });
}

void forEachIndexAlongside(std::size_t count, const std::function<void(std::size_t)> &body,
                           const std::function<void()> &alongside) {
    forEachIndex(count + 1, [&](std::size_t i) {
        if (i == count)
            alongside();
        else
            body(i);
    });
}

namespace {

// The whole pages within [data, data + bytes), empty when there are none.
std::pair<std::uintptr_t, std::uintptr_t> wholePages(void *data, std::size_t bytes, std::uintptr_t page) {
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    return {begin, std::max(begin, end)};
}

} // namespace

void preferHugePages(void *data, std::size_t bytes) {
    const auto [begin, end] = wholePages(data, bytes, static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)));
    if (data && end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

void populate(void *data, std::size_t bytes) {
    constexpr std::size_t minimum = std::size_t{4} << 20;
    if (!data || bytes < minimum)
        return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto [begin, end] = wholePages(data, bytes, page);
    if (end <= begin)
        return;
    preferHugePages(data, bytes);
    std::size_t pages = (end - begin) / page;
    std::size_t workers = workerCount(end - begin, minimum);
    forEachIndex(workers, [&](std::size_t i) {
        std::uintptr_t from = begin + pages * i / workers * page;
        std::uintptr_t to = begin + pages * (i + 1) / workers * page;
        ::madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
    });
}

} // namespace VelaCore::Parallel
