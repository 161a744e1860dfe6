#include "cli/CLI.h"

#include "core/checks/POValidator.h"
#include "core/text/Localization.h"
#include "core/text/Unicode.h"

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
    out.reserve(msgid.size());
    for (char c : msgid) {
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

} // namespace

int commandStats(const std::vector<std::string> &operands) {
    requireFiles(operands);
    bool failed = false;
    for (const auto &operand : operands) {
        auto catalog = tryLoadCatalog(operand, true, POParser::Notes::drop);
        if (!catalog) {
            failed = true;
            continue;
        }
        reportWarnings(*catalog, operand);
        const auto issues = POValidator::entryIssues(*catalog, isTemplateArgument(operand));
        // What catalog->stats() counts, from the list of entries with issues instead of a lookup per entry.
        CatalogStats s = catalog->baseStats();
        s.errors = POValidator::errorCount(issues);
        printLine(tr("%@: усього: %lld, перекладено: %lld (%lld%%), fuzzy: %lld, неперекладено: %lld, "
                     "застарілих: %lld, помилок: %lld",
                     operand, s.total, s.translated, s.percent(), s.fuzzy, s.untranslated, s.obsolete,
                     s.errors));
        keepUntilExit(std::move(*catalog));
    }
    return failed ? 1 : 0;
}

int commandLint(const std::vector<std::string> &operands) {
    requireFiles(operands);
    bool failed = false;
    for (const auto &operand : operands) {
        auto catalog = tryLoadCatalog(operand, true, POParser::Notes::drop);
        if (!catalog) {
            failed = true;
            continue;
        }
        bool isTemplate = isTemplateArgument(operand);
        const auto issues = POValidator::entryIssues(*catalog, isTemplate);
        auto headerIssues = POValidator::headerIssues(*catalog, isTemplate);
        std::int64_t remarks = 0;
        for (const auto &found : issues) {
            const POEntry &entry = catalog->entries[found.index];
            for (const auto &issue : found.issues) {
                bool isError = issue.severity == ValidationIssue::Severity::error;
                printLine(operand + ":" + (isError ? "error" : "warning") + ": " + shownMsgid(entry.msgid) +
                          " \xE2\x80\x94 " + issue.message);
                ++remarks;
                failed = failed || isError;
            }
        }
        for (const auto &issue : headerIssues) {
            printLine(tr("%@:%@: заголовок — %@", operand, severityLabel(issue.severity), issue.message));
            ++remarks;
            failed = failed || issue.severity == ValidationIssue::Severity::error;
        }
        for (const auto &warning : catalog->warnings) {
            printLine(tr("%@:warning: рядок %lld — %@", operand, warning.line, warning.message));
            ++remarks;
        }
        printLine(tr("%@: зауважень: %lld", operand, remarks));
        keepUntilExit(std::move(*catalog));
    }
    return failed ? 1 : 0;
}

} // namespace VelaCLI
