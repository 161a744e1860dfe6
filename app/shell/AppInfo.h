#pragma once

#include <string>

namespace VelaUI {

struct AppInfo {
    // The version, a space and "beta" ("0.8 beta" unless the build sets another version).
    static std::string displayVersion();
};

// Starts the windowed application and runs its event loop.
void run();

} // namespace VelaUI
