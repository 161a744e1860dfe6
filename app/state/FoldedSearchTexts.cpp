/*
 * Keeps the folded search text of each entry, packed into blocks of consecutive entries that can
 * be folded independently and in parallel. Either update() folds what is missing before it
 * returns, or job() names the missing blocks, Job::run folds them and take() adopts those it
 * finished. An edited entry is noted by invalidate() and later gets an override of its own, until
 * too many gather and their blocks are folded again. text() may be used once nothing is missing or
 * stale, which update() ensures.
 */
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
    // A header-like entry gets an empty text, so that positions here still match those in the
    // catalog.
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

void FoldedSearchTexts::reset(std::size_t count) {
    const std::size_t blockCount = (count + entriesPerBlock - 1) / entriesPerBlock;
    laidOut_ = true;
    count_ = count;
    blocks_.assign(blockCount, Block());
    ready_.assign(blockCount, false);
    overridden_.assign(count, false);
    overrides_.clear();
    stale_.clear();
}

void FoldedSearchTexts::invalidate(std::size_t index) {
    // An entry of a block not folded yet, or past the end, is folded as it is when its block is.
    if (laidOut_ && index < count_ && ready_[index / entriesPerBlock])
        stale_.push_back(index);
}

bool FoldedSearchTexts::fold(const std::vector<VelaCore::POEntry> &entries, std::size_t block, Block &out,
                             const std::function<bool()> &stop) {
    constexpr std::size_t stopCheckEvery = 256;
    const std::size_t begin = block * entriesPerBlock, end = std::min(entries.size(), begin + entriesPerBlock);
    std::string text;
    out.ends.resize(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        // Asking once per 256 entries keeps a long block interruptible without a call for each
        // entry. A stopped fold leaves `out` incomplete, so the caller has to drop it.
        if ((i - begin) % stopCheckEvery == 0 && stop && stop())
            return false;
        const std::size_t at = text.size();
        appendFolded(entries[i], text);
        // Offsets are 32 bits wide. An entry that would push the buffer past that moves to `apart`
        // and is cut off again, which leaves it an empty range here and lets later, shorter texts
        // still fit.
        if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
            out.apart.emplace_back(i, text.substr(at));
            text.resize(at);
        }
        // Only ends are kept, as each entry begins where the one before it ends: texts of 5, 0 and
        // 3 bytes give 5, 5 and 8.
        out.ends[i - begin] = static_cast<std::uint32_t>(text.size());
    }
    // A copy holds no spare capacity: the block's growth left up to half of it unused.
    out.text = std::string(text);
    return true;
}

void FoldedSearchTexts::adopt(std::size_t block, Block folded) {
    for (auto &[index, text] : folded.apart) {
        overrides_[index] = std::move(text);
        overridden_[index] = true;
    }
    folded.apart.clear();
    blocks_[block] = std::move(folded);
    ready_[block] = true;
}

void FoldedSearchTexts::retireEditedBlocks(std::size_t limit) {
    std::sort(stale_.begin(), stale_.end());
    stale_.erase(std::unique(stale_.begin(), stale_.end()), stale_.end());
    std::size_t added = 0;
    // An entry that already has an override adds none: with a limit of 64, 60 overrides and 10
    // stale entries, 3 of them overridden, make 67, and the blocks are retired.
    for (std::size_t index : stale_)
        added += overridden_[index] ? 0 : 1;
    if (overrides_.size() + added <= limit)
        return;
    for (std::size_t index : stale_)
        ready_[index / entriesPerBlock] = false;
    // Without its override such an entry would fall back to the block's own text, which is
    // outdated or empty, so these blocks must be folded again too.
    for (const auto &kept : overrides_)
        ready_[kept.first / entriesPerBlock] = false;
    overrides_.clear();
    overridden_.assign(count_, false);
    stale_.clear();
}

std::vector<std::size_t> FoldedSearchTexts::missingBlocks() const {
    std::vector<std::size_t> missing;
    for (std::size_t block = 0; block < ready_.size(); ++block)
        if (!ready_[block])
            missing.push_back(block);
    return missing;
}

std::shared_ptr<FoldedSearchTexts::Job> FoldedSearchTexts::job(std::size_t count) {
    if (!laidOut_ || count != count_)
        reset(count);
    // More than a few edited entries would each be folded on their own at the next keystroke: a worker
    // folds their blocks again instead.
    retireEditedBlocks(64);
    auto missing = missingBlocks();
    if (missing.empty())
        return nullptr;
    auto job = std::make_shared<Job>();
    job->count_ = count_;
    job->blocks_ = std::move(missing);
    return job;
}

void FoldedSearchTexts::Job::run(const std::vector<VelaCore::POEntry> &entries,
                                 const std::function<bool()> &stop) {
    const std::size_t workers = VelaCore::Parallel::workerCount(blocks_.size(), 1);
    VelaCore::Parallel::forEachIndexShared(blocks_.size(), workers, [&](std::size_t, std::size_t k) {
        Block block;
        // A block cut short is dropped whole, while those already finished stay for take(). The
        // lock covers just the hand-over, not the folding.
        if (stop() || !fold(entries, blocks_[k], block, stop))
            return;
        std::lock_guard lock(mutex_);
        finished_.emplace_back(blocks_[k], std::move(block));
    });
}

// Must come before invalidate() for an edit made after the fold: invalidate() skips blocks that
// are not ready, so a later take() would adopt the old text unnoticed. A block that became ready
// in the meantime is kept as it is.
void FoldedSearchTexts::take(Job &job) {
    std::lock_guard lock(job.mutex_);
    if (laidOut_ && job.count_ == count_)
        for (auto &[block, folded] : job.finished_)
            if (!ready_[block])
                adopt(block, std::move(folded));
    job.finished_.clear();
}

void FoldedSearchTexts::update(const std::vector<VelaCore::POEntry> &entries) {
    if (!laidOut_ || entries.size() != count_)
        reset(entries.size());
    retireEditedBlocks(count_ / 4 + 64);
    const auto missing = missingBlocks();
    std::vector<Block> fresh(missing.size());
    const std::size_t workers = VelaCore::Parallel::workerCount(missing.size() * entriesPerBlock, 4096);
    // Each index writes its own slot of `fresh`, so no lock is needed; adopting waits for the end
    // of the loop because it changes the shared overrides.
    VelaCore::Parallel::forEachIndexShared(missing.size(), workers, [&](std::size_t, std::size_t k) {
        fold(entries, missing[k], fresh[k], nullptr);
    });
    for (std::size_t k = 0; k < missing.size(); ++k)
        adopt(missing[k], std::move(fresh[k]));
    for (std::size_t index : stale_) {
        overrides_[index] = folded(entries[index]);
        overridden_[index] = true;
    }
    stale_.clear();
}

// The override is looked up first because the block still holds the text from before the edit. The
// returned view points into this object and must not outlive a change to it.
std::string_view FoldedSearchTexts::text(std::size_t index) const {
    if (overridden_[index])
        return overrides_.at(index);
    const Block &block = blocks_[index / entriesPerBlock];
    const std::size_t at = index % entriesPerBlock;
    const std::uint32_t begin = at == 0 ? 0 : block.ends[at - 1];
    return std::string_view(block.text).substr(begin, block.ends[at] - begin);
}

} // namespace VelaUI
