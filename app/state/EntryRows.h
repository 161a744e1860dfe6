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

// One row of the entry list: everything a row shows, so that drawing it never reads the catalog. The four
// texts live in one buffer: a large catalog has a row per entry.
class EntryRowData {
public:
    VelaCore::Uuid id;
    bool isHeader = false;
    VelaCore::EntryStatus status = VelaCore::EntryStatus::translated;
    bool plural = false;
    std::int64_t errorCount = 0;
    std::int64_t warningCount = 0;

    EntryRowData() = default;
    EntryRowData(VelaCore::Uuid id, bool isHeader, VelaCore::EntryStatus status, std::string_view source,
                 std::string_view translation, std::optional<std::string_view> context,
                 std::string_view reference, bool plural, std::int64_t errorCount, std::int64_t warningCount);

    std::string_view source() const { return std::string_view(texts_).substr(0, translationAt_); }
    std::string_view translation() const {
        return std::string_view(texts_).substr(translationAt_, contextAt_ - translationAt_);
    }
    std::optional<std::string_view> context() const {
        if (!hasContext_)
            return std::nullopt;
        return std::string_view(texts_).substr(contextAt_, referenceAt_ - contextAt_);
    }
    std::string_view reference() const { return std::string_view(texts_).substr(referenceAt_); }

    // The row of an entry that is not header-like: its msgid, its first translation form that is not empty,
    // its context, its first reference, and the counts of its issues by severity.
    static EntryRowData forEntry(const VelaCore::POEntry &entry, VelaCore::EntryStatus status,
                                 const std::vector<VelaCore::ValidationIssue> &issues);
    // The header entry's row: the summary as its translation, the folder of the document's file as its
    // reference, and the counts of the header's issues.
    static EntryRowData forHeader(const VelaCore::POEntry &header, std::string_view summary,
                                  std::string_view folder,
                                  const std::vector<VelaCore::ValidationIssue> &headerIssues);

    // All ten values: a row that shows anything else counts as changed.
    friend bool operator==(const EntryRowData &, const EntryRowData &) = default;

private:
    std::string texts_; // source, translation, context, reference
    std::size_t translationAt_ = 0, contextAt_ = 0, referenceAt_ = 0;
    bool hasContext_ = false;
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
