/*
 * Audits catalogs in bulk: it gathers files from the given paths, parses them one after another,
 * and prints totals with a few examples. Operands are first turned into one sorted list of paths.
 * Each path is then read, counted and, for a .po file, compiled in memory and compared with the
 * .mo beside it. The steps share one set of counters, which the report and the exit status are
 * drawn from. A failure in one catalog is recorded there, and the audit goes on with the next.
 */
#include "cli/CLI.h"

#include "core/io/RegularFile.h"
#include "core/mo/MOCompiler.h"
#include "core/mo/MOReader.h"
#include "core/text/Error.h"
#include "core/text/Localization.h"
#include "core/text/Unicode.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace VelaCLI {

using namespace VelaCore;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t maxErrorRecords = 30;
constexpr std::size_t maxDifferenceExamples = 8;

// A path met during collection, named for I/O and for messages alike by its location.
CLIPath pathAt(const fs::path &location) {
    // Built from an empty argument and then filled in, because the constructor would expand a
    // leading "~", and a path that was already found has to be taken literally.
    CLIPath file{std::string_view()};
    file.argument = location.string();
    file.location = location;
    return file;
}

// Expects the extension in lower case and without its dot, as lowercasedExtension gives it.
bool isCatalogExtension(const std::string &lowercased) {
    return lowercased == "po" || lowercased == "pot" || lowercased == "mo";
}

bool hasGitComponent(const fs::path &location) {
    for (const auto &component : location)
        if (component == ".git")
            return true;
    return false;
}

// Every catalog-named item under `folder`, depth first. Hidden items are skipped and hidden folders not
// entered; links to folders are not followed, so a link cycle cannot make the walk endless. A folder that
// cannot be read adds nothing and the walk goes on with the others.
void collectFolder(const fs::path &folder, std::vector<fs::path> &found) {
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
        fs::path current = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(current, fs::directory_options::skip_permission_denied, ec);
        std::vector<fs::path> subfolders;
        // A failure while listing sets the error code and ends this folder's loop; what was found
        // in it before that is kept.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path &item = it->path();
            std::string name = item.filename().string();
            if (name.empty() || name.front() == '.')
                continue;
            std::error_code typeError;
            // is_directory follows links, so a link to a folder passes the first test and has to
            // be ruled out by the second.
            if (it->is_directory(typeError) && !it->is_symlink(typeError))
                subfolders.push_back(item);
            if (hasGitComponent(item))
                continue;
            if (isCatalogExtension(pathAt(item).lowercasedExtension()))
                found.push_back(item);
        }
        // Entered in reverse so that the stack visits them in listing order.
        for (auto sub = subfolders.rbegin(); sub != subfolders.rend(); ++sub)
            pending.push_back(std::move(*sub));
    }
}

struct AuditCounts {
    std::int64_t parsed = 0;
    std::int64_t withErrors = 0;
    std::int64_t entries = 0;
    std::int64_t withContext = 0;
    std::int64_t plural = 0;
    std::int64_t obsolete = 0;
    std::int64_t fuzzy = 0;
    std::int64_t parserWarnings = 0;
    std::int64_t nonUTF8 = 0;
    std::int64_t moMatches = 0;
    std::int64_t moDifferences = 0;
    std::int64_t compileErrors = 0;
    std::vector<std::pair<std::string, std::string>> errors; // at most maxErrorRecords
    std::vector<std::string> differenceExamples;             // at most maxDifferenceExamples

    // Descriptions past the limit are dropped, but callers raise their counters separately, so the
    // totals stay exact: with 50 failures, 30 are listed and 50 are counted.
    void recordError(std::string path, std::string description) {
        if (errors.size() < maxErrorRecords)
            errors.emplace_back(std::move(path), std::move(description));
    }
};

// The content decides how the file is read, not its extension: MO data in a .po file is parsed as
// MO, and text in a .mo file goes to the PO parser. The check on the file's head comes first, so a
// refused file is not read whole.
POCatalog readCatalog(const CLIPath &file) {
    refuseBinaryMO(file);
    std::vector<std::uint8_t> data = readRegularFile(file.location).bytes;
    if (MOReader::looksLikeMO(data)) {
        POCatalog catalog = MOReader::parse(data, file.stem());
        if (file.lowercasedExtension() != "mo")
            catalog.warnings.push_back({0, tr("Вміст є MO, попри розширення."), false, false});
        return catalog;
    }
    return parsePOFile(data, file);
}

void countCatalog(const POCatalog &catalog, AuditCounts &counts) {
    ++counts.parsed;
    // The header is left out of the entry total alone. The other tallies look at it too, so a
    // fuzzy header adds to the fuzzy count.
    for (const auto &entry : catalog.entries) {
        if (!entry.isHeader())
            ++counts.entries;
        if (entry.context)
            ++counts.withContext;
        if (entry.isPlural())
            ++counts.plural;
        if (entry.isObsolete)
            ++counts.obsolete;
        if (entry.isFuzzy())
            ++counts.fuzzy;
    }
    counts.parserWarnings += static_cast<std::int64_t>(catalog.warnings.size());
    if (catalog.convertedFromLegacyEncoding)
        ++counts.nonUTF8;
}

// Compares what we would compile with the MO file beside a PO file; a missing sibling counts nothing.
void compareWithSiblingMO(const CLIPath &file, const POCatalog &catalog, AuditCounts &counts) {
    std::vector<std::uint8_t> compiled;
    try {
        // Compiling comes before looking for the sibling, so a compile error is reported even when
        // there is no .mo file to compare with.
        compiled = MOCompiler::compile(catalog).data;
    } catch (const MOCompileError &error) {
        ++counts.compileErrors;
        counts.recordError(file.argument, error.description());
        return;
    }
    // The sibling differs in its last extension alone: "app.uk.po" is compared with "app.uk.mo".
    fs::path sibling = file.location.parent_path() / (file.stem() + ".mo");
    std::vector<std::uint8_t> existing;
    try {
        existing = readRegularFile(sibling).bytes;
    } catch (const Error &) {
        return;
    }
    // The comparison is byte for byte, so two files with the same messages but a different layout
    // count as a difference.
    if (existing == compiled) {
        ++counts.moMatches;
    } else {
        ++counts.moDifferences;
        if (counts.differenceExamples.size() < maxDifferenceExamples)
            counts.differenceExamples.push_back(file.argument);
    }
}

// One file from reading to comparison; nothing of it is kept but the counts.
void auditFile(const fs::path &location, AuditCounts &counts) {
    CLIPath file = pathAt(location);
    POCatalog catalog;
    try {
        catalog = readCatalog(file);
    } catch (const Error &error) {
        ++counts.withErrors;
        counts.recordError(file.argument, error.description());
        return;
    } catch (const std::exception &error) {
        ++counts.withErrors;
        counts.recordError(file.argument, error.what());
        return;
    }
    countCatalog(catalog, counts);
    // Templates and compiled files are parsed and counted, but have no comparison made for them.
    if (file.lowercasedExtension() == "po")
        compareWithSiblingMO(file, catalog, counts);
}

} // namespace

int commandAudit(const std::vector<std::string> &operands) {
    if (operands.empty())
        cliError(tr("Вкажіть теку або файли для аудиту."));

    std::vector<fs::path> files;
    for (const auto &operand : operands) {
        CLIPath path(operand);
        std::error_code ec;
        fs::file_status status = fs::status(path.location, ec);
        // cliError ends the process, so one missing operand stops the run before any catalog is
        // audited.
        if (ec || !fs::exists(status))
            cliError(tr("%@: файл або теку не знайдено", path.argument));
        // Files named directly skip the hidden-name and .git checks of the folder walk, and one
        // without a catalog extension is passed over silently.
        if (fs::is_directory(status))
            collectFolder(path.location, files);
        else if (isCatalogExtension(path.lowercasedExtension()))
            files.push_back(path.location);
    }

    // Code-point order of the NFC forms; equal paths keep their collection order.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        keys.emplace_back(Unicode::nfc(files[i].string()), i);
    // Byte order of UTF-8 strings is also code-point order, so plain string comparison suffices.
    // Only the key is compared, which leaves ties to the stable sort; a path given twice is
    // audited twice.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });

    AuditCounts counts;
    for (const auto &key : keys)
        auditFile(files[key.second], counts);

    printLine(tr("Файлів: %lld, розібрано: %lld, з помилками: %lld", static_cast<std::int64_t>(files.size()),
                 counts.parsed, counts.withErrors));
    printLine(tr("Записів: %lld, з контекстом: %lld, множина: %lld, застарілих: %lld, fuzzy: %lld",
                 counts.entries, counts.withContext, counts.plural, counts.obsolete, counts.fuzzy));
    printLine(tr("Попереджень парсера: %lld, не-UTF-8: %lld", counts.parserWarnings, counts.nonUTF8));
    printLine(tr("Порівняння з наявними MO (байти; різниця буває через інший генератор або старішу версію): "
                 "збігів %lld, відмінностей %lld",
                 counts.moMatches, counts.moDifferences));
    if (!counts.differenceExamples.empty()) {
        printLine(tr("Приклади відмінностей MO:"));
        for (const auto &path : counts.differenceExamples)
            printLine("  " + path);
    }
    for (const auto &[path, description] : counts.errors)
        printLine(path + ": " + description);
    printLine(tr("Помилок компіляції: %lld", counts.compileErrors));
    // Differences from existing MO files and parser warnings do not affect the status; only
    // unreadable or uncompilable catalogs make it 1.
    return counts.withErrors > 0 || counts.compileErrors > 0 ? 1 : 0;
}

} // namespace VelaCLI
