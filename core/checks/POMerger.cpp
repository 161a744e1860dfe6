#include "core/checks/POMerger.h"

#include "core/model/POHeader.h"
#include "core/po/POParser.h"
#include "core/text/Parallel.h"
#include "core/text/Unicode.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

namespace VelaCore::POMerger {

namespace {

constexpr std::int64_t maxPluralForms = 1000;

int duplicateScore(const POEntry &e) {
    return (e.isObsolete ? 0 : 4) + (e.hasTranslation() ? 2 : 0) + (e.isFuzzy() ? 0 : 1);
}

bool sameTranslations(const POEntry &a, const POEntry &b) {
    if (a.translations.size() != b.translations.size())
        return false;
    for (std::size_t i = 0; i < a.translations.size(); ++i)
        if (!Unicode::canonicalEquals(a.translations[i], b.translations[i]))
            return false;
    return true;
}

bool sameOptional(const std::optional<std::string> &a, const std::optional<std::string> &b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || Unicode::canonicalEquals(*a, *b);
}

bool isFlag(std::string_view flag, std::string_view name) {
    return Unicode::caseInsensitiveEquals(flag, name);
}

bool holdsFlag(std::span<const std::string> flags, std::string_view name) {
    return std::any_of(flags.begin(), flags.end(), [&](const std::string &f) { return isFlag(f, name); });
}

// Every format flag, positive or "no-" negated, in any case.
bool isFormatFlag(std::string_view flag) {
    constexpr std::string_view suffix = "-format";
    if (Unicode::isASCII(flag)) {
        if (flag.size() < suffix.size())
            return false;
        auto tail = flag.substr(flag.size() - suffix.size());
        for (std::size_t i = 0; i < suffix.size(); ++i) {
            char c = tail[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
            if (c != suffix[i])
                return false;
        }
        return true;
    }
    return Unicode::lowercased(flag).ends_with(suffix);
}

// The translation's format flags give way to the template's; the template's other flags join them.
void mergeFlags(TextList &flags, const TextList &templateFlags) {
    erase_if(flags, [](const std::string &f) { return isFormatFlag(f); });
    for (const auto &f : templateFlags)
        if (!isFlag(f, "fuzzy") && !holdsFlag(flags, f))
            flags.push_back(f);
    if (holdsFlag(templateFlags, "no-c-format"))
        erase_if(flags, [](const std::string &f) { return isFlag(f, "c-format"); });
    else if (holdsFlag(templateFlags, "c-format"))
        erase_if(flags, [](const std::string &f) { return isFlag(f, "no-c-format"); });
}

POHeader mergedHeader(const POCatalog &templ, const POCatalog &translation) {
    if (!translation.headerIndex()) {
        POHeader header = templ.header();
        header.removeValue("POT-Creation-Date");
        return header;
    }
    POHeader header = translation.header();
    POHeader templateHeader = templ.header();
    for (std::string_view field : {"Report-Msgid-Bugs-To", "POT-Creation-Date"}) {
        auto value = templateHeader.value(field);
        if (value && !value->empty())
            header.setValue(*value, field);
    }
    return header;
}

std::int64_t pluralFormsFor(const POHeader &header, const POCatalog &translation) {
    auto declared = header.declaredPluralFormCount();
    std::int64_t n = declared ? *declared : translation.pluralFormCount();
    return std::clamp<std::int64_t>(n, 1, maxPluralForms);
}

// Copies a field of the translation, or moves it out when the merge owns the translation and nothing
// reads that entry again.
struct Take {
    bool move;
    template <class T> std::remove_const_t<T> operator()(T &field) const {
        if constexpr (!std::is_const_v<T>)
            if (move)
                return std::move(field);
        return field;
    }
};

// Puts a field of the translation into the merged entry: copied, or swapped when the merge owns the
// translation, so whatever the template entry held there goes away with the translation's remains
// (on the caller's thread, which made it) instead of being freed by a worker.
struct Give {
    bool move;
    template <class T> void operator()(T &to, const T &from) const { to = from; }
    template <class T> void operator()(T &to, T &from) const {
        if (move)
            std::swap(to, from);
        else
            to = from;
    }
};

// Runs body(begin, end) over [first, last) cut into one range per worker.
void forRanges(std::size_t first, std::size_t last,
               const std::function<void(std::size_t, std::size_t)> &body) {
    const std::size_t count = last > first ? last - first : 0;
    const std::size_t workers = Parallel::workerCount(count, 8192);
    Parallel::forEachIndex(workers, [&](std::size_t w) {
        body(first + count * w / workers, first + count * (w + 1) / workers);
    });
}

// Keys are matched by domain and key text (context, U+0004, msgid) under canonical equivalence. U+0004
// never moves or combines in normalization, so the key is hashed and compared piece by piece between its
// separators instead of being built for every entry.
constexpr char keySeparator = '\x04';

bool holdsSeparator(std::string_view text) {
    return text.find(keySeparator) != std::string_view::npos;
}

std::size_t mixHash(std::size_t h, std::size_t piece) {
    return (std::rotl(h, 23) ^ piece) * 0x9E3779B97F4A7C15ULL;
}

std::size_t addPieces(std::size_t h, std::string_view text) {
    for (;;) {
        const std::size_t cut = text.find(keySeparator);
        h = mixHash(h, Unicode::canonicalHash(text.substr(0, cut)));
        if (cut == std::string_view::npos)
            return h;
        text.remove_prefix(cut + 1);
    }
}

std::size_t keyHash(const POEntry &e) {
    std::size_t h = e.context ? addPieces(0, *e.context) : 0;
    h = addPieces(h, e.msgid);
    return e.domain ? mixHash(h ^ 0x51ED270B27A3F4C1ULL, Unicode::canonicalHash(*e.domain)) : h;
}

bool sameKey(const POEntry &a, const POEntry &b) {
    if (!sameOptional(a.domain, b.domain))
        return false;
    if (!a.context && !b.context)
        return Unicode::canonicalEquals(a.msgid, b.msgid);
    if (a.context && b.context && !holdsSeparator(*a.context) && !holdsSeparator(*b.context) &&
        !holdsSeparator(a.msgid) && !holdsSeparator(b.msgid))
        return Unicode::canonicalEquals(*a.context, *b.context) && Unicode::canonicalEquals(a.msgid, b.msgid);
    return Unicode::canonicalEquals(a.key(), b.key());
}

constexpr std::uint32_t noSlot = std::numeric_limits<std::uint32_t>::max();

std::uint32_t tagOf(std::size_t hash) {
    return static_cast<std::uint32_t>(hash >> 32);
}

// One key of the translation: the entry that won it and how many template messages use it.
struct Slot {
    std::uint32_t hashTag; // the high half of the key's hash: enough to pass over most other keys
    std::uint32_t entry;
    std::uint32_t uses = 0;
    std::uint32_t seen = 0; // uses already merged, for keys the template repeats
};

// The translation's keys in an open-addressing table sized once: no node per key.
struct TranslationIndex {
    std::vector<Slot> slots; // in the order keys were first met
    std::vector<std::uint32_t> cells;
    int shift = 64;
    std::vector<POEntry> setAside;

    // The cell that holds the slot of `e`'s key, or the empty cell where it belongs.
    std::uint32_t cellOf(std::size_t hash, const POEntry &e, const std::vector<POEntry> &entries) const {
        for (std::size_t i = (hash * 0x9E3779B97F4A7C15ULL) >> shift;; i = (i + 1) & (cells.size() - 1)) {
            const std::uint32_t s = cells[i];
            if (s == noSlot || (slots[s].hashTag == tagOf(hash) && sameKey(entries[slots[s].entry], e)))
                return static_cast<std::uint32_t>(i);
        }
    }

    std::uint32_t find(const POEntry &e, const std::vector<POEntry> &entries) const {
        return cells[cellOf(keyHash(e), e, entries)];
    }
};

// `Entries` is const when the caller keeps the translation; otherwise the set-aside entries move out.
template <class Entries> TranslationIndex indexTranslation(Entries &entries) {
    constexpr bool consume = !std::is_const_v<Entries>;
    const std::size_t n = entries.size();
    std::vector<std::size_t> hashes(n);
    forRanges(0, n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            if (!entries[i].isHeader())
                hashes[i] = keyHash(entries[i]);
    });

    TranslationIndex index;
    const std::size_t cellCount = std::bit_ceil(std::max<std::size_t>(16, n * 2));
    index.cells.assign(cellCount, noSlot);
    index.shift = 64 - std::countr_zero(cellCount);
    index.slots.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto &later = entries[i];
        if (later.isHeader())
            continue;
        std::uint32_t &cell = index.cells[index.cellOf(hashes[i], later, entries)];
        if (cell == noSlot) {
            cell = static_cast<std::uint32_t>(index.slots.size());
            index.slots.push_back(Slot{tagOf(hashes[i]), static_cast<std::uint32_t>(i)});
            continue;
        }
        Slot &slot = index.slots[cell];
        auto *loser = &later;
        if (duplicateScore(later) > duplicateScore(entries[slot.entry])) {
            loser = &entries[slot.entry];
            slot.entry = static_cast<std::uint32_t>(i);
        }
        // The loser is never read again.
        if (loser->hasTranslation() && !sameTranslations(*loser, entries[slot.entry])) {
            POEntry kept = Take{consume}(*loser);
            kept.isObsolete = true;
            index.setAside.push_back(std::move(kept));
        }
    }
    return index;
}

// Turns the template's entry `m` into the merged one: the template's texts stay, the translator's work
// comes from `found`, moved out when `move` is set.
template <class Entry> void mergeFrom(POEntry &m, Entry &found, bool move, std::int64_t nplurals) {
    const Give give{move};
    const bool pluralChanged = !sameOptional(found.msgidPlural, m.msgidPlural);
    // A fuzzy entry keeps what it was compared against; a changed plural records the old texts.
    const bool keepPrevious = found.isFuzzy();
    const bool foundPlural = found.msgidPlural.has_value();
    const bool foundTranslated = found.hasTranslation();

    m.id = found.id;
    give(m.translatorComments, found.translatorComments);
    TextList templateFlags;
    templateFlags.swap(m.flags);
    give(m.flags, found.flags);
    if (pluralChanged) {
        give(m.previousContext, found.previousContext);
        m.previousMsgid.emplace();
        give(*m.previousMsgid, found.msgid);
        give(m.previousMsgidPlural, found.msgidPlural);
    } else if (keepPrevious) {
        give(m.previousContext, found.previousContext);
        give(m.previousMsgid, found.previousMsgid);
        give(m.previousMsgidPlural, found.previousMsgidPlural);
    } else {
        m.previousContext.reset();
        m.previousMsgid.reset();
        m.previousMsgidPlural.reset();
    }
    give(m.otherComments, found.otherComments);
    m.isObsolete = false;
    if (pluralChanged)
        m.setFlag("fuzzy", true);

    if (!m.msgidPlural) {
        if (found.translations.size() == 1) {
            give(m.translations, found.translations);
        } else {
            m.translations.resize(1);
            if (found.translations.empty())
                m.translations[0].clear();
            else
                give(m.translations[0], found.translations.front());
        }
    } else if (!foundPlural && foundTranslated) {
        m.translations.assign(static_cast<std::size_t>(nplurals), found.translation());
    } else {
        give(m.translations, found.translations);
        if (m.translations.empty())
            m.translations.emplace_back();
        if (static_cast<std::int64_t>(m.translations.size()) < nplurals)
            m.translations.resize(static_cast<std::size_t>(nplurals));
    }
    mergeFlags(m.flags, templateFlags);
    if constexpr (!std::is_const_v<Entry>)
        if (move)
            found.flags.swap(templateFlags);
}

// A template message the translation lacks: a fresh, untranslated copy.
void makeAdded(POEntry &a, std::int64_t nplurals) {
    a.id = Uuid::random();
    a.isObsolete = false;
    a.translations.assign(a.msgidPlural ? static_cast<std::size_t>(nplurals) : 1, std::string());
    a.previousContext.reset();
    a.previousMsgid.reset();
    a.previousMsgidPlural.reset();
    erase_if(a.flags, [](const std::string &f) { return isFlag(f, "fuzzy"); });
}

POEntry headerEntry(const POCatalog &templ, const POCatalog &translation, const POHeader &header) {
    POEntry h;
    if (auto i = translation.headerIndex())
        h = translation.entries[*i];
    else if (auto j = templ.headerIndex())
        h = templ.entries[*j];
    h.translations.assign(1, header.text());
    return h;
}

bool dropped(const POEntry &e) {
    return e.isObsolete || e.isHeader();
}

// What becomes of one template entry.
struct Planned {
    static constexpr std::uint32_t skip = noSlot, added = noSlot - 1;
    enum class Outcome : std::uint8_t { added, updated, revived, unchanged };
    std::uint32_t slot = skip;
    Outcome outcome = Outcome::added;
    bool repeated = false; // its key is used by more than one template message
    bool laterUse = false; // an earlier template message used its key
};

// How each template entry in [begin, end) of `out` fares against the translation.
template <class Entries>
void planRange(const std::vector<POEntry> &out, std::size_t begin, std::size_t end,
               const TranslationIndex &index, const Entries &entries, std::vector<Planned> &plan) {
    for (std::size_t i = begin; i < end; ++i) {
        if (dropped(out[i]))
            continue;
        Planned &p = plan[i];
        p.slot = index.find(out[i], entries);
        if (p.slot == noSlot) {
            p.slot = Planned::added;
            continue;
        }
        const POEntry &found = entries[index.slots[p.slot].entry];
        p.outcome = found.isObsolete                                       ? Planned::Outcome::revived
                    : !sameOptional(found.msgidPlural, out[i].msgidPlural) ? Planned::Outcome::updated
                                                                           : Planned::Outcome::unchanged;
    }
}

// Counts the outcome of a kept template entry and its use of a translation key; template order.
void count(Planned &p, TranslationIndex &index, MergeSummary &summary) {
    if (p.slot != Planned::added)
        p.laterUse = index.slots[p.slot].uses++ > 0;
    switch (p.outcome) {
    case Planned::Outcome::added:
        ++summary.added;
        break;
    case Planned::Outcome::updated:
        ++summary.updated;
        break;
    case Planned::Outcome::revived:
        ++summary.revived;
        break;
    case Planned::Outcome::unchanged:
        ++summary.unchanged;
        break;
    }
}

// The translation's entries no template message used, made obsolete, in the order their keys were first met.
template <class Entries>
std::vector<POEntry> unusedEntries(const TranslationIndex &index, Entries &entries, MergeSummary &summary) {
    constexpr bool consume = !std::is_const_v<Entries>;
    std::vector<POEntry> tail;
    for (const Slot &slot : index.slots) {
        if (slot.uses > 0)
            continue;
        POEntry e = Take{consume}(entries[slot.entry]);
        if (!e.isObsolete) {
            e.isObsolete = true;
            e.references.clear();
            e.extractedComments.clear();
            ++summary.obsoleted;
        }
        tail.push_back(std::move(e));
    }
    return tail;
}

// Merges in place: `out` holds the template's entries, out[0] being dropped (it becomes the header).
// The template's texts stay where they are; the translation's parts move or are copied in.
template <class Translation>
Result mergeEntries(std::vector<POEntry> out, POEntry header, std::int64_t nplurals,
                    Translation &translation) {
    constexpr bool consume = !std::is_const_v<Translation>;
    auto &entries = translation.entries;
    TranslationIndex index = indexTranslation(entries);
    Result result;
    MergeSummary &summary = result.summary;

    const std::size_t n = out.size();
    std::vector<Planned> plan(n);
    forRanges(1, n,
              [&](std::size_t begin, std::size_t end) { planRange(out, begin, end, index, entries, plan); });

    // Counting, and closing up the dropped entries, in template order.
    std::size_t kept = 1;
    for (std::size_t i = 1; i < n; ++i) {
        Planned p = plan[i];
        if (p.slot == Planned::skip)
            continue;
        count(p, index, summary);
        if (kept != i)
            out[kept] = std::move(out[i]);
        plan[kept] = p;
        ++kept;
    }
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(kept), out.end());
    plan.resize(kept);
    for (Planned &p : plan)
        p.repeated = p.slot < Planned::added && index.slots[p.slot].uses > 1;

    forRanges(1, kept, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const Planned p = plan[i];
            if (p.slot == Planned::added)
                makeAdded(out[i], nplurals);
            else if (!p.repeated)
                mergeFrom(out[i], entries[index.slots[p.slot].entry], consume, nplurals);
        }
    });
    // A key the template repeats feeds several entries: in order, copied, the last one may take it.
    for (std::size_t i = 1; i < kept; ++i) {
        if (!plan[i].repeated)
            continue;
        Slot &slot = index.slots[plan[i].slot];
        ++slot.seen;
        mergeFrom(out[i], entries[slot.entry], consume && slot.seen == slot.uses, nplurals);
        // Two entries with one identity would be one entry to the editor.
        if (plan[i].laterUse)
            out[i].id = Uuid::random();
    }
    out[0] = std::move(header);

    std::vector<POEntry> tail = unusedEntries(index, entries, summary);
    if constexpr (consume)
        std::vector<POEntry>().swap(entries); // before `out` may grow
    index.slots = {};
    index.cells = {};
    out.reserve(out.size() + tail.size() + index.setAside.size());
    for (POEntry &e : tail)
        out.push_back(std::move(e));
    for (POEntry &e : index.setAside)
        out.push_back(std::move(e));
    result.catalog.entries = std::move(out);
    return result;
}

} // namespace

Result merge(const POCatalog &templ, const POCatalog &translation, std::chrono::system_clock::time_point) {
    const POHeader header = mergedHeader(templ, translation);
    const std::int64_t nplurals = pluralFormsFor(header, translation);
    std::vector<POEntry> entries;
    entries.reserve(templ.entries.size() + 1);
    entries.emplace_back(); // dropped: becomes the header
    for (const POEntry &e : templ.entries)
        if (!dropped(e))
            entries.push_back(e);
    Result result =
        mergeEntries(std::move(entries), headerEntry(templ, translation, header), nplurals, translation);
    result.catalog.lineEnding = translation.lineEnding;
    result.catalog.domainHint = translation.domainHint ? translation.domainHint : templ.domainHint;
    return result;
}

Result merge(POCatalog &&templ, POCatalog &&translation, std::chrono::system_clock::time_point) {
    const POHeader header = mergedHeader(templ, translation);
    const std::int64_t nplurals = pluralFormsFor(header, translation);
    POEntry first = headerEntry(templ, translation, header);
    std::string lineEnding = std::move(translation.lineEnding);
    std::optional<std::string> domainHint =
        translation.domainHint ? std::move(translation.domainHint) : std::move(templ.domainHint);

    std::vector<POEntry> entries = std::move(templ.entries);
    templ = POCatalog();
    if (entries.empty() || !dropped(entries.front()))
        entries.emplace(entries.begin()); // room for the header
    Result result = mergeEntries(std::move(entries), std::move(first), nplurals, translation);
    translation = POCatalog();
    result.catalog.lineEnding = std::move(lineEnding);
    result.catalog.domainHint = std::move(domainHint);
    return result;
}

namespace {

// A piece is small: its entries are shared out more finely than a whole catalog's.
constexpr std::size_t entriesPerPieceWorker = 1024;

// The merge of a template that comes in pieces, against a translation kept whole and unchanged: each piece's
// entries become their merged text as they come, and the entries no template message used end the text.
class PieceMerge {
public:
    PieceMerge(const POCatalog &translation, const POEntry *templateHeader, const POWriter::Options &options)
        : translation_(translation), options_(options) {
        POCatalog templ; // the header is all of the template that the header merge reads
        if (templateHeader)
            templ.entries.push_back(*templateHeader);
        const POHeader header = mergedHeader(templ, translation);
        nplurals_ = pluralFormsFor(header, translation);
        header_ = headerEntry(templ, translation, header);
        index_ = indexTranslation(translation.entries);
    }

    const MergeSummary &summary() const { return summary_; }

    void writeHeader(const std::function<void(std::string_view)> &write) {
        writePart({std::move(header_)}, write);
    }

    // Merges and writes one piece of the template's entries, which are left empty.
    void mergePiece(std::vector<POEntry> &piece, const std::function<void(std::string_view)> &write) {
        const std::vector<POEntry> &entries = translation_.entries;
        const std::size_t n = piece.size();
        const std::size_t workers = Parallel::workerCount(n, entriesPerPieceWorker);
        auto rangeBegin = [&](std::size_t w) { return n * w / workers; };
        // Each range is written after the last domain of the entries kept before it.
        std::vector<const std::string *> startDomain(workers);
        const std::string *domain = written_.domain ? &*written_.domain : nullptr;
        for (std::size_t w = 0; w < workers; ++w) {
            startDomain[w] = domain;
            for (std::size_t i = rangeBegin(w + 1); i > rangeBegin(w); --i)
                if (!dropped(piece[i - 1]) && piece[i - 1].domain) {
                    domain = &*piece[i - 1].domain;
                    break;
                }
        }
        // The entries are emptied as they are written: the domain the next piece starts from is kept first.
        std::optional<std::string> endDomain;
        if (domain && (!written_.domain || domain != &*written_.domain))
            endDomain = *domain;
        std::vector<Planned> plan(n);
        texts_.resize(std::max(texts_.size(), workers));
        // Later pieces may use a key again, so the translation's texts are always copied. Each range is
        // planned, merged, written and emptied in one go.
        Parallel::forEachIndex(workers, [&](std::size_t w) {
            const std::size_t begin = rangeBegin(w), end = rangeBegin(w + 1);
            planRange(piece, begin, end, index_, entries, plan);
            POWriter::EntryFormatter formatter(options_, translation_.lineEnding, startDomain[w], true);
            std::string &text = texts_[w];
            text.clear();
            for (std::size_t i = begin; i < end; ++i) {
                const Planned p = plan[i];
                if (p.slot == Planned::skip)
                    continue;
                if (p.slot == Planned::added)
                    makeAdded(piece[i], nplurals_);
                else
                    mergeFrom(piece[i], entries[index_.slots[p.slot].entry], false, nplurals_);
                formatter.append(text, piece[i]);
            }
            for (std::size_t i = begin; i < end; ++i)
                renew(piece[i]);
        });
        for (std::size_t w = 0; w < workers; ++w)
            write(texts_[w]);
        if (endDomain)
            written_.domain = std::move(endDomain);
        for (Planned &p : plan)
            if (p.slot != Planned::skip)
                count(p, index_, summary_);
    }

    // After the last piece: the translation's entries no template message used and the duplicates set
    // aside, all obsolete. The summary is then complete.
    void finish(const std::function<void(std::string_view)> &write) {
        std::vector<POEntry> tail = unusedEntries(index_, translation_.entries, summary_);
        for (POEntry &e : index_.setAside)
            tail.push_back(std::move(e));
        index_.setAside.clear();
        writePart(std::move(tail), write);
    }

private:
    const POCatalog &translation_;
    const POWriter::Options &options_;
    std::int64_t nplurals_ = 1;
    POEntry header_;
    TranslationIndex index_;
    MergeSummary summary_;
    POWriter::Continuation written_;
    std::vector<std::string> texts_; // kept from piece to piece: large blocks are costly to get afresh

    void writePart(std::vector<POEntry> &&entries, const std::function<void(std::string_view)> &write) {
        POCatalog part;
        part.lineEnding = translation_.lineEnding;
        part.entries = std::move(entries);
        POWriter::serializeInto(part, options_, written_, write);
    }

    // A fresh entry in place of `e`, freeing what it held.
    static void renew(POEntry &e) {
        POEntry fresh;
        std::swap(e, fresh);
    }
};

} // namespace

namespace detail {

std::optional<StreamedResult> mergeStreamed(const ReadTemplate &read, const POCatalog &translation,
                                            const POWriter::Options &options,
                                            const std::function<void(std::string_view)> &write,
                                            std::size_t pieceBytes, std::size_t chunkCount) {
    pieceBytes = std::max<std::size_t>(pieceBytes, 1);
    POParser::PieceParser parser;
    parser.chunkCount = chunkCount;
    std::optional<PieceMerge> merger;
    StreamedResult result;

    // The bytes read and not yet parsed are [0, held) of `buffer`.
    std::vector<char> buffer;
    std::size_t held = 0;
    bool atEnd = false;
    auto fill = [&](std::size_t wanted) {
        if (buffer.size() < wanted)
            buffer.resize(wanted);
        while (!atEnd && held < wanted) {
            const std::size_t n = read(buffer.data() + held, buffer.size() - held);
            atEnd = n == 0;
            held += n;
        }
    };
    std::size_t wanted = pieceBytes;
    for (bool last = false; !last;) {
        fill(wanted);
        const std::string_view text(buffer.data(), held);
        const std::size_t end = atEnd ? held : POParser::pieceEnd(text);
        if (end == 0 && !atEnd) { // no entry ends in what was read: read more
            wanted = held + pieceBytes;
            continue;
        }
        wanted = pieceBytes;
        last = atEnd;
        std::optional<POCatalog> part = parser.next(text.substr(0, end), last);
        if (!part)
            return std::nullopt;
        std::move(part->warnings.begin(), part->warnings.end(), std::back_inserter(result.templateWarnings));
        if (!merger) {
            const auto headerIndex = part->headerIndex();
            if (!headerIndex)
                return std::nullopt;
            merger.emplace(translation, &part->entries[*headerIndex], options);
            merger->writeHeader(write);
        }
        merger->mergePiece(part->entries, write);
        part.reset();
        std::memmove(buffer.data(), buffer.data() + end, held - end);
        held -= end;
    }
    merger->finish(write);
    result.summary = merger->summary();
    return result;
}

} // namespace detail

std::optional<StreamedResult> mergeStreamed(const ReadTemplate &read, const POCatalog &translation,
                                            const POWriter::Options &options,
                                            const std::function<void(std::string_view)> &write) {
    // Each piece takes several times its size in memory while it is merged: small pieces keep that far below
    // the translation's own share, and are still worth parsing on several threads.
    return detail::mergeStreamed(read, translation, options, write, std::size_t{1} << 20, 0);
}

} // namespace VelaCore::POMerger
