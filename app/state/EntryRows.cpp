/*
 * Turns catalog entries and their check results into self-contained list rows, and gives each list
 * filter its raw text, its title and its test on a row. forEntry and forHeader pick what a row
 * shows and pass views of it to the constructor, which copies the texts. The filter test then
 * reads just the status and the counts stored in the row, so filtering needs neither the catalog
 * nor the issues.
 */
#include "app/state/EntryRows.h"

#include "core/text/Localization.h"

#include <algorithm>
#include <functional>

namespace VelaUI {

using VelaCore::EntryStatus;
using VelaCore::tr;
using VelaCore::ValidationIssue;
using Severity = ValidationIssue::Severity;

std::string_view rawValue(EntryFilter filter) {
    switch (filter) {
    case EntryFilter::all:
        return "all";
    case EntryFilter::untranslated:
        return "untranslated";
    case EntryFilter::fuzzy:
        return "fuzzy";
    case EntryFilter::translated:
        return "translated";
    case EntryFilter::problems:
        return "problems";
    case EntryFilter::obsolete:
        return "obsolete";
    }
    return {};
}

std::optional<EntryFilter> entryFilterFromRaw(std::string_view text) {
    // Comparing with rawValue keeps both directions in step, but a filter left out of
    // allEntryFilters would never be found here. An unknown or empty text gives nullopt.
    for (EntryFilter filter : allEntryFilters)
        if (rawValue(filter) == text)
            return filter;
    return std::nullopt;
}

std::string title(EntryFilter filter) {
    switch (filter) {
    case EntryFilter::all:
        return tr("Усі");
    case EntryFilter::untranslated:
        return tr("Неперекладені");
    case EntryFilter::fuzzy:
        return tr("Нечіткі");
    case EntryFilter::translated:
        return tr("Перекладені");
    case EntryFilter::problems:
        return tr("Проблеми");
    case EntryFilter::obsolete:
        return tr("Застарілі");
    }
    return {};
}

bool passes(EntryFilter filter, const EntryRowData &row) {
    switch (filter) {
    case EntryFilter::all:
        return row.status != EntryStatus::obsolete;
    case EntryFilter::untranslated:
        return row.status == EntryStatus::untranslated;
    case EntryFilter::fuzzy:
        return row.status == EntryStatus::fuzzy;
    case EntryFilter::translated:
        return row.status == EntryStatus::translated;
    case EntryFilter::problems:
        // Independent of the status: a fuzzy row with one warning is listed under both fuzzy and
        // problems.
        return row.errorCount > 0 || row.warningCount > 0;
    case EntryFilter::obsolete:
        return row.status == EntryStatus::obsolete;
    }
    return false;
}

namespace {
std::int64_t countOf(const std::vector<ValidationIssue> &issues, Severity severity) {
    return std::count_if(issues.begin(), issues.end(),
                         [severity](const ValidationIssue &issue) { return issue.severity == severity; });
}
} // namespace

EntryRowData::EntryRowData(VelaCore::Uuid id, bool isHeader, EntryStatus status, std::string_view source,
                           std::string_view translation, std::optional<std::string_view> context,
                           std::string_view reference, bool plural, std::int64_t errorCount,
                           std::int64_t warningCount)
    : id(id), isHeader(isHeader), status(status), plural(plural), errorCount(errorCount),
      warningCount(warningCount), hasContext_(context.has_value()) {
    // Each offset is the buffer's size just before its text is appended, so the order here must
    // match the one the accessors cut by. A source of 4 bytes, a translation of 6, no context and
    // a reference of 8 give the offsets 4, 10 and 10 in a buffer of 18.
    texts_.reserve(source.size() + translation.size() + (context ? context->size() : 0) + reference.size());
    texts_.append(source);
    translationAt_ = texts_.size();
    texts_.append(translation);
    contextAt_ = texts_.size();
    // An empty context and a missing one leave the same offsets; only hasContext_ tells them
    // apart.
    if (context)
        texts_.append(*context);
    referenceAt_ = texts_.size();
    texts_.append(reference);
}

EntryRowData EntryRowData::forEntry(const VelaCore::POEntry &entry, EntryStatus status,
                                    const std::vector<ValidationIssue> &issues) {
    std::string_view translation;
    // A plural entry with the forms "" and "files" shows "files"; when all forms are empty the
    // translation stays an empty view.
    for (const auto &form : entry.translations)
        if (!form.empty()) {
            translation = form;
            break;
        }
    std::optional<std::string_view> context;
    if (entry.context)
        context = *entry.context;
    return EntryRowData(
        entry.id, false, status, entry.msgid, translation, context,
        entry.references.empty() ? std::string_view() : std::string_view(entry.references.front()),
        entry.msgidPlural.has_value(), countOf(issues, Severity::error), countOf(issues, Severity::warning));
}

EntryRowData EntryRowData::forHeader(const VelaCore::POEntry &header, std::string_view summary,
                                     std::string_view folder,
                                     const std::vector<ValidationIssue> &headerIssues) {
    // The status is fixed, so the header's problems show through the two counts alone. The title
    // from tr() needs to last only through this call, because the constructor copies it.
    return EntryRowData(header.id, true, EntryStatus::translated, tr("Заголовок файлу"), summary,
                        std::nullopt, folder, false, countOf(headerIssues, Severity::error),
                        countOf(headerIssues, Severity::warning));
}

} // namespace VelaUI

// Equal rows hash alike, as equality compares these same values. Each text is mixed on its own, so
// "ab" before "c" and "a" before "bc" feed in different values although the joined buffer is the
// same.
std::size_t std::hash<VelaUI::EntryRowData>::operator()(const VelaUI::EntryRowData &row) const noexcept {
    std::size_t seed = std::hash<VelaCore::Uuid>()(row.id);
    auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
    };
    mix(row.isHeader);
    mix(std::hash<std::string_view>()(VelaCore::rawValue(row.status)));
    mix(std::hash<std::string_view>()(row.source()));
    mix(std::hash<std::string_view>()(row.translation()));
    mix(row.context() ? std::hash<std::string_view>()(*row.context()) : 0x5bd1e995);
    mix(std::hash<std::string_view>()(row.reference()));
    mix(row.plural);
    mix(std::hash<std::int64_t>()(row.errorCount));
    mix(std::hash<std::int64_t>()(row.warningCount));
    return seed;
}
