#pragma once

// The folded searchable text of every entry of a catalog, kept so that a search keystroke only scans.
// A large catalog's texts are about as large as the catalog itself, so they live in a few contiguous
// blocks (one per range of entries) with a 32-bit end offset per entry, not in a string per entry. An entry
// folded again after an edit is kept apart until so many are that folding everything again is cheaper.

#include "core/model/POEntry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace VelaUI {

class FoldedSearchTexts {
public:
    // Forgets every text: the catalog was replaced.
    void clear();
    // The entry at `index` changed: its text is folded again at the next update.
    void invalidate(std::size_t index);
    // Folds what is missing: every entry the first time, when the number of entries changed or when many
    // were edited; else only the edited entries.
    void update(const std::vector<VelaCore::POEntry> &entries);
    // The folded searchable text of the entry at `index` (empty for a header-like entry), after update.
    std::string_view text(std::size_t index) const;

    // Entries per block: each range is folded by one worker into its own block.
    static constexpr std::size_t entriesPerBlock = 8192;

private:
    void foldAll(const std::vector<VelaCore::POEntry> &entries);

    bool folded_ = false;
    std::vector<std::string> blocks_;
    std::vector<std::uint32_t> ends_; // each entry's end within its block; it starts where the previous ended
    std::vector<bool> overridden_;    // the entry's text is in overrides_
    std::unordered_map<std::size_t, std::string> overrides_;
    std::vector<std::size_t> stale_;
};

} // namespace VelaUI
