#pragma once

// Application updates. On Linux the program is updated by the system's package manager, so there is no
// update framework: updates are never supported and no update control is shown anywhere.

namespace VelaUI::AppUpdater {

constexpr bool isSupported() {
    return false;
}

} // namespace VelaUI::AppUpdater
