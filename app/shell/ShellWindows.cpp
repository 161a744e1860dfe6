#include "app/shell/ShellWindows.h"

#include "app/shell/HelpWindowController.h"
#include "app/shell/SettingsWindowController.h"
#include "app/views/PlatformQt.h"

namespace VelaUI {

ShellWindows::~ShellWindows() {
    delete settings_.data();
    delete help_.data();
}

void ShellWindows::showSettings(const std::optional<std::string> &tab, std::function<void()> onClose) {
    if (!context_)
        return;
    if (!settings_) {
        settings_ = new SettingsWindowController(*context_, [this, onClose = std::move(onClose)] {
            if (settings_)
                settings_->deleteLater();
            settings_ = nullptr;
            if (onClose)
                onClose();
        });
    }
    if (tab)
        if (const auto chosen = SettingsTabs::fromRawValue(*tab))
            settings_->select(*chosen);
    bringForward(*settings_);
}

void ShellWindows::showHelp(std::function<void()> onClose) {
    if (!help_) {
        helpShownBefore_ = false;
        help_ = new HelpWindowController([this, onClose = std::move(onClose)] {
            if (help_)
                help_->deleteLater();
            help_ = nullptr;
            if (onClose)
                onClose();
        });
    }
    // A window that remembers its place from an earlier run opens there.
    // A window that remembers its place from an earlier run opens there, not centred.
    if (help_->hasRememberedFrame() && !helpShownBefore_)
        help_->show();
    helpShownBefore_ = true;
    bringForward(*help_);
}

} // namespace VelaUI
