#pragma once

// A catalog read for opening, and the catalogs read ahead of their open request that the workspace takes
// such a read from (CatalogPreloads).

#include "app/facts/DiskStamp.h"
#include "app/state/platform/Scheduler.h"
#include "core/model/POCatalog.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace VelaUI {

struct CatalogCheck;

// A catalog read for opening: its bytes and the stamp taken from the descriptor before reading, and, read
// for a document, what checking it found.
struct LoadedCatalog {
    VelaCore::POCatalog catalog;
    std::vector<std::uint8_t> data;
    DiskStamp stamp;
    std::shared_ptr<CatalogCheck> check;
};

class CatalogsReadAhead {
public:
    virtual ~CatalogsReadAhead() = default;
    // The load of `target` (a resolved path, as the workspace opens it) when it is one of these files and was
    // neither taken nor dropped: waits until it is done. Otherwise none, and the caller loads the file
    // itself.
    virtual std::optional<Outcome<LoadedCatalog>> take(const std::filesystem::path &target) = 0;
    // The load of `target` is not wanted (the file is open already): its result goes, or is never made.
    virtual void drop(const std::filesystem::path &target) = 0;
};

} // namespace VelaUI
