#pragma once

#include "core/model/CatalogStats.h"
#include "core/model/POEntry.h"
#include "core/model/ParseWarning.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VelaCore {

// One catalog: entries in file order; the header is the first header-like entry.
struct POCatalog {
    std::vector<POEntry> entries;
    std::string lineEnding = "\n";
    bool hadBOM = false;
    bool convertedFromLegacyEncoding = false;
    std::vector<ParseWarning> warnings;
    std::optional<std::string> domainHint;

    std::optional<std::size_t> headerIndex() const;
    std::vector<POEntry> activeEntries() const;
    // First non-header entry whose key is canonically equal to `key`; obsolete ones only when asked.
    std::optional<POEntry> entry(std::string_view key, bool includeObsolete) const;
    bool hasLossyParse() const;
    CatalogStats baseStats() const;
};

} // namespace VelaCore
