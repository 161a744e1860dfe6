/*
 * Loads a list of catalogs one after another on a single worker thread and hands each result to at
 * most one caller. The list is filled before the thread starts and keeps its length afterwards, so
 * indexes stay valid; its flags and results are shared under the mutex. take() claims an entry and
 * waits for its result, while drop() and the destructor give up the unclaimed ones.
 */
#include "app/state/CatalogPreloads.h"

#include <algorithm>
#include <utility>

namespace VelaUI {

CatalogPreloads::CatalogPreloads(const std::vector<std::filesystem::path> &files, Loader load)
    : load_(std::move(load)) {
    for (const auto &file : files) {
        if (!WorkspaceModel::opensFileNamed(file))
            continue;
        const std::filesystem::path target = WorkspaceModel::resolvedPath(file);
        // Compared after resolving, so two names of one file give one load.
        if (std::none_of(loads_.begin(), loads_.end(),
                         [&](const Load &load) { return load.target == target; }))
            loads_.push_back({target, std::nullopt, false, false});
    }
    if (!loads_.empty())
        thread_ = std::thread([this] { run(); });
}

CatalogPreloads::~CatalogPreloads() {
    {
        std::lock_guard lock(mutex_);
        for (Load &load : loads_)
            load.dropped = !load.taken; // what has not started yet is not started
    }
    if (thread_.joinable())
        thread_.join();
}

void CatalogPreloads::run() {
    for (std::size_t i = 0;; ++i) {
        std::filesystem::path target;
        {
            std::lock_guard lock(mutex_);
            if (i == loads_.size())
                return;
            if (loads_[i].dropped)
                continue;
            target = loads_[i].target;
        }
        // The load runs without the lock, so a slow file doesn't hold up drop(). An exception is
        // kept as a failure outcome, which the taker receives in its own thread.
        std::optional<Outcome<LoadedCatalog>> result;
        try {
            result.emplace(Outcome<LoadedCatalog>::success(load_(target)));
        } catch (...) {
            result.emplace(Outcome<LoadedCatalog>::failure(std::current_exception()));
        }
        {
            std::lock_guard lock(mutex_);
            // The entry may have been dropped during the load; its result is then thrown away.
            if (!loads_[i].dropped)
                loads_[i].result = std::move(result);
        }
        done_.notify_all();
    }
}

std::optional<Outcome<LoadedCatalog>> CatalogPreloads::take(const std::filesystem::path &target) {
    std::unique_lock lock(mutex_);
    auto found = std::find_if(loads_.begin(), loads_.end(), [&](const Load &load) {
        return load.target == target && !load.taken && !load.dropped;
    });
    if (found == loads_.end())
        return std::nullopt;
    // Claimed before the wait: drop() then leaves the entry alone, so the worker will fill it, and
    // a second take() of the same file gets nothing.
    found->taken = true;
    const std::size_t index = static_cast<std::size_t>(found - loads_.begin());
    done_.wait(lock, [&] { return loads_[index].result.has_value(); });
    return std::exchange(loads_[index].result, std::nullopt);
}

void CatalogPreloads::drop(const std::filesystem::path &target) {
    std::lock_guard lock(mutex_);
    for (Load &load : loads_)
        if (load.target == target && !load.taken) {
            load.dropped = true;
            load.result.reset();
        }
}

} // namespace VelaUI
