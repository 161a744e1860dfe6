/*
 * Builds a template catalog from the extracted entries and hands it to POMerger together with the
 * current catalog. The template begins with a header entry taken from the catalog's own header,
 * followed by the extracted entries, completed with flags and comments from their existing
 * counterparts. When missing entries are not to become obsolete, the active ones that were not
 * extracted are appended as well. Entries are paired by domain and entry key throughout.
 */
#include "core/extraction/SourceExtractionResult.h"

#include "core/model/CatalogEntryKey.h"
#include "core/text/Unicode.h"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace VelaCore {

namespace {

CatalogEntryKey keyOf(const POEntry &entry) {
    return {entry.domain, entry.key()};
}

// The catalog's format flags come first and win: a negation drops the extracted flag it negates, and an
// extracted flag the catalog already has (in any case) is not repeated.
std::vector<std::string> carriedFlags(const POEntry &existing, std::span<const std::string> extracted) {
    std::vector<std::string> formats;
    std::vector<std::string> negated;
    for (const auto &flag : existing.flags) {
        const std::string lower = Unicode::lowercased(flag);
        // Other flags of the catalog entry, such as "fuzzy", are not carried into the template.
        if (!lower.ends_with("-format"))
            continue;
        formats.push_back(flag);
        // Cutting off "no-" leaves the flag to suppress: with "no-c-format" in the catalog, an
        // extracted "c-format" is dropped below.
        if (lower.starts_with("no-"))
            negated.push_back(lower.substr(3));
    }
    std::vector<std::string> out = formats;
    for (const auto &flag : extracted) {
        const std::string lower = Unicode::lowercased(flag);
        if (std::find(negated.begin(), negated.end(), lower) != negated.end())
            continue;
        if (std::any_of(formats.begin(), formats.end(),
                        [&](const std::string &f) { return Unicode::caseInsensitiveEquals(f, flag); }))
            continue;
        out.push_back(flag);
    }
    return out;
}

} // namespace

POMerger::Result SourceExtractionResult::merging(const POCatalog &catalog, bool obsoleteMissing) const {
    std::unordered_map<CatalogEntryKey, const POEntry *> existing;
    for (const auto &entry : catalog.entries)
        if (!entry.isObsolete)
            existing.try_emplace(keyOf(entry), &entry);

    POCatalog templ;
    templ.entries.reserve(entries.size() + 1);
    POHeader header = catalog.header();
    header.setCharsetUTF8();
    POEntry headerEntry;
    headerEntry.translations = {header.text()};
    templ.entries.push_back(std::move(headerEntry));

    std::unordered_set<CatalogEntryKey> extractedKeys;
    for (const auto &extracted : entries) {
        CatalogEntryKey key = keyOf(extracted);
        POEntry entry = extracted;
        if (auto found = existing.find(key); found != existing.end()) {
            const POEntry &old = *found->second;
            entry.flags = carriedFlags(old, extracted.flags);
            // Comments found in the source take precedence; the old ones only fill a gap.
            if (entry.extractedComments.empty())
                entry.extractedComments = old.extractedComments;
        }
        templ.entries.push_back(std::move(entry));
        // The key is moved only now, after its last use in the lookup, and is kept only when the
        // pass below will need it.
        if (!obsoleteMissing)
            extractedKeys.insert(std::move(key));
    }
    // Being in the template, these entries reach the merge just as the extracted ones do, so it
    // does not see them as missing.
    if (!obsoleteMissing)
        for (auto &entry : catalog.activeEntries())
            if (!extractedKeys.contains(keyOf(entry)))
                templ.entries.push_back(std::move(entry));

    return POMerger::merge(templ, catalog, std::chrono::system_clock::now());
}

} // namespace VelaCore
