#include "core/text/Parallel.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace VelaCore;

TEST(Parallel, EveryIndexRunsOnceAndWritesItsOwnSlot) {
    for (std::size_t count : {0u, 1u, 3u, 17u}) {
        std::vector<int> hits(count, 0);
        Parallel::forEachIndex(count, [&](std::size_t i) { hits[i] += 1; });
        EXPECT_EQ(hits, std::vector<int>(count, 1)) << count;
    }
}

TEST(Parallel, LowestFailingIndexIsRethrownAfterAllEnded) {
    std::vector<int> done(6, 0);
    try {
        Parallel::forEachIndex(6, [&](std::size_t i) {
            done[i] = 1;
            if (i == 2 || i == 4)
                throw std::runtime_error("index " + std::to_string(i));
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "index 2");
    }
    EXPECT_EQ(done, std::vector<int>(6, 1));
}

TEST(Parallel, WorkerCountFollowsWorkAndStaysInBounds) {
    EXPECT_EQ(Parallel::workerCount(0, 100), 1u);
    EXPECT_EQ(Parallel::workerCount(150, 100), 1u);
    EXPECT_GE(Parallel::workerCount(1000000, 1), 1u);
    EXPECT_LE(Parallel::workerCount(1000000, 1), 16u);
}

namespace {

// How many threads ran the indices of one call, each of which waits until all have started: the call returns
// only when every index has a thread of its own at the same time.
std::size_t threadsMeetingAt(std::size_t count) {
    std::atomic<std::size_t> arrived{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    Parallel::forEachIndex(count, [&](std::size_t) {
        {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        ++arrived;
        while (arrived.load() < count)
            std::this_thread::yield();
    });
    return threads.size();
}

} // namespace

namespace {

std::size_t threadsOfThisProcess() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

} // namespace

// While a keeper lives, threads are kept between calls; a call still gets a thread per index when calls
// follow, nest or overlap, and in a child process, which has none of the kept threads. They end with it.
TEST(Parallel, EveryIndexHasAThreadOfItsOwnWhileThreadsAreKept) {
    const std::size_t before = threadsOfThisProcess();
    {
        const Parallel::ThreadKeeper keeper;
        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(threadsMeetingAt(12), 12u);
        EXPECT_GE(threadsOfThisProcess(), before + 11); // kept, not ended
        std::vector<std::size_t> nested(4);
        Parallel::forEachIndex(4, [&](std::size_t i) { nested[i] = threadsMeetingAt(5); });
        EXPECT_EQ(nested, std::vector<std::size_t>(4, 5));
        std::size_t first = 0, second = 0;
        std::thread a([&] { first = threadsMeetingAt(6); }), b([&] { second = threadsMeetingAt(7); });
        a.join();
        b.join();
        EXPECT_EQ(first, 6u);
        EXPECT_EQ(second, 7u);

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(30);
            ::_exit(threadsMeetingAt(4) == 4 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    for (int wait = 0; wait < 200 && threadsOfThisProcess() > before; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(threadsOfThisProcess(), before);
    EXPECT_EQ(threadsMeetingAt(9), 9u);
}
