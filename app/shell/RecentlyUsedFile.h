#pragma once

// The desktop's list of recently used files ($XDG_DATA_HOME/recently-used.xbel), which every program
// shares: our catalogs are added to it and taken out again through GLib's bookmark file, the code the
// desktop's other programs change it with, so the list changes as it would from them.

#include "app/state/platform/PlatformServices.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace VelaUI {

class RecentlyUsedFile final : public SystemRecentDocuments {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit RecentlyUsedFile(std::filesystem::path file = defaultFile(), Clock now = {});

    // $XDG_DATA_HOME/recently-used.xbel, ~/.local/share when the variable is unset; empty without a home
    // folder, and then nothing is written.
    static std::filesystem::path defaultFile();

    // Both leave a file that is not a regular file or that GLib cannot read as a bookmark list untouched.
    void noteDocument(const std::filesystem::path &path) override;
    void clear() override;

    // The name our entries carry in the list.
    static constexpr const char *applicationName = "Quillmarch";

private:
    std::filesystem::path file_;
    Clock now_;
};

} // namespace VelaUI
