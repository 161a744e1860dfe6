#pragma once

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
};

} // namespace VelaCore
