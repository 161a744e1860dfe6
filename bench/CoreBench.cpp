// Micro-benchmarks of the catalog library on the benchmark corpus (bench/make_corpus.py): reading,
// checking and compiling the large catalog, and lexing the generated source tree.
// The corpus folder is $QUILLMARCH_CORPUS, else bench/corpus of the source tree.

#include "bench/BenchCorpus.h"
#include "core/checks/POValidator.h"
#include "core/extraction/SourceLexer.h"
#include "core/mo/MOCompiler.h"
#include "core/mo/MOReader.h"
#include "core/po/POParser.h"
#include "core/po/POWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace VelaCore;

namespace {

using BenchCorpus::catalogBytes;
using BenchCorpus::readWhole;

// Parsed on the first call and kept for the rest of the process, so the writing, checking and
// compiling benchmarks share one catalog and must leave it unchanged. Call it only after
// BenchCorpus::available() returned true: without a corpus it would parse empty bytes and keep
// that result.
const POCatalog &parsedCatalog() {
    static const POCatalog catalog = POParser::parse(catalogBytes());
    return catalog;
}

void BM_ParseCatalog(benchmark::State &state) {
    if (!BenchCorpus::available(state))
        return;
    for (auto _ : state) {
        // Parsed afresh here instead of taken from parsedCatalog(), which would do the work only
        // once. The catalog is local to the loop body, so destroying it is timed too.
        POCatalog catalog = POParser::parse(catalogBytes());
        // Keeps the compiler from dropping work whose result is never read.
        benchmark::DoNotOptimize(catalog);
    }
    // The library expects the total over all passes, not the size of one: 10 passes over 2,000
    // bytes report 20,000.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * catalogBytes().size()));
}
BENCHMARK(BM_ParseCatalog)->Unit(benchmark::kMillisecond);

// Canonical PO text, without wrapping and wrapped at 79 columns (as the command-line rewrite does).
void BM_WriteCatalog(benchmark::State &state) {
    if (!BenchCorpus::available(state))
        return;
    const POCatalog &catalog = parsedCatalog();
    POWriter::Options options;
    // Argument 0 leaves wrapWidth at its default; 79 sets it.
    if (state.range(0) > 0)
        options.wrapWidth = state.range(0);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = POWriter::serialize(catalog, options);
        // The catalog and options are the same in every pass, so the last size stands for all of
        // them. The rate therefore counts text written, not the size of the catalog file.
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteCatalog)->Arg(0)->Arg(79)->Unit(benchmark::kMillisecond);

// The pieces the command-line rewrite writes out without joining them.
void BM_WriteCatalogParts(benchmark::State &state) {
    if (!BenchCorpus::available(state))
        return;
    const POCatalog &catalog = parsedCatalog();
    POWriter::Options options;
    options.wrapWidth = 79;
    for (auto _ : state) {
        auto parts = POWriter::serializeParts(catalog, options);
        benchmark::DoNotOptimize(parts);
    }
}
// Measured by wall clock, since the default, the main thread's CPU time, would leave out work done
// on other threads.
BENCHMARK(BM_WriteCatalogParts)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ValidateCatalog(benchmark::State &state) {
    if (!BenchCorpus::available(state))
        return;
    const POCatalog &catalog = parsedCatalog();
    for (auto _ : state) {
        auto issues = POValidator::catalogIssues(catalog, false);
        benchmark::DoNotOptimize(issues);
    }
    // An item is one catalog entry, so the rate reads as entries per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * catalog.entries.size()));
}
BENCHMARK(BM_ValidateCatalog)->Unit(benchmark::kMillisecond);

void BM_StatsWithIssues(benchmark::State &state) {
    if (!BenchCorpus::available(state))
        return;
    const POCatalog &catalog = parsedCatalog();
    // Found once before the loop, so that only the counting is timed, not the validation it
    // depends on.
    const auto issues = POValidator::catalogIssues(catalog, false);
    for (auto _ : state) {
        auto stats = catalog.stats(issues);
        benchmark::DoNotOptimize(stats);
    }
}
BENCHMARK(BM_StatsWithIssues)->Unit(benchmark::kMillisecond);

void BM_CompileMO(benchmark::State &state) {
    if (!BenchCorpus::available(state))
        return;
    const POCatalog &catalog = parsedCatalog();
    for (auto _ : state) {
        auto result = MOCompiler::compile(catalog);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * catalog.entries.size()));
}
BENCHMARK(BM_CompileMO)->Unit(benchmark::kMillisecond);

void BM_ReadMO(benchmark::State &state) {
    if (!BenchCorpus::available(state))
        return;
    // Compiled before the loop to keep the compiler out of the reader's time. The rate below is
    // measured against this binary image, not the PO text.
    const auto image = MOCompiler::compile(parsedCatalog()).data;
    for (auto _ : state) {
        POCatalog catalog = MOReader::parse(image, std::nullopt);
        benchmark::DoNotOptimize(catalog);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_ReadMO)->Unit(benchmark::kMillisecond);

// The generated source tree, by language.
const std::vector<std::pair<std::string, SourceLanguage>> &sources() {
    // The files are read into memory once, so disk access stays out of the lexing time and
    // repeated runs of the benchmark reuse the same texts.
    static const auto files = [] {
        std::vector<std::pair<std::string, SourceLanguage>> out;
        const auto src = BenchCorpus::folder() / "src";
        // The directory iterator throws on a missing folder; an empty list lets the benchmark skip
        // instead.
        if (!std::filesystem::is_directory(src))
            return out;
        for (const auto &item : std::filesystem::recursive_directory_iterator(src)) {
            if (!item.is_regular_file())
                continue;
            const auto ext = item.path().extension();
            // Any other extension, or none, is lexed as C. The comparison is case-sensitive, so
            // "a.PHP" also counts as C.
            const SourceLanguage language = ext == ".php"  ? SourceLanguage::php
                                            : ext == ".js" ? SourceLanguage::javascript
                                            : ext == ".py" ? SourceLanguage::python
                                                           : SourceLanguage::c;
            out.emplace_back(readWhole(item.path()), language);
        }
        return out;
    }();
    return files;
}

void BM_LexSourceTree(benchmark::State &state) {
    // Checks the source tree itself, not catalog.po, because this benchmark needs only the former.
    if (sources().empty()) {
        state.SkipWithError("no corpus: run bench/make_corpus.py first");
        return;
    }
    // Summed once outside the timed loop: files of 1,000 and 500 bytes give 1,500 per pass,
    // multiplied by the passes at the end.
    std::int64_t bytes = 0;
    for (const auto &[text, language] : sources())
        bytes += static_cast<std::int64_t>(text.size());
    for (auto _ : state) {
        for (const auto &[text, language] : sources()) {
            // A new lexer for each file in each pass, so its construction is part of the time. The
            // third argument is true only for JavaScript.
            SourceLexer lexer(text, language, language == SourceLanguage::javascript, 1, false);
            auto tokens = lexer.tokens();
            benchmark::DoNotOptimize(tokens);
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_LexSourceTree)->Unit(benchmark::kMillisecond);

} // namespace
