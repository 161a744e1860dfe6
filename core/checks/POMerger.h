#pragma once

#include "core/checks/MergeSummary.h"
#include "core/model/POCatalog.h"

#include <chrono>

namespace VelaCore::POMerger {

struct Result {
    POCatalog catalog;
    MergeSummary summary;
};

// Brings `translation` up to date with `templ` by exact key matching; neither input changes and nothing
// throws. `now` is accepted for callers' symmetry and not read: the result's dates come from the inputs.
Result merge(const POCatalog &templ, const POCatalog &translation, std::chrono::system_clock::time_point now);

// The same merge for callers that no longer need the inputs: the texts move into the result instead of
// being copied, and the inputs are left empty.
Result merge(POCatalog &&templ, POCatalog &&translation, std::chrono::system_clock::time_point now);

} // namespace VelaCore::POMerger
