#pragma once

#include "core/checks/MergeSummary.h"
#include "core/model/POCatalog.h"
#include "core/model/ParseWarning.h"
#include "core/po/POWriter.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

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

// Puts up to `capacity` more bytes of the template into `buffer`; returns how many, 0 at its end.
using ReadTemplate = std::function<std::size_t(char *buffer, std::size_t capacity)>;

struct StreamedResult {
    MergeSummary summary;
    std::vector<ParseWarning> templateWarnings; // as a parse of the whole template gives them
};

// Merges a large template read piece by piece through `read`, handing `write` in order the text POWriter
// gives for the merged catalog, so that neither the parsed template nor the result is ever held whole.
// Absent when the template must be read whole instead (it is not clean UTF-8, needs repairs, or has no header
// in its first piece): what `write` got is then to be thrown away. Throws POParseError and what `read`
// throws.
std::optional<StreamedResult> mergeStreamed(const ReadTemplate &read, const POCatalog &translation,
                                            const POWriter::Options &options,
                                            const std::function<void(std::string_view)> &write);

namespace detail {
// mergeStreamed reading pieces of about `pieceBytes`, each parsed in (at most) `chunkCount` chunks.
std::optional<StreamedResult> mergeStreamed(const ReadTemplate &read, const POCatalog &translation,
                                            const POWriter::Options &options,
                                            const std::function<void(std::string_view)> &write,
                                            std::size_t pieceBytes, std::size_t chunkCount);
} // namespace detail

} // namespace VelaCore::POMerger
