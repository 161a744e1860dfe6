/*
 * Decides which catalog entries go to translation and how they are split into requests. One
 * filter, forEachSelected(), feeds both candidates() and counts(), and batches() then cuts the
 * candidates greedily, in order, by entry count and by characters. batchCounts() predicts the
 * number of batches for the scopes in one pass without building candidates, so its filter, sizes
 * and splitting rule must stay equal to those of the real path. Sizes are in graphemes, with byte
 * lengths as a cheap upper bound.
 */
#include "app/state/ai/AITranslationScope.h"

#include "core/text/Localization.h"
#include "core/text/Unicode.h"

#include <algorithm>

namespace VelaUI {

using VelaCore::POCatalog;
using VelaCore::POEntry;
using VelaCore::tr;

// batchCounts() pairs its counters with this array by index, so a new scope means changing the
// size both here and there, besides the switches.
const std::array<AITranslationScope, 4> &allAITranslationScopes() {
    static constexpr std::array<AITranslationScope, 4> scopes = {
        AITranslationScope::empty, AITranslationScope::fuzzy, AITranslationScope::emptyAndFuzzy,
        AITranslationScope::all};
    return scopes;
}

std::string_view rawValue(AITranslationScope scope) {
    switch (scope) {
    case AITranslationScope::empty:
        return "empty";
    case AITranslationScope::fuzzy:
        return "fuzzy";
    case AITranslationScope::emptyAndFuzzy:
        return "emptyAndFuzzy";
    case AITranslationScope::all:
        return "all";
    }
    return "empty";
}

// Inverse of rawValue(), by exact match: "fuzzy" is found, while "Fuzzy" gives none.
std::optional<AITranslationScope> aiTranslationScopeFromRaw(std::string_view text) {
    for (AITranslationScope scope : allAITranslationScopes())
        if (rawValue(scope) == text)
            return scope;
    return std::nullopt;
}

std::string title(AITranslationScope scope) {
    switch (scope) {
    case AITranslationScope::empty:
        return tr("Тільки порожні");
    case AITranslationScope::fuzzy:
        return tr("Тільки нечіткі");
    case AITranslationScope::emptyAndFuzzy:
        return tr("Порожні + нечіткі");
    case AITranslationScope::all:
        return tr("Усі активні записи");
    }
    return {};
}

std::string detail(AITranslationScope scope) {
    switch (scope) {
    case AITranslationScope::empty:
        return tr("Записи без перекладу або з порожніми формами множини.");
    case AITranslationScope::fuzzy:
        return tr("Позначені як нечіткі (жовті). Вони не потрапляють у MO.");
    case AITranslationScope::emptyAndFuzzy:
        return tr("Найбезпечніший варіант: саме те, чого не вистачає в MO.");
    case AITranslationScope::all:
        return tr("Перезапише наявні переклади всіх активних записів.");
    }
    return {};
}

namespace AITranslationBatching {

namespace {

std::int64_t expectedForms(const POEntry &entry, std::int64_t pluralForms) {
    return entry.msgidPlural ? pluralForms : 1;
}

// One missing or blank form is enough: with 3 expected, two forms count as empty, and so do three
// whose last is "". Forms beyond the expected number are not looked at.
bool isEmpty(const POEntry &entry, std::int64_t expected) {
    if (static_cast<std::int64_t>(entry.translations.size()) < expected)
        return true;
    for (std::int64_t i = 0; i < expected; ++i)
        if (entry.translations[static_cast<std::size_t>(i)].empty())
            return true;
    return false;
}

bool selects(AITranslationScope scope, bool empty, bool fuzzy) {
    switch (scope) {
    case AITranslationScope::empty:
        return empty;
    case AITranslationScope::fuzzy:
        return fuzzy;
    case AITranslationScope::emptyAndFuzzy:
        return empty || fuzzy;
    case AITranslationScope::all:
        return true;
    }
    return false;
}

// Calls fn(entry, expected) for every entry the scope selects, in file order.
template <typename Fn>
void forEachSelected(const POCatalog &catalog, AITranslationScope scope, std::int64_t pluralForms, Fn &&fn) {
    for (const POEntry &entry : catalog.entries) {
        // An empty msgid marks the header entry of a PO file, which is no text to translate.
        // batchCounts() repeats this test and must change with it.
        if (entry.isObsolete || entry.msgid.empty())
            continue;
        const std::int64_t expected = expectedForms(entry, pluralForms);
        if (selects(scope, isEmpty(entry, expected), entry.isFuzzy()))
            fn(entry, expected);
    }
}

std::int64_t characters(const std::optional<std::string> &text) {
    return text ? static_cast<std::int64_t>(VelaCore::Unicode::graphemeCount(*text)) : 0;
}

std::int64_t size(const AITranslationRequestItem &item) {
    return static_cast<std::int64_t>(VelaCore::Unicode::graphemeCount(item.msgid)) +
           characters(item.msgidPlural) + characters(item.context) + characters(item.note);
}

// What size() gives for the entry's request item.
std::int64_t exactSize(const POEntry &entry) {
    return static_cast<std::int64_t>(VelaCore::Unicode::graphemeCount(entry.msgid)) +
           characters(entry.msgidPlural) + characters(entry.context) + characters(note(entry));
}

std::int64_t bytes(const std::optional<std::string> &text) {
    return text ? static_cast<std::int64_t>(text->size()) : 0;
}

// At least exactSize(entry): a character takes at least one byte, and the note is cut at its limit.
std::int64_t sizeBound(const POEntry &entry) {
    // The 1 per comment covers the joining space. Comments of 10 and 20 bytes with the domain
    // "app" give 11 + 21 + 11 = 43, the length of the joined note; without a domain the sum is one
    // too high, which a bound allows.
    std::int64_t noteBytes = 0;
    for (const std::string &comment : entry.extractedComments)
        noteBytes += static_cast<std::int64_t>(comment.size()) + 1;
    if (entry.domain && !entry.domain->empty())
        noteBytes += static_cast<std::int64_t>(std::string_view("domain: ").size() + entry.domain->size());
    return static_cast<std::int64_t>(entry.msgid.size()) + bytes(entry.msgidPlural) + bytes(entry.context) +
           std::min(noteBytes, maxNoteCharacters);
}

// Follows batches() over one scope's entries without keeping them: characters are counted only when the
// bytes of a batch would pass the limit, which short texts never do.
class BatchCounter {
public:
    void add(const POEntry &entry, std::int64_t bound) {
        Member member{&entry, bound, std::nullopt};
        // The first test lets an entry over the character limit have a batch to itself instead of
        // closing an empty one. The entry limit comes before fits(), which may have to count
        // graphemes.
        if (!members_.empty() && (members_.size() >= maxBatchEntries || !fits(member))) {
            ++closed_;
            members_.clear();
            boundSum_ = 0;
        }
        boundSum_ += bound;
        members_.push_back(member);
    }
    std::int64_t batches() const { return closed_ + (members_.empty() ? 0 : 1); }

private:
    // Points into the catalog, which must stay unchanged while the counter is in use. exact caches
    // the grapheme count, so an entry is counted at most once per counter.
    struct Member {
        const POEntry *entry;
        std::int64_t bound;
        std::optional<std::int64_t> exact;
    };
    static std::int64_t exact(Member &member) {
        if (!member.exact)
            member.exact = exactSize(*member.entry);
        return *member.exact;
    }
    bool fits(Member &candidate) {
        // No exact size exceeds its bound, so bounds that fit settle the matter. Otherwise the
        // real sizes decide: 60 Cyrillic letters take 120 bytes but count as 60.
        if (boundSum_ + candidate.bound <= maxBatchCharacters)
            return true;
        std::int64_t total = exact(candidate);
        for (Member &member : members_)
            total += exact(member);
        return total <= maxBatchCharacters;
    }

    std::vector<Member> members_;
    std::int64_t boundSum_ = 0;
    std::int64_t closed_ = 0;
};

} // namespace

// At least 1, because with 0 expected forms isEmpty() would take an untranslated plural entry for
// a filled one.
std::int64_t pluralForms(const POCatalog &catalog) {
    return std::max<std::int64_t>(catalog.pluralFormCount(), 1);
}

std::vector<AITranslationCandidate> candidates(const POCatalog &catalog, AITranslationScope scope,
                                               std::int64_t pluralForms) {
    std::vector<AITranslationCandidate> result;
    forEachSelected(catalog, scope, pluralForms, [&](const POEntry &entry, std::int64_t expected) {
        AITranslationRequestItem item{entry.id.text(), entry.msgid, entry.msgidPlural, entry.context,
                                      note(entry)};
        result.push_back({entry.id, entry, std::move(item), expected});
    });
    return result;
}

AITranslationCounts counts(const POCatalog &catalog) {
    const std::int64_t forms = pluralForms(catalog);
    AITranslationCounts result;
    for (AITranslationScope scope : allAITranslationScopes()) {
        std::int64_t count = 0;
        forEachSelected(catalog, scope, forms, [&](const POEntry &, std::int64_t) { ++count; });
        result[scope] = count;
    }
    return result;
}

// The comments "Button" and "Save dialog" with the domain "app" give "Button Save dialog domain:
// app". Blank text gives none, so the request item has no note at all.
std::optional<std::string> note(const POEntry &entry) {
    std::vector<std::string> parts(entry.extractedComments.begin(), entry.extractedComments.end());
    if (entry.domain && !entry.domain->empty())
        parts.push_back("domain: " + *entry.domain);
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i)
        joined += (i > 0 ? " " : "") + parts[i];
    const std::string_view trimmed = VelaCore::Unicode::trimWhitespaceAndNewlines(joined);
    if (trimmed.empty())
        return std::nullopt;
    std::string result;
    std::int64_t taken = 0;
    VelaCore::Unicode::forEachGrapheme(trimmed, [&](std::string_view cluster) {
        // Cutting by whole clusters keeps a letter together with its combining marks. The walk
        // goes on to the end of the text but adds nothing past the limit.
        if (taken++ < maxNoteCharacters)
            result += cluster;
    });
    return result;
}

// Greedy and in order, with no later filling of gaps: if the character limit were 100, sizes 40,
// 70 and 20 would give {40} and {70, 20}. An item over the limit is not split but sent alone.
// BatchCounter::add() follows the same rule.
std::vector<std::vector<AITranslationCandidate>>
batches(const std::vector<AITranslationCandidate> &candidates) {
    std::vector<std::vector<AITranslationCandidate>> result;
    std::vector<AITranslationCandidate> current;
    std::int64_t running = 0;
    for (const AITranslationCandidate &candidate : candidates) {
        const std::int64_t candidateSize = size(candidate.item);
        if (!current.empty() &&
            (current.size() >= maxBatchEntries || running + candidateSize > maxBatchCharacters)) {
            result.push_back(std::move(current));
            // A moved-from vector has unspecified contents, so it is cleared before reuse.
            current.clear();
            running = 0;
        }
        current.push_back(candidate);
        running += candidateSize;
    }
    if (!current.empty())
        result.push_back(std::move(current));
    return result;
}

// For the same pluralForms, a scope's count equals the number of batches that batches() makes of
// its candidates().
AITranslationCounts batchCounts(const POCatalog &catalog, std::int64_t pluralForms) {
    const auto &scopes = allAITranslationScopes();
    std::array<BatchCounter, 4> counters;
    for (const POEntry &entry : catalog.entries) {
        if (entry.isObsolete || entry.msgid.empty())
            continue;
        // Emptiness, fuzziness and the bound do not depend on the scope, so they are worked out
        // once per entry and shared by the four counters.
        const bool empty = isEmpty(entry, expectedForms(entry, pluralForms));
        const bool fuzzy = entry.isFuzzy();
        const std::int64_t bound = sizeBound(entry);
        for (std::size_t i = 0; i < scopes.size(); ++i)
            if (selects(scopes[i], empty, fuzzy))
                counters[i].add(entry, bound);
    }
    AITranslationCounts result;
    for (std::size_t i = 0; i < scopes.size(); ++i)
        result[scopes[i]] = counters[i].batches();
    return result;
}

} // namespace AITranslationBatching

} // namespace VelaUI
