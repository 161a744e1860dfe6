#pragma once

// The file manager.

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

} // namespace VelaUI
