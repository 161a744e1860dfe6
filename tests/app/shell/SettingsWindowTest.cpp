/*
 * Drives the settings window the way a user would and checks that each change reaches the stored
 * preferences. The window tests build a SettingsEnv, call showSettings, and only then fetch the
 * controller, because its pages and controls belong to the window that call opened. Controls are
 * looked up by name on a page, worked, and compared with env.preferences, the live object; reread
 * then compares against a second Preferences loaded from the settings file. The close callback
 * arrives on a later turn of the event loop, so tests that close a window wait for it instead of
 * checking straight away.
 */
#include "app/shell/SettingsWindowController.h"

#include "app/shell/EditorTypography.h"
#include "app/shell/SettingsSlider.h"
#include "app/shell/SettingsTabs.h"
#include "tests/app/shell/ShellTestEnv.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/QtPrinting.h"

#include <QLabel>
#include <QToolBar>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

using namespace VelaUI;
using namespace ShellTest;

// The array index doubles as the expected toolbar position, so "general" must give 0 and "about"
// must give 5. Each string must also survive the trip to a tab and back unchanged.
TEST(SettingsTabTest, RawValuesAreExactAndInToolbarOrder) {
    const char *raws[] = {"general", "ai", "saving", "editor", "formatting", "about"};
    for (std::size_t i = 0; i < std::size(raws); ++i) {
        auto tab = SettingsTabs::fromRawValue(raws[i]);
        // The lines below dereference tab, so a failed lookup has to end the test here.
        ASSERT_TRUE(tab) << raws[i];
        EXPECT_EQ(SettingsTabs::position(*tab), static_cast<int>(i));
        EXPECT_EQ(SettingsTabs::rawValue(*tab), raws[i]);
    }
    // The match is exact: another case, an empty string, an unknown word and a leading space all
    // give no tab.
    for (const char *other : {"General", "", "GENERAL", "settings", " general"})
        EXPECT_FALSE(SettingsTabs::fromRawValue(other)) << other;
}

// One window serves the whole test. A second showSettings call must hand back the same controller
// and at most move its selection. Nothing here closes the window, so the callbacks must leave the
// counter at 0.
TEST(SettingsWindowTest, OpensOnGeneralSwitchesTabsOnRequestAndTitlesFollow) {
    SettingsEnv env;
    int closed = 0;
    env.windows.showSettings(std::nullopt, [&] { ++closed; });
    SettingsWindowController *window = env.windows.settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->selectedTab(), SettingsTab::general);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Загальні"));
    EXPECT_TRUE(window->tabAction(SettingsTab::general)->isChecked());

    // The user picks Editor in the toolbar; a request for "ai" switches to the second page.
    window->tabAction(SettingsTab::editor)->trigger();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Редактор"));
    env.windows.showSettings(std::string("ai"), [&] { ++closed; });
    EXPECT_EQ(env.windows.settingsWindow(), window);
    EXPECT_EQ(window->selectedTab(), SettingsTab::ai);
    // Index 1 is the place of "ai" in the raw value list. Comparing pointers shows that tabAction
    // returns the toolbar's own action and not a second one for the same tab.
    EXPECT_EQ(window->tabAction(SettingsTab::ai), window->toolBar()->actions().at(1));
    EXPECT_TRUE(window->page(SettingsTab::ai)->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window, 5000));

    // Without a tab the last one stays; an unknown raw value changes nothing either.
    window->tabAction(SettingsTab::formatting)->trigger();
    env.windows.showSettings(std::nullopt, {});
    // Raw values are lower case, so this capitalised word names no tab. The request must keep the
    // current page rather than fall back to the first one.
    env.windows.showSettings(std::string("Formatting"), {});
    EXPECT_EQ(window->selectedTab(), SettingsTab::formatting);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Формат PO"));
    EXPECT_EQ(closed, 0);
}

TEST(SettingsWindowTest, CannotBeMadeSmallerThanItsMinimum) {
    SettingsEnv env;
    env.windows.showSettings(std::nullopt, {});
    SettingsWindowController *window = env.windows.settingsWindow();
    // This is the size the window opens with, before anything has resized it.
    EXPECT_EQ(window->size(), QSize(800, 680));
    // Qt holds resize() to the widget's minimum size, so asking for 500 by 400 must still leave at
    // least 720 by 600.
    window->resize(500, 400);
    EXPECT_GE(window->width(), 720);
    EXPECT_GE(window->height(), 600);
}

// Follows one window from opening to deletion and then opens another, to show that neither the
// selected tab nor the pages are carried over.
TEST(SettingsWindowTest, ClosingRunsTheCallbackOnceOnTheNextTurnAndReopeningBuildsFreshPages) {
    SettingsEnv env;
    int closed = 0;
    env.windows.showSettings(std::nullopt, [&] { ++closed; });
    // QPointer turns null when its object is destroyed, so the test can watch the window and its
    // page go without keeping them alive. A plain pointer would be left dangling and could not be
    // checked.
    QPointer<SettingsWindowController> first = env.windows.settingsWindow();
    QPointer<QWidget> firstPage = first->page(SettingsTab::general);
    // Leaving General gives the later check on the second window its meaning: a window that
    // remembered its tab would open on About.
    first->tabAction(SettingsTab::about)->trigger();
    first->close();
    first->close(); // a second close of the same window runs nothing more
    EXPECT_EQ(closed, 0) << "runs on the next turn, not inside close";
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed > 0; }, 5000));
    // Keeps the event loop turning after the first call, so that a second queued callback would
    // have time to raise the counter to 2.
    QTest::qWait(50);
    EXPECT_EQ(closed, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 5000)) << "the window is dropped";

    // The override stored meanwhile is what the new General tab starts from.
    InterfaceLanguage::setOverride("en");
    int closedAgain = 0;
    // A separate counter tells the two callbacks apart: closing the second window must raise
    // closedAgain and leave closed at 1.
    env.windows.showSettings(std::nullopt, [&] { ++closedAgain; });
    SettingsWindowController *second = env.windows.settingsWindow();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(firstPage.isNull());
    EXPECT_EQ(second->selectedTab(), SettingsTab::general);
    // qobject_cast gives null when the page is of another class, and the next line turns that into
    // a test failure before general is used.
    auto *general = qobject_cast<GeneralSettingsTab *>(second->page(SettingsTab::general));
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general->language(), "en");
    second->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closedAgain == 1; }, 5000));
    EXPECT_EQ(closed, 1);
}

namespace {

// A fresh Preferences over the same settings file, as the next start would read it.
std::shared_ptr<Preferences> reread(SettingsEnv &env) {
    // The sync has to come first, since the new store reads the file and would miss values still
    // held in memory. EXPECT is used because ASSERT returns without a value and would not compile
    // in a function with a result.
    EXPECT_TRUE(env.store->sync());
    return std::make_shared<Preferences>(std::make_shared<IniSettingsStore>());
}

} // namespace

// Works through one table of controls in a single window, so a row also sees what the rows before
// it changed. Once the autoSave row has run, for instance, the delay slider is disabled, as
// SavingTabFolderRowAndDelaySlider shows.
TEST(SettingsWritesTest, EveryControlWritesItsPreferenceAtOnce) {
    SettingsEnv env;
    env.windows.showSettings(std::nullopt, {});
    SettingsWindowController &window = *env.windows.settingsWindow();
    // value(0) gives an empty string for an empty list, which the next line catches. This first
    // family is what pick(1) must store, so both font boxes have one other entry ahead of the
    // families.
    const QString family = EditorTypography::families().value(0);
    ASSERT_FALSE(family.isEmpty()) << "no font family installed";

    // One control and what using it must store. read wraps the preference in a QVariant so that
    // texts, switches and numbers fit the same table.
    struct Case {
        SettingsTab tab;
        const char *control;
        std::function<void(QWidget &)> act;
        std::function<QVariant(const Preferences &)> read;
        QVariant expected;
    };
    // A click flips a check box, so the expected value of such a row is the opposite of the
    // default: restoreSession starts on and must end false, updateTranslatorOnSave starts off and
    // must end true. On wrapWidthUp one click goes from the default 79 to 80.
    auto click = [](QWidget &w) { qobject_cast<QAbstractButton *>(&w)->click(); };
    // The returned function keeps just the pointer to the text. That holds for string literals,
    // which live as long as the program, but not for a temporary string.
    auto type = [](const char *text) {
        return [text](QWidget &w) { typeText(&w, QString::fromUtf8(text)); };
    };
    // Passes the value to userMoved directly, so it can lie between two steps and show the
    // rounding: 2.34 must be stored as 2.3, 17.6 as 18 and 11.25 as 11.5.
    auto slide = [](double v) {
        return [v](QWidget &w) { qobject_cast<SettingsSlider *>(&w)->userMoved(v); };
    };
    // Emits activated, the signal a combo box sends when the user makes a choice. The box's own
    // current index is not moved by this, so the row tests the handler and the preference.
    auto pick = [](int index) {
        return [index](QWidget &w) { qobject_cast<QComboBox *>(&w)->activated(index); };
    };
    const Case cases[] = {
        {SettingsTab::general, "translatorName", type("Олена"),
         [](const Preferences &p) { return QVariant(p.translatorName()); }, QStringLiteral("Олена")},
        {SettingsTab::general, "translatorEmail", type("o@example.org"),
         [](const Preferences &p) { return QVariant(p.translatorEmail()); }, QStringLiteral("o@example.org")},
        {SettingsTab::general, "updateTranslatorOnSave", click,
         [](const Preferences &p) { return QVariant(p.updateTranslatorOnSave()); }, true},
        {SettingsTab::general, "restoreSession", click,
         [](const Preferences &p) { return QVariant(p.restoreSession()); }, false},
        {SettingsTab::general, "selectFirstUntranslated", click,
         [](const Preferences &p) { return QVariant(p.selectFirstUntranslated()); }, false},
        {SettingsTab::general, "focusEditorOnNavigation", click,
         [](const Preferences &p) { return QVariant(p.focusEditorOnNavigation()); }, false},
        {SettingsTab::general, "autoReloadExternal", click,
         [](const Preferences &p) { return QVariant(p.autoReloadExternal()); }, false},
        {SettingsTab::general, "showStatusBar", click,
         [](const Preferences &p) { return QVariant(p.showStatusBar()); }, false},
        {SettingsTab::saving, "autoSaveDelay", slide(2.34),
         [](const Preferences &p) { return QVariant(p.autoSaveDelay()); }, 2.3},
        {SettingsTab::saving, "autoSave", click, [](const Preferences &p) { return QVariant(p.autoSave()); },
         false},
        {SettingsTab::saving, "compileOnSave", click,
         [](const Preferences &p) { return QVariant(p.compileOnSave()); }, false},
        {SettingsTab::saving, "extraMODirectory", type("~/mo out"),
         [](const Preferences &p) { return QVariant(p.extraMODirectory()); }, QStringLiteral("~/mo out")},
        {SettingsTab::editor, "editorFontSize", slide(17.6),
         [](const Preferences &p) { return QVariant(p.editorFontSize()); }, 18.0},
        {SettingsTab::editor, "editorUsesMonospaced", click,
         [](const Preferences &p) { return QVariant(p.editorUsesMonospaced()); }, false},
        {SettingsTab::editor, "editorFontFamily", pick(1),
         [](const Preferences &p) { return QVariant(p.editorFontFamily()); }, family},
        {SettingsTab::editor, "listFontFamily", pick(1),
         [](const Preferences &p) { return QVariant(p.listFontFamily()); }, family},
        {SettingsTab::editor, "listFontSize", slide(11.25),
         [](const Preferences &p) { return QVariant(p.listFontSize()); }, 11.5},
        {SettingsTab::editor, "spellCheckEnabled", click,
         [](const Preferences &p) { return QVariant(p.spellCheckEnabled()); }, false},
        {SettingsTab::formatting, "poLineEnding", pick(2),
         [](const Preferences &p) { return QVariant(p.poLineEnding()); }, QStringLiteral("crlf")},
        {SettingsTab::formatting, "wrapWidthUp", click,
         [](const Preferences &p) { return QVariant(p.wrapWidth()); }, qint64(80)},
        {SettingsTab::formatting, "wrapLongLines", click,
         [](const Preferences &p) { return QVariant(p.wrapLongLines()); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        // The row's tab is opened before its page is searched, so the control is worked on the
        // page being shown.
        window.select(c.tab);
        QWidget *control = child<QWidget>(*window.page(c.tab), c.control);
        ASSERT_NE(control, nullptr);
        c.act(*control);
        EXPECT_EQ(c.read(*env.preferences), c.expected) << "at once";
        // A control that changed just the object in memory would pass the line above and fail
        // here, where the value has made the trip through the settings file.
        EXPECT_EQ(c.read(*reread(env)), c.expected) << "read back from the file";
    }
}

TEST(SettingsWritesTest, TextFieldsWriteEveryKeystrokeButNotAProgrammaticSet) {
    SettingsEnv env;
    env.windows.showSettings(std::nullopt, {});
    auto *name = child<QLineEdit>(*env.windows.settingsWindow(), "translatorName");
    ASSERT_NE(name, nullptr);
    QStringList seen;
    QObject::connect(env.preferences.get(), &Preferences::translatorNameChanged,
                     [&] { seen.push_back(env.preferences->translatorName()); });
    typeText(name, QStringLiteral("Ян"));
    // Two letters must give two signals, the first with "Я" alone. A field that stored its text on
    // losing the focus would not have written the first letter by itself.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Я"), QStringLiteral("Ян")}));

    // Shown from elsewhere: the field follows, writing nothing back.
    env.preferences->setTranslatorName(QStringLiteral("Олег"));
    EXPECT_EQ(name->text(), QStringLiteral("Олег"));
    // setText emits textChanged but not textEdited. A field that stored its text on textChanged
    // would overwrite the name here, and the two checks below would fail.
    name->setText(QStringLiteral("Set by code"));
    EXPECT_EQ(env.preferences->translatorName(), QStringLiteral("Олег"));
    EXPECT_EQ(reread(env)->translatorName(), QStringLiteral("Олег"));
}

// Moves many settings off their defaults, cancels the reset once and confirms it once. The outcome
// is then checked in three places: the live preferences, the file read again, and the widgets of
// the open window.
TEST(SettingsWritesTest, ResetAsksAndThenResetsEverythingButKeysAndLanguage) {
    // With this locale the decimal mark is a comma, which the "0,9 с" check further down relies
    // on. It is declared before env so that it is in force while the window is built and until env
    // is gone.
    const UserLocaleScope ukrainianNumbers("uk_UA");
    SettingsEnv env;
    Preferences &p = *env.preferences;
    p.setTranslatorName(QStringLiteral("Олена"));
    p.setAutoSave(false);
    p.setAutoSaveDelay(3.0);
    p.setWrapWidth(120);
    p.setPoLineEnding(QStringLiteral("crlf"));
    p.setEditorFontSize(18);
    p.setExtraMODirectory(QStringLiteral("/tmp/mo"));
    TestSupport::TempDir files;
    const auto po = files.path() / "a.po";
    TestSupport::writeFile(po, "msgid \"\"\nmsgstr \"\"\n");
    p.addRecent(po);
    p.rememberSession(std::vector<std::filesystem::path>{po});
    // The key and the language override are the two things the reset must leave alone, and both
    // are checked after it.
    env.platform.aiKeys.keys["provider.openai"] = "sk-test";
    InterfaceLanguage::setOverride("en");

    env.windows.showSettings(std::string("about"), {});
    SettingsWindowController &window = *env.windows.settingsWindow();
    auto *reset = child<QPushButton>(*window.page(SettingsTab::about), "resetAll");
    ASSERT_NE(reset, nullptr);

    // An answer is the index of the button pressed, in the order of asked.buttons below. It has to
    // be in place before the click, because the question is put while click() runs.
    env.platform.dialogs.answers = {0}; // "Скасувати"
    reset->click();
    ASSERT_EQ(env.platform.dialogs.asked.size(), 1u);
    // A reference into the list of requests, so it is read before the second click, which can add
    // a request and move the elements.
    const AlertRequest &asked = env.platform.dialogs.asked.front();
    EXPECT_EQ(asked.title, "Скинути налаштування?");
    EXPECT_EQ(asked.buttons, (std::vector<std::string>{"Скасувати", "Скинути"}));
    EXPECT_EQ(asked.cancelButton, 0u);
    EXPECT_EQ(asked.destructiveButton, 1u);
    EXPECT_EQ(p.translatorName(), QStringLiteral("Олена"));

    env.platform.dialogs.answers = {1}; // "Скинути"
    reset->click();
    auto fresh = reread(env);
    // The same defaults are demanded of the live object and of the one the next start would load,
    // so a reset that skipped either of them is caught.
    for (const Preferences *each : {&p, fresh.get()}) {
        EXPECT_EQ(each->translatorName(), QString());
        EXPECT_TRUE(each->autoSave());
        EXPECT_DOUBLE_EQ(each->autoSaveDelay(), 0.9);
        EXPECT_EQ(each->wrapWidth(), 79);
        EXPECT_EQ(each->extraMODirectory(), QString());
        EXPECT_TRUE(each->recentFiles().isEmpty());
    }
    EXPECT_TRUE(fresh->rememberedSession().empty());
    EXPECT_EQ(env.platform.aiKeys.keys.at("provider.openai"), "sk-test");
    EXPECT_EQ(InterfaceLanguage::override(), "en");

    // Every tab shows the defaults at once.
    EXPECT_EQ(child<QLineEdit>(*window.page(SettingsTab::general), "translatorName")->text(), QString());
    EXPECT_TRUE(child<QCheckBox>(*window.page(SettingsTab::saving), "autoSave")->isChecked());
    auto *delay = child<SettingsSlider>(*window.page(SettingsTab::saving), "autoSaveDelay");
    // Auto-save was off before the reset, and that disables the slider. An enabled slider shows
    // that the tab followed the switch back to on.
    EXPECT_TRUE(delay->isEnabled());
    EXPECT_EQ(delay->valueLabel()->text(), QStringLiteral("0,9 с"));
    EXPECT_EQ(child<QLineEdit>(*window.page(SettingsTab::saving), "extraMODirectory")->text(), QString());
    EXPECT_FALSE(child<QPushButton>(*window.page(SettingsTab::saving), "clearDirectory")->isEnabled());
    EXPECT_EQ(
        child<SettingsSlider>(*window.page(SettingsTab::editor), "editorFontSize")->valueLabel()->text(),
        QStringLiteral("14"));
    EXPECT_EQ(child<QComboBox>(*window.page(SettingsTab::formatting), "poLineEnding")->currentIndex(), 0);
    EXPECT_EQ(
        child<QWidget>(*window.page(SettingsTab::formatting), "wrapWidth")->findChild<QLabel *>()->text(),
        QStringLiteral("Ширина в символах: 79"));
}

// Three controls write the same folder preference: the text field, the folder panel and the clear
// button. The field and the clear button must also follow a change made through the others.
TEST(SettingsWritesTest, SavingTabFolderRowAndDelaySlider) {
    const UserLocaleScope ukrainianNumbers("uk_UA");
    SettingsEnv env;
    env.windows.showSettings(std::string("saving"), {});
    QWidget &page = *env.windows.settingsWindow()->page(SettingsTab::saving);
    auto *field = child<QLineEdit>(page, "extraMODirectory");
    auto *choose = child<QPushButton>(page, "chooseDirectory");
    auto *clear = child<QPushButton>(page, "clearDirectory");
    auto *delay = child<SettingsSlider>(page, "autoSaveDelay");
    auto *autoSave = child<QCheckBox>(page, "autoSave");
    EXPECT_FALSE(clear->isEnabled());

    // A cancelled panel changes nothing; a chosen folder replaces what was typed.
    typeText(field, QStringLiteral("typed"));
    // An empty chosenDirectory plays the part of a cancelled panel, so the typed text must survive
    // the click.
    env.chosenDirectory.reset();
    choose->click();
    EXPECT_EQ(env.preferences->extraMODirectory(), QStringLiteral("typed"));
    env.chosenDirectory = "/srv/мо файли";
    choose->click();
    EXPECT_EQ(env.preferences->extraMODirectory(), QStringLiteral("/srv/мо файли"));
    EXPECT_EQ(field->text(), QStringLiteral("/srv/мо файли"));
    EXPECT_TRUE(clear->isEnabled());
    clear->click();
    EXPECT_EQ(env.preferences->extraMODirectory(), QString());
    EXPECT_EQ(field->text(), QString());

    // The delay slider: its right end stores 5.0; switched off it keeps the value and is disabled.
    delay->userMoved(5.0);
    EXPECT_DOUBLE_EQ(env.preferences->autoSaveDelay(), 5.0);
    EXPECT_EQ(delay->valueLabel()->text(), QStringLiteral("5,0 с"));
    // Switching auto-save off must disable the slider without touching the stored delay, so that
    // switching it on again finds 5.0 where it was.
    autoSave->click();
    EXPECT_FALSE(delay->isEnabled());
    EXPECT_EQ(delay->valueLabel()->text(), QStringLiteral("5,0 с"));
    EXPECT_DOUBLE_EQ(env.preferences->autoSaveDelay(), 5.0);
    autoSave->click();
    EXPECT_TRUE(delay->isEnabled());
}

// Starts one step above the lower limit of 40, so a single click reaches it. The upper limit of
// 240 is then set through the preference.
TEST(SettingsWritesTest, FormattingStepperStaysWithinItsLimitsAndUnknownEndingSelectsNothing) {
    SettingsEnv env;
    env.preferences->setWrapWidth(41);
    env.preferences->setPoLineEnding(QStringLiteral("cr"));
    env.windows.showSettings(std::string("formatting"), {});
    QWidget &page = *env.windows.settingsWindow()->page(SettingsTab::formatting);
    // An index of -1 means that a combo box has no current item. The stored "cr" matches none of
    // the entries and must not be shown as one of them.
    EXPECT_EQ(child<QComboBox>(page, "poLineEnding")->currentIndex(), -1);
    auto *down = child<QToolButton>(page, "wrapWidthDown");
    auto *up = child<QToolButton>(page, "wrapWidthUp");
    down->click();
    EXPECT_EQ(env.preferences->wrapWidth(), 40);
    EXPECT_FALSE(down->isEnabled());
    // click() does nothing on a disabled button, so the width must stay at 40 instead of going to
    // 39.
    down->click();
    EXPECT_EQ(env.preferences->wrapWidth(), 40);
    // The change comes from the preference and not from a button, so this also shows that both
    // buttons follow the stored width.
    env.preferences->setWrapWidth(240);
    EXPECT_FALSE(up->isEnabled());
    EXPECT_TRUE(down->isEnabled());
    auto labels = child<QWidget>(page, "wrapWidth")->findChildren<QLabel *>();
    // Calling front() on an empty list is undefined, so the count is settled before the label is
    // read.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text(), QStringLiteral("Ширина в символах: 240"));
    child<QCheckBox>(page, "wrapLongLines")->click();
    EXPECT_FALSE(child<QWidget>(page, "wrapWidth")->isEnabled());
    EXPECT_EQ(labels.front()->text(), QStringLiteral("Ширина в символах: 240"));
}
