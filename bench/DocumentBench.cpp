// The document model on the benchmark catalog: opening (checks, statistics, rows), a search keystroke
// (the first, with the texts folded by the worker the opening starts or before it did, then later ones with
// the folded texts kept), a filter change, and the
// refresh after one edited entry; the main thread's part of an autosave. Memory: what an open document
// holds, its catalog included. The editor's targets and their figures: the README, "Speed of the editor".
//
// Figures on this machine (release build, 8 cores shared with other builds, load about 11; the wall
// times are inflated by the load, CPU times of the main thread in parentheses):
//   opening the parsed catalog        0.42-0.45 s (0.35-0.41 s); with the parse (0.5-0.65 s) about 1.1 s
//   first search, texts folded        24 ms; folded by the worker in 0.11-0.12 s; before that worker
//                                     started 0.11-0.14 s (load 5-6)
//   later search keystroke            29 ms (14,054 rows)
//   filter change                     17-18 ms
//   refresh after one edited entry    31-34 ms (49 ms wall, 36 ms CPU at load 17)
//   setTranslation with its typing step  5 us (3 us CPU), typing on one entry
//   entry command with its step       3.8 ms, alternating two far-apart entries (the lookup walks the catalog)
//   autosave, main thread's part      longest turn 5.5-7.9 ms, starting it 0.05 ms, recording the result
//                                     3.3-4.1 ms (load 5-6); the copy is a worker's

#include "app/facts/SettingsStore.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "bench/BenchCorpus.h"
#include "core/po/POParser.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <filesystem>
#include <fstream>

#include <memory>
#include <string>

using namespace VelaUI;

namespace {

// Timers never fire and background work waits until runJobs() runs it inline: each benchmark calls the
// rebuild itself, as the quiet period's end would, and says when a worker would have done its part.
class InlineScheduler final : public Scheduler {
public:
    std::chrono::steady_clock::time_point steadyNow() const override {
        return std::chrono::steady_clock::now();
    }
    std::chrono::system_clock::time_point wallNow() const override {
        return std::chrono::system_clock::now();
    }
    TimerHandle after(std::chrono::milliseconds, QObject *, std::function<void()>) override {
        auto state = std::make_shared<TimerHandle::State>(nullptr);
        state->pending = false;
        return TimerHandle(state);
    }
    void post(QObject *, std::function<void()>) override {}
    void runJobs() {
        auto due = std::move(jobs);
        jobs.clear();
        for (auto &[job, deliver] : due) {
            job();
            deliver();
        }
    }
    void dropJobs() { jobs.clear(); }

protected:
    void runInBackground(TaskPriority, std::function<void()> job, QObject *context,
                         std::function<void()> deliver) override {
        jobs.emplace_back(std::move(job), guardedBy(context, std::move(deliver)));
    }

private:
    std::vector<std::pair<std::function<void()>, std::function<void()>>> jobs;
};

// Timers and background jobs wait until the benchmark runs them, so that the main thread's share of an
// autosave (preparing the copy, then recording the result) is timed apart from the write.
class SteppedScheduler final : public Scheduler {
public:
    std::chrono::steady_clock::time_point steadyNow() const override {
        return std::chrono::steady_clock::now();
    }
    std::chrono::system_clock::time_point wallNow() const override {
        return std::chrono::system_clock::now();
    }
    TimerHandle after(std::chrono::milliseconds, QObject *, std::function<void()> fn) override {
        auto state = std::make_shared<TimerHandle::State>(nullptr);
        timers.push_back({state, std::move(fn)});
        return TimerHandle(state);
    }
    void post(QObject *, std::function<void()> fn) override { posted.push_back(std::move(fn)); }
    // Fires the timers started first, leaving the last `keep`.
    void fireTimers(std::size_t keep = 0) {
        const std::size_t count = timers.size() > keep ? timers.size() - keep : 0;
        std::vector<std::pair<std::shared_ptr<TimerHandle::State>, std::function<void()>>> due(
            std::make_move_iterator(timers.begin()), std::make_move_iterator(timers.begin() + count));
        timers.erase(timers.begin(), timers.begin() + count);
        for (auto &[state, fn] : due)
            if (state->live()) {
                state->pending = false;
                fn();
            }
    }
    std::vector<std::pair<std::shared_ptr<TimerHandle::State>, std::function<void()>>> timers;
    std::vector<std::function<void()>> posted;
    std::vector<std::pair<std::function<void()>, std::function<void()>>> jobs;

protected:
    void runInBackground(TaskPriority, std::function<void()> job, QObject *,
                         std::function<void()> deliver) override {
        jobs.emplace_back(std::move(job), std::move(deliver));
    }
};

class BenchDocument : public PODocument {
public:
    using PODocument::PODocument;
    using PODocument::replaceEntry;
};

struct Setup {
    InlineScheduler scheduler;
    std::shared_ptr<Preferences> preferences =
        std::make_shared<Preferences>(std::make_shared<MemorySettingsStore>());
    VelaCore::POCatalog catalog = VelaCore::POParser::parse(BenchCorpus::catalogBytes());

    // The catalog is moved in, as the workspace does after parsing. Bytes given: the file is not read
    // again, and no MO file lies beside the path.
    std::unique_ptr<BenchDocument> open(VelaCore::POCatalog parsed) {
        return std::make_unique<BenchDocument>("/nonexistent/bench/catalog.po", std::move(parsed),
                                               preferences, scheduler, false, std::vector<std::uint8_t>{});
    }
    std::unique_ptr<BenchDocument> open() { return open(catalog); }
};

Setup *setup(benchmark::State &state) {
    if (!BenchCorpus::available(state))
        return nullptr;
    static Setup shared;
    return &shared;
}

// Chunks in use, those the allocator mapped on their own (large arrays) included.
std::size_t heapInUse() {
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_DocumentOpen(benchmark::State &state) {
    Setup *s = setup(state);
    if (!s)
        return;
    for (auto _ : state) {
        state.PauseTiming();
        VelaCore::POCatalog parsed = s->catalog;
        state.ResumeTiming();
        auto document = s->open(std::move(parsed));
        benchmark::DoNotOptimize(document->rows().data());
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
}

// The first search keystroke once the worker started at the opening has folded every entry's text (counter
// fold_ms: that worker's time, here on this thread), and one typed before that worker began, which folds
// everything itself.
void firstSearch(benchmark::State &state, bool folded) {
    Setup *s = setup(state);
    if (!s)
        return;
    std::chrono::steady_clock::duration fold{};
    for (auto _ : state) {
        state.PauseTiming();
        auto document = s->open();
        const auto started = std::chrono::steady_clock::now();
        if (folded)
            s->scheduler.runJobs();
        fold += std::chrono::steady_clock::now() - started;
        state.ResumeTiming();
        document->setSearchText("file");
        document->rebuildNow(false);
        state.PauseTiming();
        document.reset();
        s->scheduler.dropJobs();
        state.ResumeTiming();
    }
    if (folded)
        state.counters["fold_ms"] =
            std::chrono::duration<double, std::milli>(fold).count() / static_cast<double>(state.iterations());
}

void BM_FirstSearch(benchmark::State &state) {
    firstSearch(state, true);
}

void BM_FirstSearchBeforeTheFold(benchmark::State &state) {
    firstSearch(state, false);
}

void BM_SearchKeystroke(benchmark::State &state) {
    Setup *s = setup(state);
    if (!s)
        return;
    auto document = s->open();
    document->setSearchText("fil");
    document->rebuildNow(false);
    const char *queries[] = {"file", "fil"};
    std::size_t i = 0;
    for (auto _ : state) {
        document->setSearchText(queries[i++ % 2]);
        document->rebuildNow(false);
    }
    state.counters["rows"] = static_cast<double>(document->rows().size());
}

void BM_FilterChange(benchmark::State &state) {
    Setup *s = setup(state);
    if (!s)
        return;
    auto document = s->open();
    const EntryFilter filters[] = {EntryFilter::all, EntryFilter::translated};
    std::size_t i = 0;
    for (auto _ : state)
        document->setFilter(filters[i++ % 2]);
}

void BM_RefreshAfterOneEdit(benchmark::State &state) {
    Setup *s = setup(state);
    if (!s)
        return;
    auto document = s->open();
    const std::size_t index = document->catalog().entries.size() / 2;
    std::size_t i = 0;
    for (auto _ : state) {
        VelaCore::POEntry edited = document->catalog().entries[index];
        edited.translations[0] = "edited " + std::to_string(i++);
        document->replaceEntry(index, std::move(edited));
        document->rebuildNow(true);
    }
}

// One keystroke's edit: setTranslation on an entry in the middle of the catalog, plus the typing step the
// text field registers for it on the document's undo manager. No catalog copy, no rebuild (that waits for
// the quiet period, measured above).
void BM_SetTranslation(benchmark::State &state) {
    Setup *s = setup(state);
    if (!s)
        return;
    auto document = s->open();
    const std::size_t index = document->catalog().entries.size() / 2;
    const VelaCore::Uuid id = document->catalog().entries[index].id;
    const int field = 0; // the text field, as the undo target
    std::size_t i = 0;
    for (auto _ : state) {
        std::string text = "edited " + std::to_string(i++);
        document->setTranslation(id, 0, text);
        document->undoManager().registerUndo(&field, [text] { benchmark::DoNotOptimize(text.size()); });
    }
}

// An entry command with its entry step, alternating between two entries far apart (so the entry is looked
// up anew each time).
void BM_EntryCommand(benchmark::State &state) {
    Setup *s = setup(state);
    if (!s)
        return;
    auto document = s->open();
    const auto &entries = document->catalog().entries;
    const VelaCore::Uuid ids[] = {entries[entries.size() / 4].id, entries[entries.size() * 3 / 4].id};
    std::size_t i = 0;
    for (auto _ : state)
        document->toggleFuzzy(ids[i++ % 2]);
}

// The main thread's part of one autosave, turn by turn of the main loop: the timer that starts it, the
// delivery of the worker's copy (which starts the write), and the recording of the write's result
// (record_ms). The workers' parts run between those turns, untimed.
void BM_AutosaveMainThread(benchmark::State &state) {
    Setup *s = setup(state);
    if (!s)
        return;
    SteppedScheduler stepped;
    const auto folder = std::filesystem::temp_directory_path() / "quillmarch-bench-autosave";
    std::filesystem::create_directories(folder);
    const auto path = folder / "catalog.po";
    const std::string bytes = BenchCorpus::catalogBytes();
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    s->preferences->setCompileOnSave(false);
    auto document = std::make_unique<BenchDocument>(path, s->catalog, s->preferences, stepped, false,
                                                    std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    const std::size_t index = document->catalog().entries.size() / 2;
    const VelaCore::Uuid id = document->catalog().entries[index].id;
    const auto runJobs = [&] {
        auto jobs = std::move(stepped.jobs);
        stepped.jobs.clear();
        for (auto &job : jobs)
            job.first();
        return jobs;
    };
    runJobs(); // the search texts' fold, started at the opening
    std::size_t i = 0;
    std::chrono::steady_clock::duration prepare{}, record{}, longestTurn{};
    const auto timed = [&](const std::function<void()> &turn, std::chrono::steady_clock::duration &into) {
        const auto started = std::chrono::steady_clock::now();
        turn();
        const auto took = std::chrono::steady_clock::now() - started;
        into += took;
        longestTurn = std::max(longestTurn, took);
    };
    for (auto _ : state) {
        state.PauseTiming();
        document->setTranslation(id, 0, "autosaved " + std::to_string(i++));
        stepped.posted.clear();
        stepped.fireTimers(1); // the edit's refresh
        state.ResumeTiming();
        while (!stepped.timers.empty() || !stepped.jobs.empty()) {
            if (!stepped.timers.empty())
                timed([&] { stepped.fireTimers(); }, prepare);
            state.PauseTiming();
            auto jobs = runJobs();
            state.ResumeTiming();
            for (auto &job : jobs)
                timed(job.second, document->isSaving() ? record : prepare);
            state.PauseTiming();
            jobs.clear(); // the catalog's disposal: a worker's job
            state.ResumeTiming();
        }
    }
    if (document->isDirty())
        state.SkipWithError("the autosave did not write");
    const auto ms = [&](std::chrono::steady_clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(i);
    };
    state.counters["prepare_ms"] = ms(prepare);
    state.counters["longest_turn_ms"] = std::chrono::duration<double, std::milli>(longestTurn).count();
    state.counters["record_ms"] = ms(record);
    s->preferences->setCompileOnSave(true);
    document.reset();
    std::filesystem::remove_all(folder);
}

// Heap held by the document, its catalog included, in multiples of the parsed catalog's heap: opened, and
// after the first search has folded every entry's text. Once as the workspace opens a file, keeping the
// file's bytes (the revert's source and the baseline that tells our own writes from other programs'), and
// once without them.
void BM_DocumentMemory(benchmark::State &state) {
    Setup *s = setup(state);
    if (!s)
        return;
    const std::string &bytes = BenchCorpus::catalogBytes();
    for (auto _ : state) {
        const std::size_t base = heapInUse();
        auto catalog = std::make_unique<VelaCore::POCatalog>(s->catalog);
        const double catalogHeap = static_cast<double>(heapInUse() - base);
        catalog.reset();
        state.counters["catalog_MiB"] = catalogHeap / (1 << 20);
        for (const bool withBytes : {true, false}) {
            const std::size_t before = heapInUse();
            std::vector<std::uint8_t> data;
            if (withBytes)
                data.assign(bytes.begin(), bytes.end());
            auto document = std::make_unique<BenchDocument>("/nonexistent/bench/catalog.po", s->catalog,
                                                            s->preferences, s->scheduler, false, std::move(data));
            const std::string suffix = withBytes ? "" : "_without_bytes";
            state.counters["opened_x" + suffix] = static_cast<double>(heapInUse() - before) / catalogHeap;
            document->setSearchText("file");
            document->rebuildNow(false);
            state.counters["searched_x" + suffix] = static_cast<double>(heapInUse() - before) / catalogHeap;
        }
    }
}

} // namespace

BENCHMARK(BM_DocumentOpen)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstSearch)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstSearchBeforeTheFold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FilterChange)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RefreshAfterOneEdit)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SetTranslation)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_EntryCommand)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_AutosaveMainThread)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DocumentMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
