#pragma once

// Which entries an AI translation run takes (a scope), what is sent for each entry, and how the entries
// are grouped into requests. Pure functions of a catalog.

#include "app/state/ai/AITranslationClient.h"
#include "core/model/POCatalog.h"
#include "core/model/POEntry.h"
#include "core/text/Uuid.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VelaUI {

enum class AITranslationScope { empty, fuzzy, emptyAndFuzzy, all };

// In the order every list shows them.
const std::array<AITranslationScope, 4> &allAITranslationScopes();
std::string_view rawValue(AITranslationScope scope);
std::optional<AITranslationScope> aiTranslationScopeFromRaw(std::string_view text);
// Both in the interface language.
std::string title(AITranslationScope scope);
std::string detail(AITranslationScope scope);

// One entry chosen for a run.
struct AITranslationCandidate {
    VelaCore::Uuid entryID;
    // The entry when it was chosen: an answer is written only while the document's entry still equals it.
    VelaCore::POEntry original;
    AITranslationRequestItem item;
    std::int64_t expectedForms = 1;
};

using AITranslationCounts = std::map<AITranslationScope, std::int64_t>;

namespace AITranslationBatching {

// Requests hold at most this many entries and, unless a single entry is larger, this many characters.
inline constexpr std::size_t maxBatchEntries = 15;
inline constexpr std::int64_t maxBatchCharacters = 5000;
inline constexpr std::int64_t maxNoteCharacters = 400;

// The catalog's plural-form count, never below 1.
std::int64_t pluralForms(const VelaCore::POCatalog &catalog);
// The active entries (not obsolete, msgid not empty) that the scope selects, in file order.
std::vector<AITranslationCandidate> candidates(const VelaCore::POCatalog &catalog, AITranslationScope scope,
                                               std::int64_t pluralForms);
AITranslationCounts counts(const VelaCore::POCatalog &catalog);
// The extracted comments and the domain, sent to the model as a hint; none when there is nothing.
std::optional<std::string> note(const VelaCore::POEntry &entry);
// Groups in order; a single candidate over the character limit goes alone.
std::vector<std::vector<AITranslationCandidate>>
batches(const std::vector<AITranslationCandidate> &candidates);
// For every scope, the number of requests batches(candidates(catalog, scope, pluralForms)) makes, found in
// one walk that builds no candidate.
AITranslationCounts batchCounts(const VelaCore::POCatalog &catalog, std::int64_t pluralForms);

} // namespace AITranslationBatching

} // namespace VelaUI
