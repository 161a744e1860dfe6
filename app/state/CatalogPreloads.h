#pragma once

// Catalogs read ahead of their open request. The files the program is started with begin loading at once,
// on a thread of their own, while the toolkit and the window start; the workspace's request for one of them
// takes the result instead of reading the file again.

#include "app/platform/Scheduler.h"
#include "app/state/WorkspaceModel.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace VelaUI {

class CatalogPreloads {
public:
    using Loader = std::function<LoadedCatalog(const std::filesystem::path &)>;
    // Loads the files the workspace would open (by their names), one after another, with `load`.
    explicit CatalogPreloads(const std::vector<std::filesystem::path> &files,
                             Loader load = WorkspaceModel::loadForOpening);
    // Waits for the load under way.
    ~CatalogPreloads();
    CatalogPreloads(const CatalogPreloads &) = delete;
    CatalogPreloads &operator=(const CatalogPreloads &) = delete;

    // The load of `target` (a resolved path, as the workspace opens it) when it is one of these files and was
    // neither taken nor dropped: waits until it is done. Otherwise none, and the caller loads the file
    // itself.
    std::optional<Outcome<LoadedCatalog>> take(const std::filesystem::path &target);
    // The load of `target` is not wanted (the file is open already): its result goes, or is never made.
    void drop(const std::filesystem::path &target);

private:
    struct Load {
        std::filesystem::path target;
        std::optional<Outcome<LoadedCatalog>> result;
        bool taken = false;   // a request waits for it or has it
        bool dropped = false; // no request will
    };
    void run();

    Loader load_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<Load> loads_;
    std::thread thread_;
};

} // namespace VelaUI
