#pragma once

#include "core/model/CatalogStats.h"
#include "core/model/POEntry.h"
#include "core/model/POHeader.h"
#include "core/model/ParseWarning.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace VelaCore {

struct ValidationIssue;

// One catalog: entries in file order; the header is the first header-like entry.
struct POCatalog {
    std::vector<POEntry> entries;
    std::string lineEnding = "\n";
    bool hadBOM = false;
    bool convertedFromLegacyEncoding = false;
    std::vector<ParseWarning> warnings;
    std::optional<std::string> domainHint;

    std::optional<std::size_t> headerIndex() const;
    std::vector<POEntry> activeEntries() const;
    // First non-header entry whose key is canonically equal to `key`; obsolete ones only when asked.
    std::optional<POEntry> entry(std::string_view key, bool includeObsolete) const;
    bool hasLossyParse() const;
    CatalogStats baseStats() const;
    // Adds one entry to counts the way baseStats counts it.
    static void count(CatalogStats &stats, const POEntry &entry);
    // baseStats with `errors`: the active entries whose issues hold an error (the checks, POValidator.cpp).
    CatalogStats stats(const std::unordered_map<Uuid, std::vector<ValidationIssue>> &issues) const;

    // Header members (POCatalogHeader.cpp).
    bool hasHeader() const;
    // The header entry's first translation read as a header; without a header entry, the default lines.
    POHeader header() const;
    // The header text becomes the header entry's only translation; without one, a new entry goes first.
    void setHeader(const POHeader &header);
    std::optional<std::string> language() const;
    // The declared nplurals when within 1...1000, else the most forms of an active plural entry, at least 2.
    std::int64_t pluralFormCount() const;
    // Inserts a default header (no language, empty project) when the catalog has no header entry.
    void ensureHeader(std::chrono::system_clock::time_point now);
    // Makes an existing header declare UTF-8 unless it already does.
    void normalizeCharsetToUTF8();
};

} // namespace VelaCore
