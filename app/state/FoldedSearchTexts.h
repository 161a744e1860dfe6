#pragma once

// The folded searchable text of every entry of a catalog, kept so that a search keystroke only scans.
// A large catalog's texts are about as large as the catalog itself, so they live in a few contiguous
// blocks (one per range of entries) with a 32-bit end offset per entry, not in a string per entry. An entry
// folded again after an edit is kept apart until so many are that folding their blocks again is cheaper.
// Blocks may be folded by a worker ahead of the first search (Job); a search folds whatever is still missing.

#include "core/model/POEntry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace VelaUI {

class FoldedSearchTexts {
public:
    struct Block {
        std::string text;
        std::vector<std::uint32_t> ends; // each entry's end; it starts where the previous ended
        std::vector<std::pair<std::size_t, std::string>> apart; // entries past what 32 bits address
    };

    // Folding off the main thread: the blocks missing when the job was made. A worker runs it over the
    // catalog; the main thread takes what it finished once the worker stopped reading, before the catalog
    // changes.
    class Job {
    public:
        // Returns early, a block left unfinished, once `stop` says so (asked every few hundred entries).
        void run(const std::vector<VelaCore::POEntry> &entries, const std::function<bool()> &stop);

    private:
        friend class FoldedSearchTexts;
        std::size_t count_ = 0;
        std::vector<std::size_t> blocks_;
        std::mutex mutex_;
        std::vector<std::pair<std::size_t, Block>> finished_;
    };

    // Forgets every text: the catalog was replaced.
    void clear();
    // The entry at `index` changed: its text is folded again at the next update.
    void invalidate(std::size_t index);
    // The work left for a catalog of `count` entries; null when every block is folded.
    std::shared_ptr<Job> job(std::size_t count);
    // Keeps the blocks the job finished. Only while the catalog is still the one the job read.
    void take(Job &job);
    // Folds what is missing: blocks never folded (all of them when the number of entries changed), the
    // blocks of many edited entries, else only the edited entries.
    void update(const std::vector<VelaCore::POEntry> &entries);
    // The folded searchable text of the entry at `index` (empty for a header-like entry), after update.
    std::string_view text(std::size_t index) const;

    // Entries per block: each range is folded by one worker into its own block.
    static constexpr std::size_t entriesPerBlock = 8192;

private:
    // Laid out for `count` entries, nothing folded.
    void reset(std::size_t count);
    void adopt(std::size_t block, Block folded);
    // Too many entries kept apart or waiting: their blocks are folded again whole.
    void retireEditedBlocks(std::size_t limit);
    std::vector<std::size_t> missingBlocks() const;
    static bool fold(const std::vector<VelaCore::POEntry> &entries, std::size_t block, Block &out,
                     const std::function<bool()> &stop);

    bool laidOut_ = false;
    std::size_t count_ = 0;
    std::vector<Block> blocks_;
    std::vector<bool> ready_;      // per block
    std::vector<bool> overridden_; // per entry: its text is in overrides_
    std::unordered_map<std::size_t, std::string> overrides_;
    std::vector<std::size_t> stale_; // entries of folded blocks edited since
};

} // namespace VelaUI
