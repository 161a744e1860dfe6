// The entry views on the benchmark catalog: opening it until the list has painted, a search keystroke until
// the list shows the new rows, painting the entry list screen after screen from the top to the bottom, and
// selecting an entry until the editor shows it (its posted update run and the pane painted).
// A screen must paint within a frame (16 ms); an entry must show within 50 ms. The editor's targets and
// their figures: the README, "Speed of the editor".
//
// Figures on this machine (release build, offscreen, load 22-25 from other builds; wall time, CPU in
// parentheses): a 380 by 900 list screen of the 240,001 rows 3.6 ms (2.1 ms), about 13 rows laid out anew
// per screen; selecting an entry anywhere in the catalog until the editor has painted it 5.1-8.3 ms
// (4.1-6.2 ms), most of it the lookup of the entry and the pane's repaint.

#include "app/facts/SettingsStore.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/platform/Notifications.h"
#include "app/views/EntryEditorView.h"
#include "app/views/EntryList.h"
#include "bench/BenchApplication.h"
#include "bench/BenchCorpus.h"
#include "core/po/POParser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

using namespace VelaUI;

namespace {

// Timers never fire (the benchmarks rebuild themselves); posted calls wait for runPosted; background work
// runs on worker threads, as in the application, and its results wait for runPosted too.
class BenchScheduler final : public Scheduler {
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
    void post(QObject *context, std::function<void()> fn) override {
        posted.push_back(guardedBy(context, std::move(fn)));
    }
    void runPosted() {
        {
            std::lock_guard lock(mutex);
            std::move(delivered.begin(), delivered.end(), std::back_inserter(posted));
            delivered.clear();
        }
        while (!posted.empty()) {
            auto fn = std::move(posted.front());
            posted.erase(posted.begin());
            fn();
        }
    }

protected:
    void runInBackground(TaskPriority, std::function<void()> job, QObject *context,
                         std::function<void()> deliver) override {
        QThreadPool::globalInstance()->start(
            [this, job = std::move(job), deliver = guardedBy(context, std::move(deliver))]() mutable {
                job();
                std::lock_guard lock(mutex);
                delivered.push_back(std::move(deliver));
            });
    }

private:
    std::vector<std::function<void()>> posted;
    std::mutex mutex;
    std::vector<std::function<void()>> delivered;
};

struct Setup {
    BenchScheduler scheduler;
    std::shared_ptr<Preferences> preferences =
        std::make_shared<Preferences>(std::make_shared<MemorySettingsStore>());
    Notifications notifications;
    VelaCore::POCatalog catalog = VelaCore::POParser::parse(BenchCorpus::catalogBytes());
    std::unique_ptr<PODocument> document;

    Setup() {
        BenchApplication::instance();
        preferences->setSpellCheckEnabled(false);
        document = open();
        document->rebuildNow(false);
    }
    std::unique_ptr<PODocument> open() {
        return std::make_unique<PODocument>("/nonexistent/bench/catalog.po", catalog, preferences, scheduler,
                                            false, std::vector<std::uint8_t>{});
    }
};

// Notes a paint of the entry list while it has rows; the flag is read after the paint handler ran.
class PaintSpy : public QObject {
public:
    PaintSpy(QListView *list, bool &painted) : list_(list), painted_(painted) {
        list->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint && list_->model() && list_->model()->rowCount() > 0)
            painted_ = true;
        return false;
    }

private:
    QListView *list_;
    bool &painted_;
};

Setup *setup(benchmark::State &state) {
    if (!BenchCorpus::available(state))
        return nullptr;
    static Setup shared;
    return &shared;
}

// The document's entry list at the size it has in a window, shown and laid out.
std::unique_ptr<EntryListView> shownList(PODocument &document, Notifications &notifications) {
    auto view = std::make_unique<EntryListView>(&document, nullptr, notifications);
    view->resize(380, 900);
    view->show();
    QCoreApplication::processEvents();
    return view;
}

void BM_EntryListScreenPaint(benchmark::State &state) {
    Setup *s = setup(state);
    if (!s)
        return;
    auto shown = shownList(*s->document, s->notifications);
    EntryListView &view = *shown;
    QListView &list = *view.entryList();
    QScrollBar &bar = *list.verticalScrollBar();
    bar.setValue(0);
    std::int64_t screens = 0, painted = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // One screen further each time, from the top to the bottom and again; every screen is new rows.
        const int next = bar.value() + bar.pageStep();
        bar.setValue(next > bar.maximum() ? 0 : next);
        list.viewport()->repaint();
        ++screens;
        // The rows on this screen: from the one at the top to the one at the bottom edge.
        const QModelIndex top = list.indexAt(QPoint(1, 1));
        QModelIndex bottom = list.indexAt(QPoint(1, list.viewport()->height() - 1));
        if (!bottom.isValid())
            bottom = list.model()->index(list.model()->rowCount() - 1, 0);
        painted += bottom.row() - top.row() + 1;
    }
    const double elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    state.counters["rows"] = double(list.model()->rowCount());
    state.counters["screens"] = double(screens);
    state.counters["rows_per_screen"] = double(painted) / double(screens);
    state.counters["ms_per_row"] = elapsed / double(painted);
}
BENCHMARK(BM_EntryListScreenPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SelectEntryShowsItInTheEditor(benchmark::State &state) {
    Setup *s = setup(state);
    if (!s)
        return;
    EntryEditorView view(s->document.get(), nullptr, s->notifications);
    view.resize(640, 900);
    view.show();
    QCoreApplication::processEvents();
    const auto &entries = s->document->catalog().entries;
    // Entries spread over the whole catalog, plural ones among them: the lookup cannot stay near the last.
    std::vector<VelaCore::Uuid> targets;
    for (std::size_t i = 1; i < entries.size(); i += entries.size() / 97)
        if (!entries[i].isHeader())
            targets.push_back(entries[i].id);
    std::size_t i = 0;
    for (auto _ : state) {
        s->document->setSelectedEntryID(targets[i++ % targets.size()]);
        s->scheduler.runPosted();
        view.repaint();
    }
    if (view.page() != EntryEditorView::Page::entry)
        state.SkipWithError("the editor does not show the entry");
}
BENCHMARK(BM_SelectEntryShowsItInTheEditor)->Unit(benchmark::kMillisecond)->UseRealTime();

// A search keystroke until the list shows the new rows: the key in the search field, the rebuild that the
// quiet period after it starts (called here at once), the list's update and its repaint.
void typeInSearch(Setup &s, PODocument &document, EntryListView &view, Qt::Key code, const QString &text) {
    QLineEdit &field = *view.searchField();
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(&field, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(&field, &release);
    document.rebuildNow(false);
    s.scheduler.runPosted();
    QCoreApplication::processEvents();
    view.entryList()->viewport()->repaint();
}

// Keystrokes after the first: the texts were folded already.
void BM_SearchKeystrokeToUpdatedList(benchmark::State &state) {
    Setup *s = setup(state);
    if (!s)
        return;
    auto shown = shownList(*s->document, s->notifications);
    EntryListView &view = *shown;
    view.searchField()->setFocus();
    auto type = [&](Qt::Key code, const QString &text) { typeInSearch(*s, *s->document, view, code, text); };
    for (QChar c : QStringLiteral("fil"))
        type(Qt::Key_unknown, QString(c));
    bool typed = false;
    for (auto _ : state) {
        if (typed)
            type(Qt::Key_Backspace, QString());
        else
            type(Qt::Key_E, QStringLiteral("e"));
        typed = !typed;
    }
    state.counters["rows"] = double(view.entryList()->model()->rowCount());
    if (s->document->searchText() != "fil" && s->document->searchText() != "file")
        state.SkipWithError("the keys did not reach the search");
    s->document->setSearchText("");
    s->document->rebuildNow(false);
}
BENCHMARK(BM_SearchKeystrokeToUpdatedList)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first search keystroke of a document just opened and shown, once the worker started at the opening has
// folded the texts (while the user looks at the list).
void BM_FirstSearchKeystrokeToUpdatedList(benchmark::State &state) {
    Setup *s = setup(state);
    if (!s)
        return;
    std::int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto document = s->open();
        auto view = shownList(*document, s->notifications);
        view->searchField()->setFocus();
        QThreadPool::globalInstance()->waitForDone();
        s->scheduler.runPosted();
        state.ResumeTiming();
        typeInSearch(*s, *document, *view, Qt::Key_F, QStringLiteral("f"));
        state.PauseTiming();
        rows = view->entryList()->model()->rowCount();
        if (document->searchText() != "f")
            state.SkipWithError("the key did not reach the search");
        view.reset();
        document.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_FirstSearchKeystrokeToUpdatedList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Opening the benchmark catalog until its entry list has painted, end to end: the file read and parsed (on a
// worker in the application, here on this thread), the document made from it (checks, statistics, rows),
// then the list view made, shown and painted once.
void BM_OpenToFirstPaintedList(benchmark::State &state) {
    Setup *s = setup(state);
    if (!s)
        return;
    const auto path = BenchCorpus::folder() / "catalog.po";
    std::int64_t rows = 0;
    for (auto _ : state) {
        LoadedCatalog loaded = WorkspaceModel::loadCatalog(path);
        auto document =
            std::make_unique<PODocument>(path, std::move(loaded.catalog), s->preferences, s->scheduler, false,
                                         std::move(loaded.data), loaded.stamp);
        auto view = std::make_unique<EntryListView>(document.get(), nullptr, s->notifications);
        view->resize(380, 900);
        bool painted = false;
        PaintSpy spy(view->entryList(), painted);
        view->show();
        QElapsedTimer waited;
        waited.start();
        while (!painted && waited.elapsed() < 10000) {
            s->scheduler.runPosted();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        if (!painted) {
            state.SkipWithError("the list never painted");
            break;
        }
        state.PauseTiming();
        rows = view->entryList()->model()->rowCount();
        view.reset();
        document.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_OpenToFirstPaintedList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
