/*
 * Checks that Parallel::forEachIndex visits each index once and reports failures predictably, and
 * that workerCount keeps its bounds.
 */
#include "core/text/Parallel.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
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
            // Both indices throw, but 2 must win even if 4 fails first, and index 5 must still
            // run.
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
    // 150 over 100 is rounded down, so a second worker needs more work.
    EXPECT_EQ(Parallel::workerCount(150, 100), 1u);
    EXPECT_GE(Parallel::workerCount(1000000, 1), 1u);
    EXPECT_LE(Parallel::workerCount(1000000, 1), 16u);
}
