#pragma once

// What the entry list shows: the filters of its menu and one prepared row per shown entry.

#include "core/checks/ValidationIssue.h"
#include "core/model/EntryStatus.h"
#include "core/model/POEntry.h"
#include "core/text/Uuid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VelaUI {

// In the order of the filter menu.
enum class EntryFilter { all, untranslated, fuzzy, translated, problems, obsolete };

inline constexpr std::array<EntryFilter, 6> allEntryFilters = {
    EntryFilter::all,        EntryFilter::untranslated, EntryFilter::fuzzy,
    EntryFilter::translated, EntryFilter::problems,     EntryFilter::obsolete};

std::string_view rawValue(EntryFilter filter);
// Exactly the six raw texts, case-sensitive.
std::optional<EntryFilter> entryFilterFromRaw(std::string_view text);
// The localized menu title.
std::string title(EntryFilter filter);

// One row of the entry list: everything a row shows, so that drawing it never reads the catalog.
struct EntryRowData {
    VelaCore::Uuid id;
    bool isHeader = false;
    VelaCore::EntryStatus status = VelaCore::EntryStatus::translated;
    std::string source;
    std::string translation;
    std::optional<std::string> context;
    std::string reference;
    bool plural = false;
    std::int64_t errorCount = 0;
    std::int64_t warningCount = 0;

    // The row of an entry that is not header-like.
    static EntryRowData forEntry(const VelaCore::POEntry &entry, VelaCore::EntryStatus status,
                                 const std::vector<VelaCore::ValidationIssue> &issues);
    // The header entry's row: the summary as its translation, the folder of the document's file as its
    // reference, and the counts of the header's issues.
    static EntryRowData forHeader(const VelaCore::POEntry &header, std::string summary, std::string folder,
                                  const std::vector<VelaCore::ValidationIssue> &headerIssues);

    // All ten fields: a row that shows anything else counts as changed.
    friend bool operator==(const EntryRowData &, const EntryRowData &) = default;
};

// The rows of a document are shared and never change: a row whose entry is unchanged is the same object in
// every list built from it, so a rebuild copies pointers, not texts, and a view sees an unchanged row by
// its address.
using EntryRow = std::shared_ptr<const EntryRowData>;

// Whether the entry of `row` (not header-like) is listed under `filter`: by its status, and under problems
// when it has an issue of severity warning or error. An entry in error is listed only under all and
// problems.
bool passes(EntryFilter filter, const EntryRowData &row);

} // namespace VelaUI

template <> struct std::hash<VelaUI::EntryRowData> {
    std::size_t operator()(const VelaUI::EntryRowData &row) const noexcept;
};
