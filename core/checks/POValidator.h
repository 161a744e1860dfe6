#pragma once

// Checks of entries, headers and whole catalogs. Pure functions of their arguments: they never change a
// catalog, never throw, and may run on any thread at the same time.

#include "core/checks/ValidationIssue.h"
#include "core/model/EntryStatus.h"
#include "core/model/POCatalog.h"
#include "core/model/POEntry.h"
#include "core/model/ParseWarning.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VelaCore::POValidator {

// The format flags that switch on placeholder checks.
inline constexpr std::array<std::string_view, 7> formatFlags = {
    "c-format",          "objc-format",   "php-format", "js-format",
    "javascript-format", "python-format", "java-format"};

EntryStatus status(const POEntry &entry, const std::vector<ValidationIssue> &issues);

// The plural forms the entry checks go by: their number, and the forms the catalog's Plural-Forms formula
// gives to exactly one n (among 0 to 1000). Such a form ("one file", "two files" in Arabic) may leave out
// the number's placeholder, as GNU msgfmt -c allows; it may not add a placeholder or change one's type.
struct PluralForms {
    std::int64_t count = 2;
    std::vector<bool> singleNumber; // by form; empty when the formula is absent or cannot be read

    explicit PluralForms(std::int64_t count) : count(count) {}
    // The catalog's pluralFormCount and its header's formula.
    static PluralForms of(const POCatalog &catalog);

    bool isSingleNumber(std::size_t form) const { return form < singleNumber.size() && singleNumber[form]; }
    friend bool operator==(const PluralForms &, const PluralForms &) = default;
};

// Plural form count, placeholders of the declared formats, line breaks, edge white space, and texts an MO
// file cannot hold. Obsolete, header-like and fuzzy entries have none.
std::vector<ValidationIssue> issues(const POEntry &entry, const PluralForms &plurals);

// The issues of one entry, by its index in the catalog.
struct EntryIssues {
    std::size_t index = 0;
    std::vector<ValidationIssue> issues;
};

// The entry checks of every active entry (none in a template) plus duplicate keys, for the entries with
// issues, in entry order. A large catalog is checked on several threads; the result does not depend on them.
std::vector<EntryIssues> entryIssues(const POCatalog &catalog, bool isTemplate);

// The same findings keyed by entry identity.
CatalogIssues catalogIssues(const POCatalog &catalog, bool isTemplate);

// The findings of one entry after an edit that kept its key, domain and obsolete flag and the catalog's
// plural form count: its own checks again, the findings that depend on the other entries (duplicate keys)
// carried over from `previous`, its list before the edit. Equal to what entryIssues finds for it then, at
// the cost of one entry instead of the whole catalog.
std::vector<ValidationIssue> recheckedIssues(const POEntry &entry, const PluralForms &plurals,
                                             bool isTemplate, const std::vector<ValidationIssue> &previous);

// The entries among `found` with an error.
std::int64_t errorCount(const std::vector<EntryIssues> &found);

// Missing header, Language, Plural-Forms, charset and the Plural-Forms expression.
std::vector<ValidationIssue> headerIssues(const POCatalog &catalog, bool isTemplate);

// What the checks of a whole catalog give: baseStats with the entries with an error counted, entryIssues with
// each entry's msgid, headerIssues, and the warnings of the parse.
struct CheckedCatalog {
    struct Finding {
        std::size_t index = 0; // of the entry in the catalog
        std::string msgid;
        std::vector<ValidationIssue> issues;
    };
    CatalogStats stats;
    std::vector<Finding> findings; // in entry order
    std::vector<ValidationIssue> headerIssues;
    std::vector<ParseWarning> warnings;
};

// The checks of a parsed catalog.
CheckedCatalog check(const POCatalog &catalog, bool isTemplate);

// The same for PO text parsed in pieces of about `pieceBytes` (POParser::PieceParser) and let go piece by
// piece: a large catalog is checked without being held. `release`, when given, is told of the ranges of the
// text read for the last time. Absent when only a parse of the whole text can tell: the text needs decoding
// or repairs, its first piece has no header, the header of a translation declares no usable nplurals, or a
// domain directive appears. Throws POParseError as the parse does.
std::optional<CheckedCatalog> checkInPieces(std::string_view text, bool isTemplate,
                                            const std::function<void(std::size_t, std::size_t)> &release = {},
                                            std::size_t pieceBytes = std::size_t{256} << 10);

namespace detail {
// Below this many entries per worker, threads cost more than they save.
inline constexpr std::size_t entriesPerWorker = 8192;
// entryIssues with a given number of workers.
std::vector<EntryIssues> entryIssues(const POCatalog &catalog, bool isTemplate, std::size_t workers);
} // namespace detail

} // namespace VelaCore::POValidator
