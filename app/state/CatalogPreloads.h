#pragma once

// Catalogs read ahead of their open request. The files the program is started with begin loading at once,
// on a thread of their own, while the toolkit and the window start; the workspace's request for one of them
// takes the result instead of reading the file again.

#include "app/state/LoadedCatalog.h"
#include "app/state/WorkspaceModel.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace VelaUI {

class CatalogPreloads : public CatalogsReadAhead {
public:
    using Loader = std::function<LoadedCatalog(const std::filesystem::path &)>;
    // Loads the files the workspace would open (by their names), one after another, with `load`.
    explicit CatalogPreloads(const std::vector<std::filesystem::path> &files,
                             Loader load = WorkspaceModel::loadForOpening);
    // Waits for the load under way.
    ~CatalogPreloads() override;
    CatalogPreloads(const CatalogPreloads &) = delete;
    CatalogPreloads &operator=(const CatalogPreloads &) = delete;

    std::optional<Outcome<LoadedCatalog>> take(const std::filesystem::path &target) override;
    void drop(const std::filesystem::path &target) override;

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
