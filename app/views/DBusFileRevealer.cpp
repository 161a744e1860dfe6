#include "app/views/DBusFileRevealer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFile>
#include <QStringList>

namespace VelaUI {

DBusFileRevealer::DBusFileRevealer(QDBusConnection bus, std::function<void(const QUrl &)> openFolder)
    : bus_(std::move(bus)), openFolder_(std::move(openFolder)) {
    if (!openFolder_)
        openFolder_ = [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

void DBusFileRevealer::reveal(const std::filesystem::path &path) {
    const QString file = QFile::decodeName(QByteArray::fromStdString(path.string()));
    const QUrl folder =
        QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path.parent_path().string())));
    auto fallback = [openFolder = openFolder_, folder] { openFolder(folder); };
    if (!bus_.isConnected()) {
        fallback();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, timeoutMilliseconds));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallback](QDBusPendingCallWatcher *finished) {
                         if (finished->isError())
                             fallback();
                         finished->deleteLater();
                     });
}

} // namespace VelaUI
