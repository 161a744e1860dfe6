#pragma once

// The file manager and the desktop's recent files.

#include "app/platform/PlatformServices.h"

#include <QStringList>

namespace VelaUI {

// org.freedesktop.FileManager1.ShowItems on the session bus; without an answer, the folder opens.
class QtFileRevealer final : public FileRevealer {
public:
    void reveal(const std::filesystem::path &path) override;
    // The file URI the file manager is asked to show.
    static QString uri(const std::filesystem::path &path);
};

// The desktop's recent-files list is left alone for now: the application keeps its own list.
class NoSystemRecentDocuments final : public SystemRecentDocuments {
public:
    void noteDocument(const std::filesystem::path &) override {}
    void clear() override {}
};

} // namespace VelaUI
