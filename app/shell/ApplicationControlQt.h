#pragma once

// Quitting and relaunching the windowed application. Both ask for approval first (the workspace's
// termination check); a relaunch starts its helper only once the quit was approved and then quits without a
// second question, so a refused quit leaves nothing behind that could start the program later. A helper that
// cannot start leaves the application running.

#include "app/state/platform/PlatformServices.h"

#include <QString>

#include <functional>

namespace VelaUI {

class ShellApplicationControl final : public ApplicationControl {
public:
    struct Hooks {
        std::function<bool()> approve;                                           // the termination check
        std::function<bool(const std::string &, long long)> startRelaunchHelper; // executable, process id
        std::function<void()> quit; // ends the event loop, approved
        // The quit was approved but the helper did not start: the application runs on and says why.
        std::function<void()> relaunchFailed;
    };

    // Without hooks: approve always, InterfaceLanguage::startRelaunchHelper, QCoreApplication::quit.
    ShellApplicationControl();
    explicit ShellApplicationControl(Hooks hooks);

    void setApprove(std::function<bool()> approve) { hooks_.approve = std::move(approve); }
    void setRelaunchFailed(std::function<void()> failed) { hooks_.relaunchFailed = std::move(failed); }

    void terminate() override;
    void relaunch() override;

private:
    Hooks hooks_;
};

} // namespace VelaUI
