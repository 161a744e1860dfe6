/*
 * Sends one asynchronous ShowItems call for each request and falls back to opening the parent
 * folder: at once when the bus is not connected, or from the reply handler when the call ends in
 * an error.
 */
#include "app/views/DBusFileRevealer.h"

#include "app/state/platform/FileNames.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>

namespace VelaUI {

DBusFileRevealer::DBusFileRevealer(QDBusConnection bus, std::function<void(const QUrl &)> openFolder)
    : bus_(std::move(bus)), openFolder_(std::move(openFolder)) {
    if (!openFolder_)
        openFolder_ = [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

void DBusFileRevealer::reveal(const std::filesystem::path &path) {
    // URIs made of the name's bytes: Qt's conversions would name another file when they are not UTF-8.
    const QString file = FileNames::fileURI(path);
    const QUrl folder(FileNames::fileURI(path.parent_path()), QUrl::StrictMode);
    // Copies the opener and the folder instead of capturing `this`, as the reply may come after
    // the revealer is gone.
    auto fallback = [openFolder = openFolder_, folder] { openFolder(folder); };
    if (!bus_.isConnected()) {
        fallback();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{file} << QString();
    // No answer within the timeout is reported as an error too, so a silent file manager also
    // leads to the fallback.
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, timeoutMilliseconds));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallback](QDBusPendingCallWatcher *finished) {
                         if (finished->isError())
                             fallback();
                         // The watcher has no parent, so it frees itself once its reply is
                         // handled.
                         finished->deleteLater();
                     });
}

} // namespace VelaUI
