/*
 * Shows the settings, Help and About windows on the real widgets, saves a screenshot of each and
 * checks the result. The first test looks for cut-off labels and buttons in two languages; the
 * second looks at the colours of the settings tabs under a dark palette. Both walk the tabs
 * through one helper that takes the check as a callback. The language scope is declared before the
 * environment, so the windows are built with the language in place and destroyed before it is
 * reset.
 */
#include "app/facts/AppInfo.h"
#include "app/shell/AboutWindowController.h"
#include "app/shell/HelpWindowController.h"
#include "app/shell/SettingsWindowController.h"
#include "tests/app/shell/ShellTestEnv.h"
#include "tests/support/app/Palettes.h"
#include "tests/support/app/QtPrinting.h"
#include "tests/support/app/Screenshot.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace VelaUI;
using namespace ShellTest;

namespace {

// Every label and button shown in `window` has the room its size hint asks for.
void expectNothingClipped(QWidget &window, const std::string &where) {
    // The search goes through all descendants, so it also returns labels on pages that are hidden
    // at the moment.
    for (QLabel *label : window.findChildren<QLabel *>()) {
        // isVisibleTo is false when a parent between the label and the window is hidden, which
        // leaves out the pages not shown.
        if (!label->isVisibleTo(&window) || label->text().isEmpty())
            continue;
        const QSize hint = label->sizeHint();
        // A wrapping label has no one width it needs, so the question is whether the height it got
        // holds the text wrapped at the width it got.
        if (label->wordWrap()) {
            EXPECT_LE(label->heightForWidth(label->width()), label->height())
                << where << ": " << label->text().toStdString();
        } else {
            EXPECT_LE(hint.width(), label->width()) << where << ": " << label->text().toStdString();
            EXPECT_LE(hint.height(), label->height()) << where << ": " << label->text().toStdString();
        }
    }
    for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(&window) || button->text().isEmpty())
            continue;
        EXPECT_LE(button->sizeHint().width(), button->width())
            << where << ": " << button->text().toStdString();
    }
}

// Opens the settings window at its smallest size and shows each tab in turn: a screenshot
// "settings-<tab>-<suffix>", then `check` with that name.
SettingsWindowController &
showEachSettingsTab(SettingsEnv &env, const std::string &suffix,
                    const std::function<void(SettingsWindowController &, const std::string &)> &check) {
    env.windows.showSettings(std::nullopt, {});
    SettingsWindowController &settings = *env.windows.settingsWindow();
    settings.resize(SettingsWindowController::minimumWindowSize);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return the window.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&settings, 5000));
    for (SettingsTab tab : SettingsTabs::allCases) {
        settings.select(tab);
        // A turn of the event loop handles what the tab change queued, and activating the layout
        // then applies any pending geometry. Without both, the screenshot and the measured sizes
        // could be those of an unfinished layout.
        QTest::qWait(1);
        settings.layout()->activate();
        const std::string name = "settings-" + std::string(SettingsTabs::rawValue(tab)) + "-" + suffix;
        TestSupport::saveScreenshot(settings, name);
        check(settings, name);
    }
    return settings;
}

} // namespace

TEST(ShellScreenshotsTest, SettingsHelpAndAboutAtTheirMinimumSizesInBothLanguages) {
    // Spelled as std::string because the list holds plain character pointers, which could not be
    // joined to "help-" with a plus.
    for (const std::string language : {"uk", "en"}) {
        LanguageScope scope(language);
        SettingsEnv env;
        SettingsWindowController &settings =
            showEachSettingsTab(env, language, [](SettingsWindowController &shown, const std::string &name) {
                expectNothingClipped(shown, name);
            });

        env.windows.showHelp({});
        HelpWindowController &help = *env.windows.helpWindow();
        help.resize(HelpWindowController::minimumWindowSize);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&help, 5000));
        help.layout()->activate();
        TestSupport::saveScreenshot(help, "help-" + language);
        expectNothingClipped(help, "help-" + language);

        AboutWindowController about(AppInfo::siteLanguage(), std::nullopt, AppData::directory());
        about.present();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about, 5000));
        TestSupport::saveScreenshot(about, "about-" + language);
        expectNothingClipped(about, "about-" + language);
        about.close();
        settings.close();
        help.close();
    }
}

TEST(ShellScreenshotsTest, SettingsTabsAreReadableInTheDarkPalette) {
    const QPalette dark = TestSupport::darkPalette();
    TestSupport::ApplicationPalette applied(dark);
    LanguageScope scope("uk");
    SettingsEnv env;
    showEachSettingsTab(env, "dark", [&](SettingsWindowController &shown, const std::string &name) {
        SCOPED_TRACE(name);
        // Comparing with an empty list, not just asking whether it is empty, prints what was found
        // when the check fails.
        EXPECT_EQ(TestSupport::unreadable(shown, dark.color(QPalette::Window)), QStringList());
        EXPECT_EQ(TestSupport::faintPlaceholders(shown), QStringList());
    }).close();
}
