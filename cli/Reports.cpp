#include "cli/CLI.h"

#include "core/checks/POValidator.h"
#include "core/text/Localization.h"
#include "core/text/Unicode.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace VelaCLI {

using namespace VelaCore;

namespace {

bool isTemplateArgument(std::string_view argument) {
    return Unicode::lowercased(argument).ends_with(".pot");
}

const char *severityLabel(ValidationIssue::Severity severity) {
    switch (severity) {
    case ValidationIssue::Severity::info:
        return "info";
    case ValidationIssue::Severity::warning:
        return "warning";
    case ValidationIssue::Severity::error:
        return "error";
    }
    return "error";
}

std::string shownMsgid(const std::string &msgid) {
    if (msgid.empty())
        return "\xE2\x80\x94";
    std::string out;
    for (char c : Unicode::excerpt(msgid)) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The checks of a large PO file read in chunks; absent when the whole catalog is to be read instead: a small
// or compiled file, one the chunks cannot serve, or one that cannot be read (the whole read says why).
std::optional<POValidator::CheckedCatalog> checkedInPieces(const std::string &operand, bool isTemplate) {
    std::optional<POValidator::CheckedCatalog> checked;
    const bool done =
        readInPieces(CLIPath(operand), [&](std::string_view text, const POParser::ReleaseInput &release) {
            checked = POValidator::checkInPieces(text, isTemplate, release);
            return checked.has_value();
        });
    return done ? std::move(checked) : std::nullopt;
}

// What the checks of the file give; absent, once the reason is shown, when it cannot be read.
std::optional<POValidator::CheckedCatalog> checkedFile(const std::string &operand, bool isTemplate) {
    if (auto checked = checkedInPieces(operand, isTemplate))
        return checked;
    auto catalog = tryLoadCatalog(operand, true, POParser::Notes::drop);
    if (!catalog)
        return std::nullopt;
    auto checked = POValidator::check(*catalog, isTemplate);
    keepUntilExit(std::move(*catalog));
    return checked;
}

// Reports each file's checks in turn with `report`, which answers whether the file fails; a file that cannot
// be read fails and the next one goes on. Exit status 1 when any failed.
int reportEach(const std::vector<std::string> &operands,
               const std::function<bool(const std::string &, const POValidator::CheckedCatalog &)> &report) {
    requireFiles(operands);
    bool failed = false;
    for (const auto &operand : operands) {
        const auto checked = checkedFile(operand, isTemplateArgument(operand));
        if (!checked || report(operand, *checked))
            failed = true;
    }
    return failed ? 1 : 0;
}

} // namespace

int commandStats(const std::vector<std::string> &operands) {
    return reportEach(operands, [](const std::string &operand, const POValidator::CheckedCatalog &checked) {
        reportWarnings(checked.warnings, operand);
        const CatalogStats &s = checked.stats;
        printLine(tr("%@: усього: %lld, перекладено: %lld (%lld%%), fuzzy: %lld, неперекладено: %lld, "
                     "застарілих: %lld, помилок: %lld",
                     operand, s.total, s.translated, s.percent(), s.fuzzy, s.untranslated, s.obsolete,
                     s.errors));
        return false; // the errors the statistics count never fail the command
    });
}

int commandLint(const std::vector<std::string> &operands) {
    return reportEach(operands, [](const std::string &operand, const POValidator::CheckedCatalog &checked) {
        bool failed = false;
        std::int64_t remarks = 0;
        for (const auto &found : checked.findings) {
            for (const auto &issue : found.issues) {
                bool isError = issue.severity == ValidationIssue::Severity::error;
                printLine(operand + ":" + (isError ? "error" : "warning") + ": " + shownMsgid(found.msgid) +
                          " \xE2\x80\x94 " + issue.message);
                ++remarks;
                failed = failed || isError;
            }
        }
        for (const auto &issue : checked.headerIssues) {
            printLine(tr("%@:%@: заголовок — %@", operand, severityLabel(issue.severity), issue.message));
            ++remarks;
            failed = failed || issue.severity == ValidationIssue::Severity::error;
        }
        for (const auto &warning : checked.warnings) {
            printLine(tr("%@:warning: рядок %lld — %@", operand, warning.line, warning.message));
            ++remarks;
        }
        printLine(tr("%@: зауважень: %lld", operand, remarks));
        return failed;
    });
}

} // namespace VelaCLI
