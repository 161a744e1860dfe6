/*
 * Builds a toolbar of exclusive tab actions above a stack holding a page for each tab, with a
 * banner for preference problems between them. The constructor creates every page up front, and a
 * click on an action or a call from outside goes through select, which moves the action, the page
 * and the window title together. The tab's position is the shared index into the actions, the
 * pages and the stack. Closing hands control back to the creator through a callback that runs at
 * most once.
 */
#include "app/shell/SettingsWindowController.h"

#include "app/facts/InterfaceLanguage.h"
#include "app/shell/SettingsTabs.h"
#include "app/views/Accessibility.h"
#include "app/views/StatusBarView.h"
#include "app/views/Symbols.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace VelaUI {

namespace {

// Pages are made without a parent; the stack takes ownership when the constructor adds them.
QWidget *makePage(SettingsTab tab, const SettingsContext &context) {
    switch (tab) {
    case SettingsTab::general:
        // No stored override becomes an empty string, which the page reads as the system's choice.
        return new GeneralSettingsTab(context, InterfaceLanguage::override().value_or(std::string()));
    case SettingsTab::ai:
        return makeAISettingsTab(context);
    case SettingsTab::saving:
        return new SavingSettingsTab(context);
    case SettingsTab::editor:
        return new EditorSettingsTab(context);
    case SettingsTab::formatting:
        return new FormattingSettingsTab(context);
    case SettingsTab::about:
        return new AboutSettingsTab(context);
    }
    return nullptr;
}

} // namespace

SettingsWindowController::SettingsWindowController(const SettingsContext &context,
                                                   std::function<void()> onClose, QWidget *parent)
    : QWidget(parent, Qt::Window), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("settingsWindow"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolBar_ = new QToolBar(this);
    toolBar_->setAccessibleName(qs(VelaCore::tr("Налаштування")));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setIconSize(QSize(24, 24));
    auto *group = new QActionGroup(this);
    group->setExclusive(true);
    stack_ = new QStackedWidget(this);
    // select passes a tab's position to the stack as its index, so allCases has to run in position
    // order: the tab at position 2 must be the third page added. Both arrays hold six entries, so
    // a seventh tab needs them enlarged.
    for (SettingsTab tab : SettingsTabs::allCases) {
        const auto index = static_cast<std::size_t>(SettingsTabs::position(tab));
        const QString title = qs(SettingsTabs::title(tab));
        auto *action =
            new QAction(Symbols::icon(SettingsTabs::symbol(tab)), ViewStyle::plainActionText(title), group);
        action->setObjectName(QString::fromLatin1(SettingsTabs::rawValue(tab)));
        action->setCheckable(true);
        action->setToolTip(title);
        // triggered fires on user activation but not on setChecked, so select can check the action
        // without calling itself again.
        connect(action, &QAction::triggered, this, [this, tab] { select(tab); });
        toolBar_->addAction(action);
        actions_[index] = action;
        QWidget *page = makePage(tab, context);
        if (auto *area = qobject_cast<QAbstractScrollArea *>(page))
            Accessibility::setName(*area, title);
        page->setObjectName(QString::fromLatin1(SettingsTabs::rawValue(tab)) + QStringLiteral("Page"));
        pages_[index] = page;
        stack_->addWidget(page);
    }
    layout->addWidget(toolBar_);
    // Where the user changes the settings: a failure to keep them shows here, under the tabs, without taking
    // the keys from the field being typed in.
    problemBanner_ = new SettingsProblemBanner(context.preferences, this);
    layout->addWidget(problemBanner_);
    layout->addWidget(stack_, 1);
    setMinimumSize(minimumWindowSize);
    resize(defaultWindowSize);
    // Needs the actions and the stack filled, so it comes after the loop.
    select(SettingsTab::general);
}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::select(SettingsTab tab) {
    selected_ = tab;
    const auto index = static_cast<std::size_t>(SettingsTabs::position(tab));
    // The exclusive group unchecks the previous tab's action.
    actions_[index]->setChecked(true);
    stack_->setCurrentIndex(static_cast<int>(index));
    setWindowTitle(qs(SettingsTabs::title(tab)));
}

void SettingsWindowController::closeEvent(QCloseEvent *event) {
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    // Emptying onClose_ first means a second close finds nothing to run. The zero timer lets this
    // event finish before the callback, which may schedule the window's deletion; with the window
    // as context, the call is dropped if the window is destroyed earlier.
    if (auto callback = std::exchange(onClose_, nullptr))
        QTimer::singleShot(0, this, [callback = std::move(callback)] { callback(); });
}

} // namespace VelaUI
