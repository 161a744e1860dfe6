/*
 * Tallies a merge: a kept template message adds to exactly one of added, updated, revived or
 * unchanged, while obsoleted counts translation entries that no template message used.
 */
#pragma once

#include <cstdint>
#include <functional>

namespace VelaCore {

// What one merge of a translation with a template did.
struct MergeSummary {
    std::int64_t added = 0;
    std::int64_t updated = 0;
    // Takes precedence over updated: an obsolete entry whose plural also changed counts only here.
    std::int64_t revived = 0;
    // Leaves out unused entries that were obsolete already.
    std::int64_t obsoleted = 0;
    std::int64_t unchanged = 0;

    friend bool operator==(const MergeSummary &, const MergeSummary &) = default;
};

} // namespace VelaCore

template <> struct std::hash<VelaCore::MergeSummary> {
    std::size_t operator()(const VelaCore::MergeSummary &s) const noexcept {
        std::size_t h = 0;
        // A new field belongs here too, or summaries differing only in it collide.
        for (auto v : {s.added, s.updated, s.revived, s.obsoleted, s.unchanged})
            h = h * 1000003ULL ^ std::hash<std::int64_t>{}(v);
        return h;
    }
};
