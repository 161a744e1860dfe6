#pragma once

// Between the desktop and the workspace: files asked to be opened (arguments, a second start) wait until the
// main window is up and then open in one request, in arrival order; a quit goes through the workspace
// controller's termination check first.

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <vector>

class QGuiApplication;
class QSessionManager;
class QWindow;

namespace VelaUI {

class WorkspaceController;

class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(QObject *parent = nullptr);

    // The main window is up: files that waited open now, after the window was brought forward.
    void attach(WorkspaceController &controller);

    // Files to open. Before attach they wait; after it, the window comes forward and they open at once. An
    // empty list does nothing.
    void open(const std::vector<std::filesystem::path> &files);
    const std::vector<std::filesystem::path> &pendingURLs() const { return pending_; }

    // Another start asked for the window: it comes forward (once it exists).
    void activate();

    // Whether the application may quit now: at once before attach, else the termination check decides.
    bool shouldTerminate();

    // A session manager that is about to end the session asks through `application`: the same check as
    // every quit, and a refusal asks it to cancel the logout.
    void watchSessionEnd(QGuiApplication &application);
    void commitData(QSessionManager &manager);

    // A sheet, alert or question that had the keyboard and closes gives it back to the window it stood over.
    void handBackKeyboardOnClose(QGuiApplication &application);

private:
    void bringMainWindowForward();
    void focusWindowChanged(QWindow *focused);

    QPointer<WorkspaceController> controller_;
    std::vector<std::filesystem::path> pending_;
    // Watches the window that has the keyboard for its closing, when it stands over another.
    QMetaObject::Connection closeWatch_;
};

} // namespace VelaUI
