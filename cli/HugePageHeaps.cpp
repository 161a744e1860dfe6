#include "cli/CLI.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

namespace VelaCLI {

namespace {

constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;

struct Mapping {
    std::uintptr_t begin = 0, end = 0;
    bool reserve = false; // mapped without access: address space a heap grows into
};

std::vector<Mapping> anonymousMappings() {
    std::vector<Mapping> out;
    FILE *maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return out;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long begin = 0, end = 0, offset = 0, inode = 1;
        unsigned major = 0, minor = 0;
        char permissions[8] = {};
        if (std::sscanf(line, "%lx-%lx %7s %lx %x:%x %lu", &begin, &end, permissions, &offset, &major, &minor,
                        &inode) == 7 &&
            inode == 0)
            out.push_back({begin, end, permissions[0] == '-' && permissions[1] == '-'});
    }
    std::fclose(maps);
    return out;
}

// The heap that holds `block`, with the room it grows into; empty when it is not found.
Mapping heapOf(std::uintptr_t block, const std::vector<Mapping> &maps) {
    for (std::size_t m = 0; m < maps.size(); ++m) {
        if (block < maps[m].begin || block >= maps[m].end)
            continue;
        std::uintptr_t end = maps[m].end;
        if (m + 1 < maps.size() && maps[m + 1].begin == end && maps[m + 1].reserve)
            end = maps[m + 1].end;
        return {maps[m].begin, end};
    }
    return {};
}

void adviseHugePages(const Mapping &heap) {
    if (heap.end > heap.begin)
        ::madvise(reinterpret_cast<void *>(heap.begin), heap.end - heap.begin, MADV_HUGEPAGE);
}

} // namespace

void prepareHeaps() {
    // Each heap holds a partly used huge page or more, and with a heap per thread the peak of a command grew
    // by up to 15 MiB at random as workers came and went: no more heaps than cores.
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    ::mallopt(M_ARENA_MAX, static_cast<int>(cores));
    // Heaps grow in large steps: grown a page at a time, each step is a system call that stalls the page
    // faults of every other thread. What is freed stays for the next blocks instead of going back.
    ::mallopt(M_TOP_PAD, 16 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);

    // The heaps are made now, one per core, by threads alive at the same time; the workers started later take
    // them over as they come. A new heap's first pages are written in small pages when it is made, which
    // keeps its first huge page from ever being one: the rest of that huge page is taken by a block that is
    // never written (address space only), so that what the workers allocate begins at the next one. Making
    // the first huge page one in place instead costs milliseconds a heap, one heap after the other, when the
    // system has to find the memory. The blocks come from the heaps, not from mappings of their own, and are
    // kept for the life of the process, where the leak checker of the test build sees them.
    static std::vector<void *> kept;
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
    std::vector<void *> spacers(cores, nullptr);
    std::vector<Mapping> maps;
    auto readMaps = [&maps]() noexcept {
        try {
            maps = anonymousMappings();
        } catch (...) {
            maps.clear(); // nothing is flagged
        }
    };
    {
        std::barrier meet(static_cast<std::ptrdiff_t>(cores), readMaps);
        std::vector<std::thread> threads;
        try {
            for (unsigned i = 0; i < cores; ++i)
                threads.emplace_back([&, i] {
                    void *block = std::malloc(64);
                    meet.arrive_and_wait();
                    const auto at = reinterpret_cast<std::uintptr_t>(block);
                    const Mapping heap = heapOf(at, maps);
                    adviseHugePages(heap);
                    const std::uintptr_t firstHugePageEnd = heap.begin + hugePage;
                    if (heap.begin % hugePage == 0 && heap.end >= firstHugePageEnd &&
                        firstHugePageEnd > at + (64 << 10)) {
                        const std::size_t size = firstHugePageEnd - at - (8 << 10);
                        void *spacer = std::malloc(size);
                        // Not right after the block (a heap shared by two of the threads): no use.
                        if (reinterpret_cast<std::uintptr_t>(spacer) + size > firstHugePageEnd)
                            std::free(std::exchange(spacer, nullptr));
                        spacers[i] = spacer;
                    }
                    std::free(block);
                });
        } catch (...) {
            for (std::size_t i = threads.size(); i < cores; ++i)
                meet.arrive_and_drop();
        }
        for (auto &t : threads)
            t.join();
    }
    kept.insert(kept.end(), spacers.begin(), spacers.end());
    ::mallopt(M_MMAP_THRESHOLD, 128 << 10); // the usual threshold again
    // The main thread's heap is grown once by the pad (blocks this size come from the heap, not a mapping of
    // their own), so that the pad is there to be flagged.
    const void *top = ::sbrk(0);
    std::vector<void *> grown;
    for (int i = 0; i < 8 && ::sbrk(0) == top; ++i)
        grown.push_back(std::malloc(120 << 10));
    if (!grown.empty())
        adviseHugePages(heapOf(reinterpret_cast<std::uintptr_t>(grown.back()), anonymousMappings()));
    for (void *block : grown)
        std::free(block);
}

} // namespace VelaCLI
