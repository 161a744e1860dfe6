// The windowed application's front door: one main window over the workspace, the menu bar, the desktop
// services, one instance per session, and every way of quitting through the workspace controller's check.

#include "app/shell/PublicAPI.h"

#include "app/facts/AppBuildInfo.h"
#include "app/facts/AppInfo.h"
#include "app/facts/InterfaceLanguage.h"
#include "app/facts/SettingsStore.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/ApplicationControlQt.h"
#include "app/shell/HeldKeystrokes.h"
#include "app/shell/QuillmarchCommands.h"
#include "app/shell/RecentlyUsedFile.h"
#include "app/shell/ShellWindows.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/ToolkitTranslations.h"
#include "app/shell/WindowChrome.h"
#include "app/state/CatalogPreloads.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceController.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/ai/AIHTTPTransport.h"
#include "app/state/ai/AIKeychain.h"
#include "app/state/ai/AITranslationSession.h"
#include "app/state/platform/Notifications.h"
#include "app/state/platform/QtScheduler.h"
#include "app/state/properties/SourceExtractionSession.h"
#include "app/views/Accessibility.h"
#include "app/views/DBusFileRevealer.h"
#include "app/views/PlatformQt.h"
#include "app/views/ViewStyle.h"
#include "core/io/HomeFolder.h"
#include "core/text/Localization.h"

#include <QApplication>
#include <QMenuBar>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace VelaUI {

namespace {

bool isSet(const char *name) {
    const char *value = std::getenv(name);
    return value && *value;
}

void printError(std::string line) {
    line.push_back('\n');
    for (std::size_t done = 0; done < line.size();) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// How long the window waits for the files it was started with before it shows without them: a catalog of
// some thousands of entries is open by then, a large one shows later in a window already up.
constexpr std::chrono::milliseconds launchWait(150);

// SIGTERM, SIGHUP (the terminal that started us closed) and SIGINT (Ctrl+C in it) become a normal quit
// request on the main loop, which asks about unsaved changes: the handler only writes a byte.
int terminationPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(terminationPipe[0], &byte, 1);
}

void watchTerminationSignal(QObject *context, std::function<void()> request) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, terminationPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(terminationPipe[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [request = std::move(request)] {
        char bytes[16];
        while (::read(terminationPipe[1], bytes, sizeof bytes) > 0) {
        }
        request();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signal, &action, nullptr);
}

// The AI client as the maker makes it, or none to stop the start. Test builds only: QUILLMARCH_AI_ORIGIN
// sends every AI request to a fake service on this machine; anything but a loopback origin stops the start,
// so that a mistyped value never sends a key elsewhere.
std::optional<AITranslationSession::ClientAdapter> aiClientAdapter([[maybe_unused]] Scheduler &scheduler) {
#if QUILLMARCH_AI_ORIGIN_OVERRIDE
    const char *value = std::getenv("QUILLMARCH_AI_ORIGIN");
    if (value && *value) {
        const std::string origin = value;
        try {
            AITranslationClient::forLoopback(
                AITranslationClient(AIProvider::openai, {}, {}, {}, 1, std::nullopt, scheduler), origin,
                AIHTTPTransport::shared());
        } catch (const std::invalid_argument &) {
            printError("QUILLMARCH_AI_ORIGIN is not a loopback origin: " + origin);
            return std::nullopt;
        }
        return [origin](AITranslationClient client) {
            return AITranslationClient::forLoopback(std::move(client), origin, AIHTTPTransport::shared());
        };
    }
#endif
    return AITranslationSession::ClientAdapter{};
}

} // namespace

int run(int &argc, char **argv) {
    // Qt would abort without a platform to show windows on.
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("QT_QPA_PLATFORM")) {
        printError(
            VelaCore::tr("Немає дисплея: не задано DISPLAY, WAYLAND_DISPLAY чи QT_QPA_PLATFORM. Для роботи "
                         "з каталогами без вікна див. «quillmarch --help»."));
        return 1;
    }
    // Qt 6.4 joins the accessibility bus only when a screen reader is on as the program starts, and never
    // notices one turned on later; GTK programs join whenever the bus is there. So does this one, so that a
    // screen reader started later finds it (no reader listening, joining costs nothing we could measure).
    if (!isSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    // The toolkit takes its folders (the file panels' remembered state among them) from $HOME, and / without
    // it; GLib and this program take the account's home then, and so does the toolkit once it is set.
    if (const char *home = std::getenv("HOME"); !home || *home != '/')
        if (const auto account = VelaCore::homeFolder())
            ::setenv("HOME", account->c_str(), 1);

    // The catalogs named on the command line start loading now, side by side with the toolkit's and the
    // window's start: a small one is ready before the window is, and its document shows in the first paint.
    std::vector<std::filesystem::path> named;
    for (int i = 1; i < argc; ++i)
        named.emplace_back(argv[i]);
    const auto preloads = std::make_shared<CatalogPreloads>(named);
    QApplication application(argc, argv);
    // Before any widget exists, so that none has to be told the language changed.
    const auto toolkitTranslations =
        ToolkitTranslations::install(VelaCore::Localization::interfaceLanguage());
    Accessibility::install();
    QApplication::setApplicationName(QStringLiteral("Quillmarch"));
    QApplication::setApplicationVersion(qs(AppInfo::displayVersion()));
    QApplication::setDesktopFileName(QString::fromUtf8(AppBuildInfo::applicationID));
    // Closing the main window quits through the workspace; the other windows never quit.
    QApplication::setQuitOnLastWindowClosed(false);
    // Fixes the interface language's override as it stood at launch.
    const std::optional<std::string> languageAtLaunch = InterfaceLanguage::overrideAtLaunch();

    // The arguments Qt left (it takes out its own), as bytes: its texts of them would turn a name that is
    // not UTF-8 into another file's.
    std::vector<std::filesystem::path> files(argv + 1, argv + argc);

    AppDelegate delegate;
    const auto role = SingleInstance::start(
        QString::fromUtf8(AppBuildInfo::applicationID), files,
        {[&delegate](const std::vector<std::filesystem::path> &paths) { delegate.open(paths); },
         [&delegate] { delegate.activate(); }},
        &delegate);
    if (role == SingleInstance::Role::forwarded)
        return 0;

    QtFilePanels filePanels;
    QtDialogs dialogs;
    QtClipboard clipboard;
    DBusFileRevealer fileRevealer;
    RecentlyUsedFile recentDocuments;
    ShellApplicationControl applicationControl;
    applicationControl.setApprove([&delegate] { return delegate.shouldTerminate(); });
    // From here on a quit request waits for the main loop, also one that comes while the window is made and
    // the files it starts with load.
    watchTerminationSignal(&application, [&applicationControl] { applicationControl.terminate(); });
    ShellWindows windows;
    AIKeychain keychain(std::string(AppBuildInfo::applicationID) + ".ai");
    QtWindowHelpers windowHelpers;
    const PlatformServices services{filePanels,         dialogs, clipboard, fileRevealer, recentDocuments,
                                    applicationControl, windows, keychain,  windowHelpers};

    auto preferences = std::make_shared<Preferences>(std::make_shared<IniSettingsStore>());
    QtScheduler scheduler;
    const auto aiAdapter = aiClientAdapter(scheduler);
    if (!aiAdapter)
        return 1;
    WorkspaceModel workspace(preferences, scheduler, services, Notifications::shared());
    workspace.usePreloads(preloads);
    workspace.makeAISession = AITranslationSession::maker(preferences, keychain, *aiAdapter);
    workspace.makeExtractionSession = [](const WorkspaceModel::DocumentPtr &document) {
        return std::make_shared<SourceExtractionSession>(document);
    };
    windows.setSettingsContext(
        {*preferences, services, Notifications::shared(), scheduler, languageAtLaunch, {}});
    WorkspaceController controller(workspace);
    applicationControl.setRelaunchFailed([&controller] { controller.relaunchFailed(); });

    MainWindow window(controller);
    QuillmarchCommands commands(controller, *window.menuBar(), &window);
    // The files the program was started with open before the window shows. It shows once they are open, so
    // that its first paint has the document, or after a short wait when they take longer (a large catalog);
    // keys typed meanwhile wait for the document's field.
    workspace.open(files, false);
    HeldKeystrokes heldKeys(window, workspace);
    bool shown = false;
    const auto show = [&, started = !files.empty()] {
        if (std::exchange(shown, true))
            return;
        if (started)
            bringForward(window);
        else
            window.show();
        // Files that other starts handed over meanwhile open now, once, in order.
        delegate.attach(controller);
    };
    if (workspace.isOpening()) {
        QObject::connect(&workspace, &WorkspaceModel::isOpeningChanged, &window, [&] {
            if (!workspace.isOpening())
                QTimer::singleShot(0, &window, show); // after the views took the documents in
        });
        QTimer::singleShot(launchWait, &window, show);
    } else {
        show();
    }

    delegate.watchSessionEnd(application);
    delegate.handBackKeyboardOnClose(application);

    const int status = application.exec();
    preferences->defaults().sync();
    return status;
}

} // namespace VelaUI
