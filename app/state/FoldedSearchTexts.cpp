#include "app/state/FoldedSearchTexts.h"

#include "core/text/Parallel.h"
#include "core/text/Unicode.h"

#include <algorithm>
#include <limits>

namespace VelaUI {

namespace {

// Appends the entry's searchable text folded, line by line: a line feed neither composes with its neighbours
// nor changes case, so this is the fold of the whole text, and an ASCII line needs only its capitals lowered.
void appendFolded(const VelaCore::POEntry &entry, std::string &out) {
    if (entry.isHeader())
        return;
    const std::string text = entry.searchableText();
    std::string_view rest = text;
    while (true) {
        const std::size_t feed = rest.find('\n');
        const std::string_view line = rest.substr(0, feed);
        if (VelaCore::Unicode::isASCII(line)) {
            const std::size_t at = out.size();
            out += line;
            for (std::size_t i = at; i < out.size(); ++i)
                if (out[i] >= 'A' && out[i] <= 'Z')
                    out[i] = static_cast<char>(out[i] - 'A' + 'a');
        } else {
            out += VelaCore::Unicode::searchFolded(line);
        }
        if (feed == std::string_view::npos)
            break;
        out += '\n';
        rest.remove_prefix(feed + 1);
    }
}

std::string folded(const VelaCore::POEntry &entry) {
    std::string out;
    appendFolded(entry, out);
    return out;
}

} // namespace

void FoldedSearchTexts::clear() {
    *this = FoldedSearchTexts();
}

void FoldedSearchTexts::invalidate(std::size_t index) {
    // Before the first fold and past the end nothing is kept: the next update folds everything anyway.
    if (folded_ && index < ends_.size())
        stale_.push_back(index);
}

void FoldedSearchTexts::update(const std::vector<VelaCore::POEntry> &entries) {
    if (!folded_ || entries.size() != ends_.size()) {
        foldAll(entries);
        return;
    }
    if (stale_.empty())
        return;
    std::sort(stale_.begin(), stale_.end());
    stale_.erase(std::unique(stale_.begin(), stale_.end()), stale_.end());
    std::size_t added = 0;
    for (std::size_t index : stale_)
        added += overridden_[index] ? 0 : 1;
    if (overrides_.size() + added > entries.size() / 4 + 64) {
        foldAll(entries);
        return;
    }
    for (std::size_t index : stale_) {
        overrides_[index] = folded(entries[index]);
        overridden_[index] = true;
    }
    stale_.clear();
}

void FoldedSearchTexts::foldAll(const std::vector<VelaCore::POEntry> &entries) {
    const std::size_t count = entries.size();
    const std::size_t blockCount = (count + entriesPerBlock - 1) / entriesPerBlock;
    std::vector<std::string> blocks(blockCount);
    std::vector<std::uint32_t> ends(count);
    // An entry that would carry its block past what 32 bits address is kept apart instead.
    std::vector<std::vector<std::pair<std::size_t, std::string>>> apart(blockCount);
    const std::size_t workers = VelaCore::Parallel::workerCount(count, 4096);
    VelaCore::Parallel::forEachIndexShared(blockCount, workers, [&](std::size_t, std::size_t block) {
        const std::size_t begin = block * entriesPerBlock, end = std::min(count, begin + entriesPerBlock);
        std::string text;
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t at = text.size();
            appendFolded(entries[i], text);
            if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
                apart[block].emplace_back(i, text.substr(at));
                text.resize(at);
            }
            ends[i] = static_cast<std::uint32_t>(text.size());
        }
        // A copy holds no spare capacity: the block's growth left up to half of it unused.
        blocks[block] = std::string(text);
    });
    blocks_ = std::move(blocks);
    ends_ = std::move(ends);
    overrides_.clear();
    overridden_.assign(count, false);
    for (auto &list : apart)
        for (auto &[index, text] : list) {
            overrides_.emplace(index, std::move(text));
            overridden_[index] = true;
        }
    stale_.clear();
    folded_ = true;
}

std::string_view FoldedSearchTexts::text(std::size_t index) const {
    if (overridden_[index])
        return overrides_.at(index);
    const std::string &block = blocks_[index / entriesPerBlock];
    const std::uint32_t begin = index % entriesPerBlock == 0 ? 0 : ends_[index - 1];
    return std::string_view(block).substr(begin, ends_[index] - begin);
}

} // namespace VelaUI
