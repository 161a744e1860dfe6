#pragma once

#include "core/checks/POMerger.h"
#include "core/model/POEntry.h"

#include <string>
#include <vector>

namespace VelaCore {

// What one scan or one extraction run returns: entries in order of first appearance, the relative paths of
// the files read, and one user-facing line per warning.
struct SourceExtractionResult {
    std::vector<POEntry> entries;
    std::vector<std::string> files;
    std::vector<std::string> warnings;

    // `catalog` updated from these entries as from a template: the catalog's format flags (negations
    // included) and, where the scan found none, its extracted comments carry over. Entries the scan no
    // longer finds become obsolete when `obsoleteMissing`, else stay as they are. `catalog` is not changed.
    POMerger::Result merging(const POCatalog &catalog, bool obsoleteMissing) const;
};

} // namespace VelaCore
