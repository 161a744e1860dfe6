#pragma once

// The settings and Help windows behind the workspace's WindowControllers service: made on first use, reused
// while open, dropped a turn after they close so the next request builds them afresh.

#include "app/shell/HelpWindowController.h"
#include "app/shell/SettingsForm.h"
#include "app/shell/SettingsWindowController.h"
#include "app/state/platform/PlatformServices.h"

#include <QPointer>

#include <optional>

namespace VelaUI {

class ShellWindows final : public WindowControllers {
public:
    ShellWindows() = default;
    ~ShellWindows() override;

    // What the settings tabs work with; set once, before the first showSettings.
    void setSettingsContext(const SettingsContext &context) { context_.emplace(context); }

    void showSettings(const std::optional<std::string> &tab, std::function<void()> onClose) override;
    void showHelp(std::function<void()> onClose) override;

    SettingsWindowController *settingsWindow() const { return settings_; }
    HelpWindowController *helpWindow() const { return help_; }

private:
    std::optional<SettingsContext> context_;
    QPointer<SettingsWindowController> settings_;
    QPointer<HelpWindowController> help_;
    bool helpShownBefore_ = false;
};

} // namespace VelaUI
