/*
 * Compiles PO catalogs into MO files beside them, and rewrites PO catalogs in place through the PO
 * writer. Both commands take their files one at a time: a failure prints a message and makes the
 * exit status 1, and the loop goes on with the next file. Compiling first tries to gather messages
 * from the text in pieces and loads a whole catalog only when that yields nothing; rewriting needs
 * the whole catalog with its notes. Parse warnings come out before the file is written, and a
 * catalog is handed to keepUntilExit only after its last use.
 */
#include "cli/CLI.h"

#include "core/io/SafeFileWriter.h"
#include "core/mo/MOCompiler.h"
#include "core/po/POWriter.h"
#include "core/text/Error.h"
#include "core/text/Localization.h"

#include <optional>
#include <string_view>

namespace VelaCLI {

using namespace VelaCore;

namespace {

// A large catalog's messages gathered piece by piece, without the parsed catalog. Nothing when the catalog
// is to be read whole instead; it then reports what went wrong.
std::optional<MOCompiler::PieceCompilation> compiledInPieces(const CLIPath &file) {
    std::optional<MOCompiler::PieceCompilation> compiled;
    const bool done = readInPieces(file, [&](std::string_view text, const POParser::ReleaseInput &release) {
        compiled = MOCompiler::compilePieces(text, release);
        // False makes readInPieces return false too, which sends the caller to the whole read.
        return compiled.has_value();
    });
    // `done` decides, not `compiled`: a file cut short meanwhile can leave a filled result that
    // must be dropped.
    return done ? std::move(compiled) : std::nullopt;
}

} // namespace

int commandCompile(const std::vector<std::string> &operands) {
    requireFiles(operands);
    bool failed = false;
    for (const auto &operand : operands) {
        CLIPath file(operand);
        std::string extension = file.lowercasedExtension();
        if (extension == "pot") {
            printError(tr("%@: .pot — це шаблон, його не компілюють у MO.", file.argument));
            failed = true;
            continue;
        }
        // The output is the operand with its extension replaced by "mo", so for a.mo it would be
        // the input itself.
        if (extension == "mo") {
            printError(tr("%@: це вже скомпільований MO-файл.", file.argument));
            failed = true;
            continue;
        }
        // Past the load below exactly one of these two holds a value, which the choice of writer
        // relies on.
        std::optional<POCatalog> catalog;
        std::optional<MOCompiler::PieceCompilation> pieces = compiledInPieces(file);
        if (pieces) {
            reportWarnings(pieces->warnings(), operand);
        } else {
            catalog = tryLoadCatalog(operand, false, POParser::Notes::drop);
            if (!catalog) {
                failed = true;
                continue;
            }
            reportWarnings(*catalog, operand);
        }
        // Only the last extension changes: app.uk.po gives app.uk.mo, and a name without one gains
        // it.
        std::filesystem::path output = file.location;
        output.replace_extension("mo");
        try {
            // Streamed to the file: the image would add its size to the memory the catalog takes.
            MOCompiler::Result result = pieces ? pieces->write(output, file.location)
                                               : MOCompiler::writeStreamed(*catalog, output, file.location);
            // One included message is taken as the header and not counted: 120 included print as
            // 119, and none stays 0 instead of -1.
            std::int64_t written = result.included > 0 ? result.included - 1 : 0;
            // In MO, U+0000 ends a string and U+0004 parts context from message. Such skips are
            // reported but leave the exit status alone.
            if (result.skippedInvalid > 0)
                printError(
                    tr("%@: пропущено записів із символами U+0000 або U+0004, які неможливо записати в MO: "
                       "%lld",
                       file.argument, result.skippedInvalid));
            printLine(tr("%@ → %@: записів: %lld, fuzzy: %lld, неперекладених: %lld", file.fileName(),
                         output.filename().string(), written, result.skippedFuzzy,
                         result.skippedUntranslated));
        } catch (const Error &error) {
            printError(file.argument + ": " + error.description());
            failed = true;
        }
        if (catalog)
            keepUntilExit(std::move(*catalog));
    }
    return failed ? 1 : 0;
}

int commandRewrite(const std::vector<std::string> &operands, std::size_t optionsEnd) {
    bool force = false;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < operands.size(); ++i) {
        // With "a.po -- --force" optionsEnd is 1, so the second operand is a file of that name.
        // Before that end, --force counts in any position and for all files.
        if (i < optionsEnd && operands[i] == "--force")
            force = true;
        else
            files.push_back(operands[i]);
    }
    // Checked after the options are taken out, since --force alone names no file.
    requireFiles(files);
    bool failed = false;
    for (const auto &operand : files) {
        CLIPath file(operand);
        SafeFileWriter::Stamp read;
        auto catalog = tryLoadCatalog(operand, false, POParser::Notes::keep, nullptr, &read);
        if (!catalog) {
            failed = true;
            continue;
        }
        reportWarnings(*catalog, operand);
        // Writing back a catalog that lost content in the parse would make the loss permanent,
        // hence the explicit --force.
        if (catalog->hasLossyParse() && !force) {
            printError(
                tr("%@: файл прочитано з втратами (див. попередження вище), тому його не перезаписано. "
                   "Перевірте файл або запустіть --rewrite --force, щоб записати його попри втрати.",
                   file.argument));
            failed = true;
            continue;
        }
        try {
            POWriter::Options options;
            options.wrapWidth = 79;
            // Another program's write since the read is never replaced.
            SafeFileWriter::Options replacement;
            replacement.expectedTarget = SafeFileWriter::Options::ExpectedTarget{read};
            // Streamed to the file: the whole text would add its size to the memory the catalog takes.
            SafeFileWriter::write(
                [&](SafeFileWriter::Output &out) {
                    POWriter::serializeInto(*catalog, options,
                                            [&](std::string_view text) { out.append(text); });
                },
                file.location, replacement);
            printLine(tr("%@: перезаписано, записів: %lld", file.fileName(),
                         static_cast<std::int64_t>(catalog->entries.size())));
        } catch (const Error &error) {
            printError(file.argument + ": " + error.description());
            failed = true;
        }
        // Must follow the write and the count above, which both read the catalog; a failed write
        // gets here too.
        keepUntilExit(std::move(*catalog));
    }
    return failed ? 1 : 0;
}

} // namespace VelaCLI
