#include "core/checks/POMerger.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>

using namespace VelaCore;

namespace {

// A catalog shaped like a large real one: references, comments, a few plural and non-ASCII messages.
POCatalog makeCatalog(std::size_t count, bool translated, std::size_t shift) {
    POCatalog c;
    c.entries.reserve(count + 1);
    POEntry header;
    header.translations = {
        "Language: uk\nPlural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : 1);\n"};
    c.entries.push_back(header);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t n = i + shift;
        POEntry e;
        e.references = {"src/module" + std::to_string(n % 97) + "/file" + std::to_string(n % 1013) +
                        ".c:" + std::to_string(n % 4000)};
        e.extractedComments = {"TRANSLATORS: shown in the status bar"};
        e.flags = {"c-format"};
        if (n % 50 == 0)
            e.context = "menu";
        e.msgid = (n % 10 == 0 ? "Caf\xC3\xA9 message number " : "Message number ") + std::to_string(n) +
                  " with %d items in the list";
        if (n % 20 == 0)
            e.msgidPlural = e.msgid + " (plural)";
        std::string t =
            translated ? "Повідомлення номер " + std::to_string(n) + " з %d елементами у списку" : "";
        e.translations.assign(e.msgidPlural ? 3 : 1, t);
        c.entries.push_back(std::move(e));
    }
    return c;
}

void BM_MergeLargeCatalogs(benchmark::State &state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    // The template drops the first 1% of messages and adds as many new ones.
    const POCatalog translation = makeCatalog(count, true, 0);
    const POCatalog templ = makeCatalog(count, false, count / 100);
    for (auto _ : state) {
        auto result = POMerger::merge(templ, translation, {});
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_MergeLargeCatalogs)->Arg(24000)->Arg(240000)->Unit(benchmark::kMillisecond);

} // namespace

namespace {
// The form the command-line merge uses: the inputs are handed over, so texts move instead of being copied.
// Making the inputs is not timed.
void BM_MergeLargeCatalogsConsuming(benchmark::State &state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        POCatalog translation = makeCatalog(count, true, 0);
        POCatalog templ = makeCatalog(count, false, count / 100);
        state.ResumeTiming();
        auto result = POMerger::merge(std::move(templ), std::move(translation), {});
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_MergeLargeCatalogsConsuming)->Arg(240000)->Unit(benchmark::kMillisecond);
} // namespace

namespace {
// The floor for any merge that returns a new catalog: one copy of the translation.
void BM_CopyLargeCatalog(benchmark::State &state) {
    const POCatalog translation = makeCatalog(static_cast<std::size_t>(state.range(0)), true, 0);
    for (auto _ : state) {
        POCatalog copy = translation;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyLargeCatalog)->Arg(240000)->Unit(benchmark::kMillisecond);
} // namespace
