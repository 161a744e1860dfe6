#pragma once

// Splitting one large job over the machine's cores. Work items share nothing mutable, so no locks are
// needed: each index writes only its own slot and the caller reads the slots after every worker ended.

#include <cstddef>
#include <functional>

namespace VelaCore::Parallel {

// How many workers are worth starting for `units` of work when each should get at least `minimumPerWorker`
// of them: between 1 and the number of cores (at most 16).
std::size_t workerCount(std::size_t units, std::size_t minimumPerWorker);

// Runs body(i) for every i in [0, count), each index on its own thread (the caller's thread takes index 0).
// Returns when all ended; rethrows the exception of the lowest failing index. Runs in order on the caller's
// thread when threads cannot be started.
void forEachIndex(std::size_t count, const std::function<void(std::size_t)> &body);

// Runs body(worker, i) for every i in [0, count) on up to `workers` threads, each taking the next index not
// yet taken: for items of uneven cost. `worker` tells the threads apart, for state a thread keeps across
// items.
void forEachIndexShared(std::size_t count, std::size_t workers,
                        const std::function<void(std::size_t worker, std::size_t i)> &body);

// forEachIndex(count, body) with alongside() run meanwhile on a thread of its own: typically populate, whose
// work on fresh memory is mostly the system's and then overlaps the body's.
void forEachIndexAlongside(std::size_t count, const std::function<void(std::size_t)> &body,
                           const std::function<void()> &alongside);

// Makes the memory pages of [data, data + bytes) resident, from several threads when it is large: on fresh
// memory the kernel's zeroing of pages, one fault at a time, would otherwise stall the single thread that
// fills it. Best effort; nothing happens where the system cannot do it.
void populate(void *data, std::size_t bytes);

} // namespace VelaCore::Parallel
