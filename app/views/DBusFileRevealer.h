#pragma once

// Shows a file in the desktop's file manager through the freedesktop FileManager1 service on the session
// bus; when no file manager answers, opens the file's folder instead.

#include "app/state/platform/PlatformServices.h"

#include <QDBusConnection>
#include <QUrl>

#include <functional>

namespace VelaUI {

class DBusFileRevealer final : public FileRevealer {
public:
    // `bus`: where the file manager is asked; `openFolder`: how the folder is opened when it does not
    // answer (none: the desktop's handler for the folder's URL).
    explicit DBusFileRevealer(QDBusConnection bus = QDBusConnection::sessionBus(),
                              std::function<void(const QUrl &)> openFolder = {});

    // Returns at once; the answer (or its absence) is handled on the main loop.
    void reveal(const std::filesystem::path &path) override;

    static constexpr int timeoutMilliseconds = 3000;

private:
    QDBusConnection bus_;
    std::function<void(const QUrl &)> openFolder_;
};

} // namespace VelaUI
