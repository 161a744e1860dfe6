/*
 * Looks up and counts a catalog's entries and turns statuses into text and back. Lookups walk the
 * entries in order and hand out copies or an index, so changing a returned entry does not change
 * the catalog. Counting follows one rule, count, which baseStats applies to separate ranges before
 * adding the partial results with operator+=. The progress figures and the hashes are computed
 * from counts already gathered.
 */
#include "core/model/POCatalog.h"

#include "core/model/CatalogEntryKey.h"
#include "core/model/EntryStatus.h"
#include "core/text/Parallel.h"
#include "core/text/Unicode.h"

#include <cmath>

namespace VelaCore {

// The index holds only until an entry is inserted or removed at or before it.
std::optional<std::size_t> POCatalog::headerIndex() const {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].isHeader())
            return i;
    return std::nullopt;
}

std::vector<POEntry> POCatalog::activeEntries() const {
    std::vector<POEntry> out;
    for (const auto &e : entries)
        if (!e.isObsolete && !e.isHeader())
            out.push_back(e);
    return out;
}

std::optional<POEntry> POCatalog::entry(std::string_view key, bool includeObsolete) const {
    for (const auto &e : entries) {
        if (e.isHeader() || (e.isObsolete && !includeObsolete))
            continue;
        if (Unicode::canonicalEquals(e.key(), key))
            return e;
    }
    return std::nullopt;
}

bool POCatalog::hasLossyParse() const {
    for (const auto &w : warnings)
        if (w.isLossy)
            return true;
    return false;
}

CatalogStats POCatalog::baseStats() const {
    // A large catalog is counted in ranges side by side; the counts add up to the same.
    const std::size_t workers = Parallel::workerCount(entries.size(), 32768);
    // Each part writes only its own slot, so the parallel loop needs no lock.
    std::vector<CatalogStats> parts(workers);
    Parallel::forEachIndex(workers, [&](std::size_t part) {
        CatalogStats s; // counted here, stored once: neighbouring parts share a cache line
        // Multiplying before dividing makes neighbouring ranges meet exactly: 10 entries and 3
        // workers give 0-3, 3-6 and 6-10, so no entry is skipped or counted twice.
        const std::size_t end = entries.size() * (part + 1) / workers;
        for (std::size_t i = entries.size() * part / workers; i < end; ++i)
            count(s, entries[i]);
        parts[part] = s;
    });
    CatalogStats sum;
    for (const auto &s : parts)
        sum += s;
    return sum;
}

void POCatalog::count(CatalogStats &s, const POEntry &e) {
    // Tested first, so an obsolete entry never enters total. The errors count is not touched here.
    if (e.isObsolete) {
        ++s.obsolete;
        return;
    }
    if (e.isHeader())
        return;
    ++s.total;
    // This test precedes the fuzzy one: an entry flagged fuzzy whose translations are all empty
    // counts as untranslated.
    if (!e.hasTranslation())
        ++s.untranslated;
    else if (e.isFuzzy())
        ++s.fuzzy;
    else
        ++s.translated;
}

CatalogStats &CatalogStats::operator+=(const CatalogStats &other) {
    total += other.total;
    translated += other.translated;
    fuzzy += other.fuzzy;
    untranslated += other.untranslated;
    obsolete += other.obsolete;
    errors += other.errors;
    return *this;
}

double CatalogStats::progress() const {
    auto active = activeTotal();
    // With nothing to translate the catalog counts as complete, which also avoids dividing by
    // zero.
    if (active <= 0)
        return 1.0;
    return static_cast<double>(translated) / static_cast<double>(active);
}

std::int64_t CatalogStats::percent() const {
    auto active = activeTotal();
    if (active <= 0)
        return 100;
    double ratio = static_cast<double>(translated) / static_cast<double>(active);
    // Rounds down, so 199 of 200 gives 99 rather than 100.
    return static_cast<std::int64_t>(std::floor(ratio * 100.0));
}

std::string_view rawValue(EntryStatus status) {
    switch (status) {
    case EntryStatus::translated:
        return "translated";
    case EntryStatus::fuzzy:
        return "fuzzy";
    case EntryStatus::untranslated:
        return "untranslated";
    case EntryStatus::obsolete:
        return "obsolete";
    case EntryStatus::error:
        return "error";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "error";
}

std::optional<EntryStatus> entryStatusFromRaw(std::string_view text) {
    // Searching through rawValue keeps both directions in step, but a new status must also join
    // this list to be readable.
    for (auto s : {EntryStatus::translated, EntryStatus::fuzzy, EntryStatus::untranslated,
                   EntryStatus::obsolete, EntryStatus::error})
        if (rawValue(s) == text)
            return s;
    return std::nullopt;
}

} // namespace VelaCore

std::size_t std::hash<VelaCore::CatalogStats>::operator()(const VelaCore::CatalogStats &s) const noexcept {
    std::size_t h = 0;
    // Multiplying before each XOR makes a count's position matter, not just its value.
    for (auto v : {s.total, s.translated, s.fuzzy, s.untranslated, s.obsolete, s.errors})
        h = h * 1000003ULL ^ std::hash<std::int64_t>{}(v);
    return h;
}

std::size_t std::hash<VelaCore::ParseWarning>::operator()(const VelaCore::ParseWarning &w) const noexcept {
    std::size_t h = std::hash<std::int64_t>{}(w.line);
    h = h * 1000003ULL ^ std::hash<std::string>{}(w.message);
    h = h * 1000003ULL ^ (w.isLossy ? 1 : 0);
    return h * 1000003ULL ^ (w.isRepair ? 1 : 0);
}
