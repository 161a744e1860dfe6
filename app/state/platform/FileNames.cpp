/*
 * Converts paths to text and back without losing bytes. storedText falls back to fileURI for names
 * that are not UTF-8, and fromStoredText undoes that through localPath.
 */
#include "app/state/platform/FileNames.h"

#include <QByteArray>

namespace VelaUI::FileNames {

namespace {

const QString uriScheme = QStringLiteral("file:");

bool isUTF8(const std::string &bytes) {
    // Invalid bytes decode to U+FFFD, which encodes back as different bytes, so only valid UTF-8
    // survives the round trip.
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toUtf8() ==
           QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

QString storedText(const std::filesystem::path &path) {
    if (isUTF8(path.native()))
        return QString::fromStdString(path.native());
    return fileURI(path);
}

std::filesystem::path fromStoredText(const QString &text) {
    // Text with this prefix that localPath rejects is still taken as a plain path below.
    if (text.startsWith(uriScheme))
        if (const auto path = localPath(QUrl(text, QUrl::StrictMode)))
            return *path;
    return std::filesystem::path(text.toStdString());
}

QString fileURI(const std::filesystem::path &absolute) {
    const std::string &bytes = absolute.native();
    return QStringLiteral("file://") +
           QString::fromLatin1(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()))
                                   .toPercentEncoding(QByteArrayLiteral("/")));
}

std::optional<std::filesystem::path> localPath(const QUrl &url) {
    if (!url.isValid() || !url.isLocalFile() ||
        !(url.host().isEmpty() || url.host() == QLatin1String("localhost")))
        return std::nullopt;
    // Decoding from the fully encoded form keeps raw bytes: %FF becomes the single byte 0xFF.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // A NUL would cut the path short in system calls.
    if (bytes.isEmpty() || bytes.contains('\0'))
        return std::nullopt;
    return std::filesystem::path(bytes.toStdString());
}

} // namespace VelaUI::FileNames
