/*
 * Measures how fast a catalog in memory is written out as PO text. The catalog is built once,
 * before timing starts, and the same object is serialized in each pass. The benchmark argument
 * selects the line wrapping, and the size of the result feeds both the megabyte counter and the
 * throughput.
 */
#include "core/po/POWriter.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace VelaCore;

namespace {

// About 150 bytes of PO text per entry: 240,000 entries make a 36 MB catalog, with references, comments,
// flags, plural forms, non-ASCII translations and a share of messages long enough to wrap.
POCatalog makeCatalog(std::size_t count) {
    POCatalog c;
    c.entries.reserve(count + 1);
    POEntry header;
    header.translations = {"Project-Id-Version: bench\nContent-Type: text/plain; charset=UTF-8\n"
                           "Language: uk\nPlural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : 1);\n"};
    c.entries.push_back(header);
    for (std::size_t n = 0; n < count; ++n) {
        POEntry e;
        e.references = {"src/module" + std::to_string(n % 97) + "/file" + std::to_string(n % 1013) +
                        ".c:" + std::to_string(n % 4000)};
        if (n % 3 == 0)
            e.extractedComments = {"TRANSLATORS: shown in the status bar"};
        e.flags = {"c-format"};
        if (n % 50 == 0)
            e.context = "menu";
        e.msgid = "Message number " + std::to_string(n) + " with %d items";
        std::string t = "Повідомлення " + std::to_string(n) + " з %d елементами";
        if (n % 8 == 0) {
            e.msgid += " that goes on long enough to be wrapped at the usual width of seventy-nine columns";
            t += ", яке триває достатньо довго, щоб його перенесли на ширині сімдесят дев'ять колонок";
        }
        // Taken after the lengthening above, so the plural carries the long text too: number 40
        // divides by 8 and by 20 and gets two long source forms and three long translations.
        if (n % 20 == 0)
            e.msgidPlural = e.msgid + " (plural)";
        e.translations.assign(e.msgidPlural ? 3 : 1, t);
        c.entries.push_back(std::move(e));
    }
    return c;
}

void BM_SerializeLargeCatalog(benchmark::State &state) {
    const POCatalog catalog = makeCatalog(240000);
    POWriter::Options options;
    // An argument of 0 keeps the default width of the options, and 79 sets it explicitly.
    if (state.range(0))
        options.wrapWidth = state.range(0);
    // Keeps the size from the latest pass, which stands for the others because the input does not
    // change.
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = POWriter::serialize(catalog, options);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SerializeLargeCatalog)->Arg(0)->Arg(79)->Unit(benchmark::kMillisecond);

} // namespace
