#pragma once

// A file name is bytes, and need not be UTF-8; Qt's texts and its local-file conversions turn bytes that are
// not into U+FFFD, which names another file. Where a path travels as text (the settings file, file URIs of
// the session bus and of drops), these keep every byte.

#include <QString>
#include <QUrl>

#include <filesystem>
#include <optional>

namespace VelaUI::FileNames {

// The path as the settings file keeps it: the path itself when it is UTF-8, as always, else its file URI
// (a stored path is absolute, so never begins with "file:").
QString storedText(const std::filesystem::path &path);
std::filesystem::path fromStoredText(const QString &text);

// "file://" and the absolute path with every byte but letters, digits, "-._~" and "/" percent-encoded.
QString fileURI(const std::filesystem::path &absolute);
// The local file a URL names, with the bytes its percent-encoding gives; none for another scheme or host.
std::optional<std::filesystem::path> localPath(const QUrl &url);

} // namespace VelaUI::FileNames
