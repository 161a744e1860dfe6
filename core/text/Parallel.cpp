/*
 * Spreads counted work over short-lived threads and brings large memory ranges into residence the
 * same way. forEachIndex is the base: the shared and alongside forms and populate all call it, and
 * so take over its joining, its exception order and its fallback to the caller's thread.
 * workerCount sizes such a split from the amount of work.
 */
#include "core/text/Parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
// For system headers that lack the constant. A kernel that does not know the advice refuses the
// call, and populate ignores the result.
#define MADV_POPULATE_WRITE 23
#endif

namespace VelaCore::Parallel {

std::size_t workerCount(std::size_t units, std::size_t minimumPerWorker) {
    // hardware_concurrency() may return 0 when the number is unknown.
    std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::size_t byWork = minimumPerWorker == 0 ? units : units / minimumPerWorker;
    // With a minimum of 4, 10 units give at most 2 workers, and 3 units give 0, which is raised to
    // 1.
    return std::clamp<std::size_t>(std::min(byWork, cores), 1, 16);
}

void forEachIndex(std::size_t count, const std::function<void(std::size_t)> &body) {
    if (count == 0)
        return;
    // One slot per index, sized beforehand, so threads store errors without a lock.
    std::vector<std::exception_ptr> errors(count);
    auto run = [&](std::size_t i) {
        // An exception leaving a thread's function would end the whole process, so it is kept for
        // the caller.
        try {
            body(i);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(count - 1);
    // Ends as the first index without a thread. If the second start fails with count 4, thread 1
    // runs, and the caller runs 0, 2 and 3.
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
    // The threads refer to `errors` and `body`, and the slots are complete only once every thread
    // has ended.
    for (auto &t : threads)
        t.join();
    for (auto &e : errors)
        if (e)
            std::rethrow_exception(e);
}

void forEachIndexShared(std::size_t count, std::size_t workers,
                        const std::function<void(std::size_t worker, std::size_t i)> &body) {
    std::atomic<std::size_t> next{0};
    // A count of 0 still gives one worker, which finds no index and ends. An exception from `body`
    // ends that worker's loop; indexes not yet taken are left to the others.
    forEachIndex(std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(count, 1)),
                 [&](std::size_t worker) {
                     for (std::size_t i; (i = next.fetch_add(1)) < count;)
                         body(worker, i);
                 });
}

void forEachIndexAlongside(std::size_t count, const std::function<void(std::size_t)> &body,
                           const std::function<void()> &alongside) {
    // The extra last index stands for alongside(). If no thread can be started it runs after the
    // body's items, and an exception from the body takes precedence over its own.
    forEachIndex(count + 1, [&](std::size_t i) {
        if (i == count)
            alongside();
        else
            body(i);
    });
}

void populate(void *data, std::size_t bytes) {
    constexpr std::size_t minimum = std::size_t{4} << 20;
    if (!data || bytes < minimum)
        return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // madvise needs a page-aligned start, so only whole pages inside the range are touched: with
    // 4096-byte pages, data at 5000 begins at 8192.
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    if (end <= begin)
        return;
    // In huge pages where the system gives them only on request: a fraction of the faults.
    ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
    std::size_t pages = (end - begin) / page;
    std::size_t workers = workerCount(end - begin, minimum);
    forEachIndex(workers, [&](std::size_t i) {
        // Multiplying before dividing spreads the remainder without gaps: 10 pages over 3 workers
        // split at 0, 3, 6 and 10.
        std::uintptr_t from = begin + pages * i / workers * page;
        std::uintptr_t to = begin + pages * (i + 1) / workers * page;
        ::madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
    });
}

} // namespace VelaCore::Parallel
