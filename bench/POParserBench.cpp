/*
 * Measures how fast a PO catalog is parsed from text held in memory. One function builds the text,
 * the parse benchmark reads it over and over and reports bytes per second, and a second benchmark
 * fills similar entries by hand, so the gap between the two times is roughly what reading the text
 * costs. Both run at 24,000 and 240,000 entries.
 */
#include "core/po/POParser.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace VelaCore;

namespace {

// About 150 bytes per entry: 240,000 entries make a 36 MB catalog with comments, flags, plurals and
// continued strings, a third of them in Cyrillic.
std::string makeCatalogText(std::size_t count) {
    std::string text = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                       "\"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : 1);\\n\"\n\n";
    text.reserve(count * 160);
    for (std::size_t i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        text += "#. TRANSLATORS: status bar\n#: src/module" + std::to_string(i % 97) + "/file.c:" + n + "\n";
        if (i % 5 == 0)
            text += "#, fuzzy, c-format\n";
        if (i % 50 == 0)
            text += "msgctxt \"menu\"\n";
        text += "msgid \"Message number " + n + " with %d items\"\n";
        // The plural test comes first, so a number divisible by both 20 and 3 gets plural forms:
        // 60 is fuzzy, has no context and takes three msgstr lines, while 9 falls through to the
        // continued string.
        if (i % 20 == 0) {
            text += "msgid_plural \"Messages " + n + "\"\nmsgstr[0] \"Повідомлення " + n +
                    "\"\nmsgstr[1] \"Повідомлення\"\nmsgstr[2] \"Повідомлень\"\n\n";
        } else if (i % 3 == 0) {
            text += "msgstr \"\"\n\"Повідомлення номер " + n + "\\n\"\n\"з %d елементами\"\n\n";
        } else {
            text += "msgstr \"Message number " + n + " with %d items, translated\"\n\n";
        }
    }
    return text;
}

void BM_ParseLargeCatalog(benchmark::State &state) {
    const std::string text = makeCatalogText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The catalog is destroyed at the end of the pass, so freeing it is timed along with the
        // parse; the text is built before the loop and is not.
        POCatalog catalog = POParser::parse(text);
        benchmark::DoNotOptimize(catalog);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseLargeCatalog)->Arg(24000)->Arg(240000)->Unit(benchmark::kMillisecond);

// The floor for any parse: making the catalog's entries and their strings, with nothing read.
void BM_BuildEntriesOnly(benchmark::State &state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        POCatalog catalog;
        catalog.entries.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            POEntry &e = catalog.entries.emplace_back();
            std::string n = std::to_string(i);
            e.extractedComments = {"TRANSLATORS: status bar"};
            e.references = {"src/module" + std::to_string(i % 97) + "/file.c:" + n};
            e.msgid = "Message number " + n + " with %d items";
            e.translations = {"Message number " + n + " with %d items, translated"};
        }
        benchmark::DoNotOptimize(catalog);
    }
}
BENCHMARK(BM_BuildEntriesOnly)->Arg(24000)->Arg(240000)->Unit(benchmark::kMillisecond);

} // namespace
