#pragma once

// Cuts the pieces of code out of Twig templates and Blade pages, so that the lexer reads only those and
// numbers their tokens as lines of the whole file.

#include "core/extraction/Cancellation.h"
#include "core/extraction/SourceExtractionResult.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace VelaCore {

struct SourceRegion {
    std::string text;
    // The file line on which `text` starts.
    std::int64_t line = 1;
    // The lexer's starting phpActive; absent lets the scanner decide.
    std::optional<bool> phpActive;
    // Made from a Blade "@lang" or "@choice" directive: the scanner must know the keyword "__".
    bool directive = false;
    // A lexer error here becomes a warning and skips only this region.
    bool lenient = false;

    friend bool operator==(const SourceRegion &, const SourceRegion &) = default;
};

namespace SourceExtractor {

// The code of every output and statement tag as (text, line) pairs; "{% trans %}" blocks become entries of
// `result` directly, and blocks that hold tags become warnings. Throws SourceExtractionError (configuration)
// for a tag or trans block left open, and CancellationError.
std::vector<std::pair<std::string, std::int64_t>> twigRegions(std::string_view text,
                                                              SourceExtractionResult &result,
                                                              const CancellationToken &cancellation = {});

// The code of echoes, "@php" blocks and directive arguments; problems become warnings of `result`.
// Throws only CancellationError.
std::vector<SourceRegion> bladeRegions(std::string_view text, SourceExtractionResult &result,
                                       const CancellationToken &cancellation = {});

namespace detail {
inline constexpr std::size_t noPosition = static_cast<std::size_t>(-1);

// For every position p, where a parenthesis group that is open at p (depth 1, outside quoted runs) closes:
// the index of its ")", or noPosition. The closing parenthesis of a "(" at k is the entry at k + 1.
std::vector<std::size_t> closingParentheses(std::u32string_view chars,
                                            const CancellationToken &cancellation = {});
} // namespace detail

} // namespace SourceExtractor

} // namespace VelaCore
