#include "cli/CLI.h"

#include "core/checks/POMerger.h"
#include "core/extraction/SourceExtractor.h"
#include "core/extraction/SourceSettings.h"
#include "core/io/RegularFile.h"
#include "core/io/SafeFileWriter.h"
#include "core/po/POWriter.h"
#include "core/text/Error.h"
#include "core/text/LocaleText.h"
#include "core/text/Localization.h"

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <initializer_list>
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

    // The count line, then the first warnings; with none, an empty line.
    std::vector<std::string> report{tr("Прочитано файлів: %lld, повідомлень: %lld, пропущено: %lld",
                                       static_cast<std::int64_t>(result.files.size()),
                                       static_cast<std::int64_t>(templ.entries.size() - 1),
                                       static_cast<std::int64_t>(result.warnings.size()))};
    constexpr std::size_t shownWarnings = 100;
    const std::size_t shown = std::min(result.warnings.size(), shownWarnings);
    report.insert(report.end(), result.warnings.begin(),
                  result.warnings.begin() + static_cast<std::ptrdiff_t>(shown));
    if (shown == 0)
        report.emplace_back();
    printErrorLines(report);
    return 0;
}

namespace {

void printMergeSummary(const MergeSummary &summary) {
    printError(tr("Додано: %lld, оновлено: %lld, відновлено: %lld, застарілих: %lld, без змін: %lld",
                  summary.added, summary.updated, summary.revived, summary.obsoleted, summary.unchanged));
}

std::size_t readSome(int fd, char *buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, capacity);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throw Error(systemErrorText(errno));
    }
}

// Thrown out of a streamed merge that has to give way to the whole-catalog merge.
struct WholeMergeNeeded {};

// An input of the merge and its stamp as it was read.
struct ReadInput {
    const std::string &path;
    SafeFileWriter::Stamp stamp;
};

// How the output replaces its file. When it is one of the inputs, only while that is still as it was read:
// another program's write since is never replaced.
SafeFileWriter::Options replacementOf(const CLIPath &output, std::initializer_list<ReadInput> inputs) {
    SafeFileWriter::Options options;
    for (const ReadInput &input : inputs)
        if (!options.expectedTarget &&
            SafeFileWriter::isSameFile(output.location, CLIPath(input.path).location))
            options.expectedTarget = SafeFileWriter::Options::ExpectedTarget{input.stamp};
    return options;
}

// The merge into a file with a large template read and merged piece by piece (neither the parsed template
// nor the merged catalog is held whole), for a clean UTF-8 template. Returns the exit status, or nothing when
// the whole-catalog merge has to do the work; nothing has been shown or written then, and `translation`
// holds the translation if it was read, without loss.
std::optional<int> mergeStreamed(const std::string &templatePath, const std::string &translationPath,
                                 const CLIPath &output, std::optional<POCatalog> &translation,
                                 SafeFileWriter::Stamp &translationStamp) {
    const FileDescriptor templ(openToLookAt(CLIPath(templatePath).location));
    struct stat templateStatus {};
    if (!readsInPieces(templ.get()) || ::fstat(templ.get(), &templateStatus) != 0)
        return std::nullopt;

    // The whole-catalog merge reports what went wrong, in its order (the template's errors first).
    std::string failure;
    translation = tryLoadCatalog(translationPath, true, POParser::Notes::keep, &failure, &translationStamp);
    if (!translation || translation->hasLossyParse())
        return std::nullopt;
    const SafeFileWriter::Options replacement =
        replacementOf(output, {{translationPath, translationStamp},
                               {templatePath, SafeFileWriter::Stamp::of(templateStatus)}});

    // Each piece's blocks are freed before the next piece asks for the same sizes again: taken from the heap
    // instead of mapped afresh each time, their pages are not cleared again and again. From here on new
    // memory is mostly such blocks, used over and over: in small pages, the threads' partly used heaps hold
    // about 10 MiB less than in huge pages, for few more page faults.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    std::optional<POMerger::StreamedResult> merged;
    bool produced = false;
    std::optional<std::string> writeFailure;
    try {
        SafeFileWriter::write(
            [&](SafeFileWriter::Output &out) {
                merged = POMerger::mergeStreamed(
                    [&](char *buffer, std::size_t capacity) {
                        return readSome(templ.get(), buffer, capacity);
                    },
                    *translation, writerOptions, [&](std::string_view text) { out.append(text); });
                // A lossy read is never written to a file: the whole-catalog merge refuses it.
                if (!merged || std::any_of(merged->templateWarnings.begin(), merged->templateWarnings.end(),
                                           [](const ParseWarning &w) { return w.isLossy; }))
                    throw WholeMergeNeeded();
                produced = true;
            },
            output.location, replacement);
    } catch (const Error &error) {
        if (!produced)
            return std::nullopt;
        writeFailure = output.argument + ": " + error.description();
    } catch (...) {
        if (!produced)
            return std::nullopt;
        throw;
    }
    reportWarnings(merged->templateWarnings, templatePath);
    reportWarnings(*translation, translationPath);
    if (writeFailure)
        cliError(*writeFailure);
    keepUntilExit(std::move(*translation));
    printMergeSummary(merged->summary);
    return 0;
}

} // namespace

int commandMerge(const std::vector<std::string> &operands) {
    if (operands.size() != 2 && operands.size() != 3)
        cliError(tr("Використання: Quillmarch --merge TEMPLATE.pot FILE.po [OUT.po]"));
    const std::string &templatePath = operands[0];
    const std::string &translationPath = operands[1];
    std::optional<CLIPath> output;
    if (operands.size() == 3)
        output.emplace(operands[2]);

    // Read whole when the merge is not streamed; standard output cannot take back what a failed streamed
    // merge would already have written.
    std::optional<POCatalog> translation;
    SafeFileWriter::Stamp translationStamp;
    SafeFileWriter::Stamp templateStamp;
    if (output) {
        if (auto status =
                mergeStreamed(templatePath, translationPath, *output, translation, translationStamp))
            return *status;
        ::prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0); // whole catalogs are parsed into fresh memory again
    }

    std::vector<std::string> parts; // written piece by piece: joining them would hold the text twice
    MergeSummary summary;
    {
        // Both inputs end with this scope, before the output is written; the merged catalog is left for the
        // exit to reclaim.
        auto templ = tryLoadCatalog(templatePath, true, POParser::Notes::keep, nullptr, &templateStamp);
        if (!templ)
            return 1;
        if (!translation)
            translation =
                tryLoadCatalog(translationPath, true, POParser::Notes::keep, nullptr, &translationStamp);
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
            SafeFileWriter::write(
                pieces, output->location,
                replacementOf(*output, {{translationPath, translationStamp}, {templatePath, templateStamp}}));
        } catch (const Error &error) {
            cliError(output->argument + ": " + error.description());
        }
    } else {
        writeToStandardOutput(pieces);
    }
    printMergeSummary(summary);
    return 0;
}

} // namespace VelaCLI
