/*
 * Asks the desktop's file manager over D-Bus to show a file, and opens the file's folder through
 * the desktop's URL handler when that request brings no success.
 */
#include "app/shell/DesktopServices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>

namespace VelaUI {

QString QtFileRevealer::uri(const std::filesystem::path &path) {
    return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path.string())))
        .toString(QUrl::FullyEncoded);
}

void QtFileRevealer::reveal(const std::filesystem::path &path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{uri(path)} << QString();
        // The calling thread waits here for at most 3000 ms. An error reply, the timeout's
        // included, is not a ReplyMessage and so falls through to the folder.
        if (bus.call(call, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage)
            return;
    }
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path.parent_path().string()))));
}

} // namespace VelaUI
