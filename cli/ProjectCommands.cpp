#include "cli/CLI.h"

#include "core/checks/POMerger.h"
#include "core/extraction/SourceExtractor.h"
#include "core/extraction/SourceSettings.h"
#include "core/io/SafeFileWriter.h"
#include "core/po/POWriter.h"
#include "core/text/Error.h"
#include "core/text/LocaleText.h"
#include "core/text/Localization.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace VelaCLI {

using namespace VelaCore;

namespace {

const POWriter::Options writerOptions{std::nullopt, 79};

void writeToStandardOutput(std::span<const std::string_view> pieces) {
    for (std::string_view piece : pieces)
        std::fwrite(piece.data(), 1, piece.size(), stdout);
    std::fflush(stdout);
}

void writeToStandardOutput(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    writeToStandardOutput(std::span(&text, 1));
}

} // namespace

int commandExtract(const std::vector<std::string> &operands) {
    if (operands.size() != 1)
        cliError(tr("Використання: Quillmarch --extract FILE.po; результат POT — у stdout."));
    CLIPath file(operands[0]);
    POHeader header;
    {
        auto catalog = tryLoadCatalog(file.argument, false);
        if (!catalog)
            return 1;
        header = catalog->header();
    }

    SourceExtractionResult result;
    try {
        result = SourceExtractor::extract(SourceSettings(header), std::filesystem::absolute(file.location));
    } catch (const std::exception &error) {
        cliError(descriptionOf(error));
    }

    header.setValue(LocaleText::formatDate(std::chrono::system_clock::now(), "yyyy-MM-dd HH:mmZ"),
                    "POT-Creation-Date");
    header.setValue("YEAR-MO-DA HO:MI+ZONE", "PO-Revision-Date");
    header.setValue("", "Language");
    header.setValue("", "Last-Translator");
    header.setValue("", "Language-Team");
    header.removeValue("Plural-Forms");
    header.setCharsetUTF8();

    // The header goes in front of the extracted entries in place: the extractor leaves room for it, so
    // the entries are neither copied nor held twice. The text is written in the writer's pieces.
    POCatalog templ;
    POEntry headerEntry;
    headerEntry.translations = {header.text()};
    result.entries.insert(result.entries.begin(), std::move(headerEntry));
    templ.entries = std::move(result.entries);
    for (const auto &part : POWriter::serializeParts(templ, writerOptions))
        writeToStandardOutput(std::span(reinterpret_cast<const std::uint8_t *>(part.data()), part.size()));

    std::string counts = tr("Прочитано файлів: %lld, повідомлень: %lld, пропущено: %lld",
                            static_cast<std::int64_t>(result.files.size()),
                            static_cast<std::int64_t>(templ.entries.size() - 1),
                            static_cast<std::int64_t>(result.warnings.size()));
    counts += '\n';
    constexpr std::size_t shownWarnings = 100;
    for (std::size_t i = 0; i < result.warnings.size() && i < shownWarnings; ++i) {
        if (i > 0)
            counts += '\n';
        counts += result.warnings[i];
    }
    printError(counts);
    return 0;
}

int commandMerge(const std::vector<std::string> &operands) {
    if (operands.size() != 2 && operands.size() != 3)
        cliError(tr("Використання: Quillmarch --merge TEMPLATE.pot FILE.po [OUT.po]"));
    const std::string &templatePath = operands[0];
    const std::string &translationPath = operands[1];
    std::optional<CLIPath> output;
    if (operands.size() == 3)
        output.emplace(operands[2]);

    std::vector<std::string> parts; // written piece by piece: joining them would hold the text twice
    MergeSummary summary;
    {
        // Both inputs end with this scope, before the output is written; the merged catalog is left for the
        // exit to reclaim.
        auto templ = tryLoadCatalog(templatePath, true);
        if (!templ)
            return 1;
        auto translation = tryLoadCatalog(translationPath, true);
        if (!translation)
            return 1;
        // The merged catalog carries whatever was lost in reading, so the warnings are shown, and a lossy
        // read is never written to a file (which may be the translation itself).
        reportWarnings(*templ, templatePath);
        reportWarnings(*translation, translationPath);
        if (output) {
            bool refused = false;
            for (const auto &[catalog, path] :
                 {std::pair{&*templ, &templatePath}, {&*translation, &translationPath}}) {
                if (catalog->hasLossyParse()) {
                    printError(
                        tr("%@: файл прочитано з втратами (див. попередження вище), тому результат злиття "
                           "не записано. Перевірте файл або запустіть --merge без OUT, щоб вивести результат "
                           "у stdout.",
                           *path));
                    refused = true;
                }
            }
            if (refused)
                return 1;
        }
        POMerger::Result merged =
            POMerger::merge(std::move(*templ), std::move(*translation), std::chrono::system_clock::now());
        templ.reset();
        translation.reset();
        summary = merged.summary;
        parts = POWriter::serializeParts(merged.catalog, writerOptions);
        keepUntilExit(std::move(merged.catalog));
    }
    const std::vector<std::string_view> pieces(parts.begin(), parts.end());

    if (output) {
        try {
            SafeFileWriter::write(pieces, output->location);
        } catch (const Error &error) {
            cliError(output->argument + ": " + error.description());
        }
    } else {
        writeToStandardOutput(pieces);
    }
    printError(tr("Додано: %lld, оновлено: %lld, відновлено: %lld, застарілих: %lld, без змін: %lld",
                  summary.added, summary.updated, summary.revived, summary.obsoleted, summary.unchanged));
    return 0;
}

} // namespace VelaCLI
