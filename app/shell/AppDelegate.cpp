#include "app/shell/AppDelegate.h"

#include "app/state/WorkspaceController.h"
#include "app/state/WorkspaceModel.h"
#include "app/views/PlatformQt.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QWidget>
#include <QWindow>

namespace VelaUI {

AppDelegate::AppDelegate(QObject *parent) : QObject(parent) {}

void AppDelegate::attach(WorkspaceController &controller) {
    controller_ = &controller;
    if (pending_.empty())
        return;
    const std::vector<std::filesystem::path> files = std::exchange(pending_, {});
    bringMainWindowForward();
    controller.workspace().open(files, false);
}

void AppDelegate::open(const std::vector<std::filesystem::path> &files) {
    if (!controller_) {
        pending_.insert(pending_.end(), files.begin(), files.end());
        return;
    }
    if (files.empty())
        return;
    bringMainWindowForward();
    controller_->workspace().open(files, false);
}

void AppDelegate::activate() {
    bringMainWindowForward();
}

bool AppDelegate::shouldTerminate() {
    return !controller_ || controller_->prepareForTermination();
}

void AppDelegate::watchSessionEnd(QGuiApplication &application) {
    connect(&application, &QGuiApplication::commitDataRequest, this, &AppDelegate::commitData,
            Qt::DirectConnection);
}

void AppDelegate::commitData(QSessionManager &manager) {
    // The session manager honours a cancel only from a client it let interact. Without its leave the
    // questions are still asked: unsaved work is not dropped silently.
    manager.allowsInteraction();
    if (!shouldTerminate())
        manager.cancel();
}

void AppDelegate::handBackKeyboardOnClose(QGuiApplication &application) {
    connect(&application, &QGuiApplication::focusWindowChanged, this, &AppDelegate::focusWindowChanged);
}

void AppDelegate::focusWindowChanged(QWindow *focused) {
    disconnect(closeWatch_);
    if (!focused || !focused->transientParent())
        return;
    // Without a window manager nothing else does: Qt forgets the window as it closes, so the keyboard goes
    // to no window and the menu keys of the one left in front do nothing.
    closeWatch_ =
        connect(focused, &QWindow::visibleChanged, this, [window = QPointer<QWindow>(focused)](bool shown) {
            QWindow *under = window ? window->transientParent() : nullptr;
            if (shown || !under || !under->isVisible() || under->windowStates().testFlag(Qt::WindowMinimized))
                return;
            under->requestActivate();
        });
}

void AppDelegate::bringMainWindowForward() {
    if (!controller_)
        return;
    auto *window = qobject_cast<QWidget *>(controller_->workspace().mainWindow());
    if (!window)
        return;
    bringForward(*window);
    // A sheet or a question over the window keeps the keyboard and stays in front of it: the window takes no
    // keys while it is blocked, so they would all go unanswered there.
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != window &&
        (modal->windowModality() == Qt::ApplicationModal ||
         (modal->parentWidget() && modal->parentWidget()->window() == window)))
        bringForward(*modal);
}

} // namespace VelaUI
