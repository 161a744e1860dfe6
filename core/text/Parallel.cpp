#include "core/text/Parallel.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace VelaCore::Parallel {

std::size_t workerCount(std::size_t units, std::size_t minimumPerWorker) {
    std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::size_t byWork = minimumPerWorker == 0 ? units : units / minimumPerWorker;
    return std::clamp<std::size_t>(std::min(byWork, cores), 1, 16);
}

void forEachIndex(std::size_t count, const std::function<void(std::size_t)> &body) {
    if (count == 0)
        return;
    std::vector<std::exception_ptr> errors(count);
    auto run = [&](std::size_t i) {
        try {
            body(i);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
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
    for (auto &e : errors)
        if (e)
            std::rethrow_exception(e);
}

} // namespace VelaCore::Parallel
