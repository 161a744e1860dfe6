#pragma once

// The settings and Help windows over real preferences in the test's own settings file, with scripted desktop
// services, the main window with its menu commands, and the interface language switched for a test.

#include "app/facts/AppData.h"
#include "app/facts/InterfaceLanguage.h"
#include "app/facts/SettingsStore.h"
#include "app/shell/QuillmarchCommands.h"
#include "app/shell/SettingsForm.h"
#include "app/shell/ShellWindows.h"
#include "app/shell/WindowChrome.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceController.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/platform/Notifications.h"
#include "core/text/Localization.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/FakePlatform.h"
#include "tests/support/app/ManualScheduler.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QMenuBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ShellTest {

// The table of `language` ("uk": the keys) as the interface language until the scope ends.
class LanguageScope {
public:
    explicit LanguageScope(const std::string &language) {
        if (language != "uk") {
            auto table = VelaUI::InterfaceLanguage::loadTable(VelaUI::AppData::directory() / "locale" /
                                                              (language + ".mo"));
            EXPECT_TRUE(table) << "no table for " << language;
            VelaCore::Localization::install(table);
        }
        VelaCore::Localization::setInterfaceLanguage(language);
    }
    ~LanguageScope() {
        VelaCore::Localization::install(nullptr);
        VelaCore::Localization::setInterfaceLanguage("");
    }
};

// The user's locale (numbers, dates) until the scope ends, whatever the environment's is.
class UserLocaleScope {
public:
    explicit UserLocaleScope(const char *name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
    ~UserLocaleScope() { QLocale::setDefault(before_); }

private:
    QLocale before_;
};

struct SettingsEnv {
    TestSupport::FakePlatform platform;
    std::shared_ptr<VelaUI::IniSettingsStore> store;
    std::shared_ptr<VelaUI::Preferences> preferences;
    VelaUI::Notifications notifications;
    TestSupport::ManualScheduler scheduler;
    VelaUI::ShellWindows windows;
    std::optional<std::string> languageAtLaunch;
    std::optional<std::filesystem::path> chosenDirectory;

    SettingsEnv() {
        store = std::make_shared<VelaUI::IniSettingsStore>();
        preferences = std::make_shared<VelaUI::Preferences>(store);
        windows.setSettingsContext(context());
    }

    VelaUI::SettingsContext context() {
        return {*preferences, platform.services(), notifications,
                scheduler,    languageAtLaunch,    [this](const std::string &) { return chosenDirectory; }};
    }
};

// The main window with its menus over a workspace of in-memory preferences and scripted desktop services.
class WindowFixture : public ::testing::Test {
protected:
    TestSupport::TempDir dir;
    std::shared_ptr<VelaUI::MemorySettingsStore> store = std::make_shared<VelaUI::MemorySettingsStore>();
    std::shared_ptr<VelaUI::Preferences> preferences = std::make_shared<VelaUI::Preferences>(store);
    TestSupport::ManualScheduler scheduler;
    TestSupport::FakePlatform platform;
    VelaUI::Notifications notifications;
    std::unique_ptr<VelaUI::WorkspaceModel> workspace;
    std::unique_ptr<VelaUI::WorkspaceController> controller;
    std::unique_ptr<VelaUI::MainWindow> window;
    VelaUI::QuillmarchCommands *commands = nullptr;
    // The application's own in place of the fakes, for the next SetUp.
    VelaUI::ApplicationControl *realApplication = nullptr;
    VelaUI::WindowControllers *realWindows = nullptr;

    void SetUp() override {
        preferences->setRestoreSession(false);
        workspace = std::make_unique<VelaUI::WorkspaceModel>(
            preferences, scheduler, platform.services(realApplication, realWindows), notifications);
        controller = std::make_unique<VelaUI::WorkspaceController>(*workspace);
        window = std::make_unique<VelaUI::MainWindow>(*controller);
        commands = new VelaUI::QuillmarchCommands(*controller, *window->menuBar(), window.get());
    }
    void TearDown() override {
        window.reset();
        controller.reset();
        workspace.reset();
    }
};

// Every descendant of `root` of type T whose object name is `name`, exactly one expected.
template <typename T> T *child(QWidget &root, const char *name) {
    auto found = root.findChildren<T *>(QString::fromLatin1(name));
    EXPECT_EQ(found.size(), 1) << name;
    return found.isEmpty() ? nullptr : found.front();
}

// Types `text` into the widget one character at a time, as key presses with that text (any script).
inline void typeText(QWidget *widget, const QString &text) {
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

} // namespace ShellTest
