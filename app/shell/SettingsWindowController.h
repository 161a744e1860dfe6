#pragma once

// The settings window: a toolbar of six tabs over their pages, all built at once. The window's title is the
// selected tab's title. Closing it runs onClose once, on the next turn of the event loop.

#include "app/shell/SettingsForm.h"
#include "app/shell/SettingsTab.h"

#include <QWidget>

#include <array>
#include <functional>

class QAction;
class QStackedWidget;
class QToolBar;

namespace VelaUI {

class SettingsProblemBanner;

class SettingsWindowController : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize minimumWindowSize{720, 600};
    static constexpr QSize defaultWindowSize{800, 680};

    SettingsWindowController(const SettingsContext &context, std::function<void()> onClose,
                             QWidget *parent = nullptr);
    ~SettingsWindowController() override;

    void select(SettingsTab tab);
    SettingsTab selectedTab() const { return selected_; }
    QWidget *page(SettingsTab tab) const {
        return pages_[static_cast<std::size_t>(SettingsTabs::position(tab))];
    }
    QAction *tabAction(SettingsTab tab) const {
        return actions_[static_cast<std::size_t>(SettingsTabs::position(tab))];
    }
    QToolBar *toolBar() const { return toolBar_; }
    SettingsProblemBanner *problemBanner() const { return problemBanner_; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::function<void()> onClose_;
    QToolBar *toolBar_;
    QStackedWidget *stack_;
    SettingsProblemBanner *problemBanner_;
    std::array<QWidget *, 6> pages_{};
    std::array<QAction *, 6> actions_{};
    SettingsTab selected_ = SettingsTab::general;
};

} // namespace VelaUI
