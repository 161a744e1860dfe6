// The AI translation sheet on the benchmark catalog: a click on a scope until the sheet has shown it (the
// click, the sheet's posted refresh and its repaint), on the main thread; the same click after the catalog
// changed, which walks the catalog again for the request estimate; and opening the sheet (the session's
// counts, the sheet made, shown and painted). A click must take at most 50 ms. The editor's targets and
// their figures: the README, "Speed of the editor".
//
// Figures on this machine (release build, offscreen, load 25-29 from other builds; wall time, the main
// thread's CPU in parentheses): a scope click 3.0-26 ms (1.8-5.8 ms), no walk of the catalog; a click after
// an edit 13-36 ms (12-24 ms), one walk; opening the sheet 31-273 ms (28-75 ms).

#include "app/facts/SettingsStore.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/ai/AITranslationSession.h"
#include "app/state/platform/PlatformServices.h"
#include "app/state/platform/QtScheduler.h"
#include "app/views/ai/AITranslationSheet.h"
#include "bench/BenchApplication.h"
#include "bench/BenchCorpus.h"
#include "core/po/POParser.h"

#include <QAbstractButton>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace VelaUI;

namespace {

// The session is given its key, so the store is never asked.
class NoKeyStore final : public AIKeyStoring {
public:
    bool hasKey(const std::string &) override { return false; }
    void save(const std::string &, const std::string &) override {}
    void remove(const std::string &) override {}
    std::optional<std::string> key(const std::string &) override { return std::nullopt; }
};

double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Setup {
    QtScheduler scheduler;
    std::shared_ptr<Preferences> preferences =
        std::make_shared<Preferences>(std::make_shared<MemorySettingsStore>());
    NoKeyStore keys;
    std::shared_ptr<PODocument> document;

    Setup() {
        BenchApplication::instance();
        preferences->setAiConsentedProviders({QStringLiteral("openai")});
        document = std::make_shared<PODocument>("/nonexistent/bench/catalog.po",
                                                VelaCore::POParser::parse(BenchCorpus::catalogBytes()),
                                                preferences, scheduler, false, std::vector<std::uint8_t>{});
    }

    struct Shown {
        std::shared_ptr<AITranslationSession> session;
        std::unique_ptr<AITranslationSheet> sheet;
    };
    Shown showSheet() {
        Shown shown;
        shown.session = std::make_shared<AITranslationSession>(document, preferences, keys, "sk-bench");
        shown.sheet = std::make_unique<AITranslationSheet>(shown.session, [] {});
        shown.sheet->show();
        QCoreApplication::processEvents();
        shown.sheet->repaint();
        return shown;
    }
};

Setup *setup(benchmark::State &state) {
    if (!BenchCorpus::available(state))
        return nullptr;
    static Setup shared;
    return &shared;
}

std::vector<QAbstractButton *> scopeRows(AITranslationSheet &sheet) {
    std::vector<QAbstractButton *> rows;
    for (AITranslationScope scope : allAITranslationScopes())
        rows.push_back(sheet.findChild<QAbstractButton *>(QStringLiteral("aiScope-") +
                                                          QString::fromUtf8(rawValue(scope))));
    return rows;
}

// Clicks the scopes in turn, each until the sheet has painted it; `between` runs untimed before each click.
void clickThroughScopes(benchmark::State &state, const std::function<void(Setup &)> &between) {
    Setup *s = setup(state);
    if (!s)
        return;
    Setup::Shown shown = s->showSheet();
    const std::vector<QAbstractButton *> rows = scopeRows(*shown.sheet);
    const std::int64_t walksBefore = shown.session->estimateWalks();
    double cpu = 0;
    std::int64_t clicks = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        if (between) {
            state.PauseTiming();
            between(*s);
            state.ResumeTiming();
        }
        const double started = threadMilliseconds();
        rows[next++ % rows.size()]->click();
        QCoreApplication::processEvents();
        shown.sheet->repaint();
        cpu += threadMilliseconds() - started;
        ++clicks;
    }
    if (shown.session->scope() != allAITranslationScopes()[(next - 1) % rows.size()])
        state.SkipWithError("the click did not reach the session");
    state.counters["cpu_ms"] = cpu / double(clicks);
    state.counters["walks_per_click"] = double(shown.session->estimateWalks() - walksBefore) / double(clicks);
}

void BM_AIScopeClick(benchmark::State &state) {
    clickThroughScopes(state, {});
}
BENCHMARK(BM_AIScopeClick)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each click after one entry's translation changed: the estimate walks the whole catalog again.
void BM_AIScopeClickAfterAnEdit(benchmark::State &state) {
    clickThroughScopes(state, [](Setup &s) {
        const auto &entries = s.document->catalog().entries;
        const VelaCore::POEntry &entry = entries[entries.size() / 2];
        const bool empty = entry.translations.empty() || entry.translations.front().empty();
        s.document->setTranslation(entry.id, 0, empty ? "Переклад" : "");
    });
}
BENCHMARK(BM_AIScopeClickAfterAnEdit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AISheetOpen(benchmark::State &state) {
    Setup *s = setup(state);
    if (!s)
        return;
    double cpu = 0;
    std::int64_t opened = 0;
    for (auto _ : state) {
        const double started = threadMilliseconds();
        Setup::Shown shown = s->showSheet();
        cpu += threadMilliseconds() - started;
        ++opened;
        state.PauseTiming();
        shown.sheet.reset();
        shown.session.reset();
        state.ResumeTiming();
    }
    state.counters["cpu_ms"] = cpu / double(opened);
}
BENCHMARK(BM_AISheetOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
