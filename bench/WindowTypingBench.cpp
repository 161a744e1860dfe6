// Typing into the translation field of the whole window on the benchmark catalog: what one keystroke costs
// on the main thread, from the key event through the document's edit, the typing step on the undo manager
// and what every view of the window then updates (sidebar, status bar, toolbar and title, menu bar, entry
// editor), to the repaint. The list's refresh after 120 ms of quiet is BM_RefreshAfterOneEdit's.

#include "app/facts/SettingsStore.h"
#include "app/shell/QuillmarchCommands.h"
#include "app/shell/WindowChrome.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceController.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/platform/Notifications.h"
#include "app/state/platform/PlatformServices.h"
#include "app/state/platform/QtScheduler.h"
#include "app/views/EntryEditorView.h"
#include "app/views/MainView.h"
#include "app/views/MultilineTextEditor.h"
#include "bench/BenchApplication.h"
#include "bench/BenchCorpus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenuBar>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

using namespace VelaUI;

namespace {

// The desktop as a benchmark meets it: nothing is asked, chosen or shown.
class IdleDesktop final : public FilePanels,
                          public Dialogs,
                          public Clipboard,
                          public FileRevealer,
                          public SystemRecentDocuments,
                          public ApplicationControl,
                          public WindowControllers,
                          public WindowHelpers,
                          public AIKeyStoring {
public:
    std::vector<std::filesystem::path> chooseFilesToOpen(const OpenPanelRequest &) override { return {}; }
    std::optional<std::filesystem::path> chooseSaveLocation(const SavePanelRequest &) override { return {}; }
    std::size_t ask(const AlertRequest &request) override { return request.cancelButton.value_or(0); }
    void inform(const std::string &, const std::string &, AlertStyle) override {}
    void setText(const std::string &) override {}
    void reveal(const std::filesystem::path &) override {}
    void noteDocument(const std::filesystem::path &) override {}
    void clear() override {}
    void terminate() override {}
    void relaunch() override {}
    void showSettings(const std::optional<std::string> &, std::function<void()>) override {}
    void showHelp(std::function<void()>) override {}
    QObject *keyWindow() override { return nullptr; }
    bool isSheet(const QObject *) override { return false; }
    void close(QObject *) override {}
    bool hasKey(const std::string &) override { return false; }
    void save(const std::string &, const std::string &) override {}
    void remove(const std::string &) override {}
    std::optional<std::string> key(const std::string &) override { return std::nullopt; }

    PlatformServices services() { return {*this, *this, *this, *this, *this, *this, *this, *this, *this}; }
};

void key(QWidget &target, Qt::Key code, const QString &text) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(&target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(&target, &release);
}

void BM_KeystrokeInTheWindow(benchmark::State &state) {
    if (!BenchCorpus::available(state))
        return;
    BenchApplication::instance();
    QtScheduler scheduler;
    auto preferences = std::make_shared<Preferences>(std::make_shared<MemorySettingsStore>());
    preferences->setRestoreSession(false);
    preferences->setAutoSave(false);
    preferences->setSpellCheckEnabled(false);
    IdleDesktop desktop;
    Notifications notifications;
    WorkspaceModel workspace(preferences, scheduler, desktop.services(), notifications);
    WorkspaceController controller(workspace);
    MainWindow window(controller);
    QuillmarchCommands commands(controller, *window.menuBar(), &window);
    window.show();
    workspace.open({BenchCorpus::folder() / "catalog.po"});
    QElapsedTimer opening;
    opening.start();
    while (!workspace.currentDocument() && opening.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const auto document = workspace.currentDocument();
    if (!document) {
        state.SkipWithError("the catalog did not open");
        return;
    }
    // A translated entry in the middle of the catalog: typing and deleting a letter leaves its status.
    const auto &entries = document->catalog().entries;
    std::optional<VelaCore::Uuid> typedInto;
    std::string original;
    for (std::size_t i = entries.size() / 2; i < entries.size() && !typedInto; ++i)
        if (!entries[i].isPlural() && entries[i].hasTranslation() && !entries[i].isFuzzy()) {
            typedInto = entries[i].id;
            original = entries[i].translation();
        }
    document->setSelectedEntryID(typedInto);
    QCoreApplication::processEvents();
    EntryEditorView &editor = *window.mainView().entryEditor();
    if (editor.forms().empty()) {
        state.SkipWithError("the editor shows no translation field");
        return;
    }
    MultilineTextEditor &field = *editor.forms().front().field->editor();
    field.setFocus();
    field.moveCursor(QTextCursor::End);
    QCoreApplication::processEvents();

    bool typed = false;
    for (auto _ : state) {
        if (typed)
            key(field, Qt::Key_Backspace, QString());
        else
            key(field, Qt::Key_A, QStringLiteral("a"));
        typed = !typed;
        // The views' updates on the next turn and the repaint are part of the keystroke.
        QCoreApplication::processEvents();
    }
    state.counters["entries"] = double(entries.size());
    // The letter is there after an odd number of keystrokes, gone after an even one.
    const VelaCore::POEntry *edited = document->entry(typedInto);
    if (!edited || edited->translation() != original + (typed ? "a" : "") || !document->isDirty())
        state.SkipWithError("the keystrokes did not reach the entry");
}
BENCHMARK(BM_KeystrokeInTheWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
