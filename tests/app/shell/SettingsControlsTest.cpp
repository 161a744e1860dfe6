/*
 * Checks the controls of the settings window: how a slider rounds and words its value, how the
 * editor tab's previews and font pickers treat unusual stored values, and how the language picker
 * is filled and offers a restart. Most tests build a tab on a fresh environment, act on it through
 * its child widgets and read back the preferences. Whatever a tab reads while it is built, such as
 * stored fonts or the interface language, has to be set before that.
 */
#include "app/shell/EditorTypography.h"
#include "app/shell/SettingsSlider.h"
#include "app/shell/SettingsTabs.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"
#include "tests/app/shell/ShellTestEnv.h"
#include "tests/support/app/QtPrinting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace VelaUI;
using namespace ShellTest;

TEST(SettingsSliderTest, SnapsToTheStepWithinTheRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        // A value halfway between two steps goes up: 11.25 lies between 11.0 and 11.5 and gives
        // 11.5. Values outside the range end at the nearer bound, so 20.3 becomes 20, and a value
        // that is not a number becomes the lower bound.
        double v, lower, upper, step, expected;
    } cases[] = {
        // list font: 10...20 by 0.5
        {11.2, 10, 20, 0.5, 11.0},
        {11.25, 10, 20, 0.5, 11.5},
        {11.3, 10, 20, 0.5, 11.5},
        {9.0, 10, 20, 0.5, 10.0},
        {20.3, 10, 20, 0.5, 20.0},
        // autosave delay: 0.3...5.0 by 0.1
        {0.26, 0.3, 5.0, 0.1, 0.3},
        {0.1, 0.3, 5.0, 0.1, 0.3},
        {2.34, 0.3, 5.0, 0.1, 2.3},
        {2.35, 0.3, 5.0, 0.1, 2.4},
        {4.96, 0.3, 5.0, 0.1, 5.0},
        {7.0, 0.3, 5.0, 0.1, 5.0},
        {nan, 0.3, 5.0, 0.1, 0.3},
        // editor font: whole numbers 11...20
        {11.4, 11, 20, 1, 11},
        {11.5, 11, 20, 1, 12},
        {19.6, 11, 20, 1, 20},
        {3, 11, 20, 1, 11},
        {40, 11, 20, 1, 20},
    };
    for (const Case &c : cases) {
        const double snapped = SettingsSlider::snap(c.v, c.lower, c.upper, c.step);
        // This comparison accepts neighbouring doubles, so a sum such as 2.3000000000000003 would
        // pass for 2.3. Seventeen significant digits tell any two doubles apart, which makes the
        // second check exact.
        EXPECT_DOUBLE_EQ(snapped, c.expected) << c.v << " in " << c.lower << "..." << c.upper;
        // What is stored is the decimal value itself, not a neighbour of it.
        EXPECT_EQ(QString::number(snapped, 'g', 17), QString::number(c.expected, 'g', 17)) << c.v;
    }
}

TEST(SettingsSliderTest, ValueTextsInUkrainianAndEnglish) {
    struct Case {
        double value;
        // The number of decimals is fixed, not a maximum: 5.0 with one digit keeps its zero, and
        // 14 with none has no separator.
        int digits;
        bool seconds;
        const char *uk;
        const char *en;
    } cases[] = {
        {0.9, 1, true, "0,9 с", "0.9 s"}, {5.0, 1, true, "5,0 с", "5.0 s"}, {14, 0, false, "14", "14"},
        {11.5, 1, false, "11,5", "11.5"}, {40, 0, false, "40", "40"},       {10, 1, false, "10,0", "10.0"},
    };
    for (const char *language : {"uk", "en"}) {
        // The interface language decides the letter for seconds and the locale decides the decimal
        // separator. Both follow the same code here; the next test sets them apart.
        LanguageScope scope(language);
        for (const Case &c : cases)
            EXPECT_EQ(SettingsSlider::valueText(c.value, c.digits, c.seconds,
                                                QLocale(QString::fromLatin1(language))),
                      QString::fromUtf8(std::string_view(language) == "uk" ? c.uk : c.en))
                << language << " " << c.value;
    }
}

TEST(SettingsSliderTest, TheValueIsWrittenInTheUsersNumberFormatWhateverTheInterfaceLanguage) {
    struct Case {
        const char *language; // of the interface
        const char *locale;   // of the user
        const char *fontSize;
        const char *delay;
    } cases[] = {
        {"en", "de_DE", "11,5", "0,9 s"},
        {"uk", "en_US", "11.5", "0.9 с"},
        {"uk", "uk_UA", "11,5", "0,9 с"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " interface, " + c.locale);
        LanguageScope scope(c.language);
        // Both scopes must be in force before the sliders are built, because the labels are read
        // straight afterwards without a move of the slider.
        UserLocaleScope locale(c.locale);
        // The sliders keep no copy that the test relies on: they read and write these variables
        // through the two functions they are given.
        double size = 11.5, delay = 0.9;
        SettingsSlider fontSize(
            {QStringLiteral("size"), 10, 20, 0.5, 1, false}, [&] { return size; },
            [&](double v) { size = v; });
        SettingsSlider pause(
            {QStringLiteral("pause"), 0.3, 5.0, 0.1, 1, true}, [&] { return delay; },
            [&](double v) { delay = v; });
        EXPECT_EQ(fontSize.valueLabel()->text(), QString::fromUtf8(c.fontSize));
        EXPECT_EQ(pause.valueLabel()->text(), QString::fromUtf8(c.delay));
    }
}

TEST(EditorSettingsTest, PreviewsClampTheStoredSizeWhileTheSliderShowsItAsStored) {
    SettingsEnv env;
    env.preferences->setEditorFontSize(40);
    env.preferences->setListFontSize(std::numeric_limits<double>::quiet_NaN());
    EditorSettingsTab tab(env.context());
    // The label shows 40 although that is above the slider's usual range, so the user sees what is
    // really stored.
    EXPECT_EQ(child<SettingsSlider>(tab, "editorFontSize")->valueLabel()->text(), QStringLiteral("40"));
    // The preview limits the size by itself: 40 comes down to 32, and further below 5 goes up to
    // 9. A size that is not a number falls back to 14.
    EXPECT_DOUBLE_EQ(tab.editorPreview()->font().pointSizeF(), ViewStyle::qtPointSize(32));
    EXPECT_DOUBLE_EQ(tab.listPreview()->font().pointSizeF(), ViewStyle::qtPointSize(14));
    // The tab is not rebuilt from here on, so these checks also show that the preview follows a
    // changed preference.
    env.preferences->setEditorFontSize(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(tab.editorPreview()->font().pointSizeF(), ViewStyle::qtPointSize(14));
    env.preferences->setEditorFontSize(5);
    EXPECT_DOUBLE_EQ(tab.editorPreview()->font().pointSizeF(), ViewStyle::qtPointSize(9));
}

TEST(EditorSettingsTest, ChoosingAFamilyDisablesTheMonospacedSwitchAndAMissingFamilyIsKept) {
    SettingsEnv env;
    const QString gone = QStringLiteral("No Such Family 7f3a");
    // Set before the tab exists, so the picker meets the unknown family while it is being filled.
    env.preferences->setListFontFamily(gone);
    EditorSettingsTab tab(env.context());
    auto *editorPicker = child<QComboBox>(tab, "editorFontFamily");
    auto *listPicker = child<QComboBox>(tab, "listFontFamily");
    auto *monospaced = child<QCheckBox>(tab, "editorUsesMonospaced");
    EXPECT_EQ(editorPicker->itemText(0), QStringLiteral("Системний"));
    EXPECT_EQ(editorPicker->currentIndex(), 0);
    EXPECT_TRUE(monospaced->isEnabled());

    // A family that is not installed: nothing selected, the preference stays, the preview falls back.
    EXPECT_EQ(listPicker->currentIndex(), -1);
    // Filling the picker without a match must not write an empty choice back, or a font that is
    // missing for a while would be forgotten.
    EXPECT_EQ(env.preferences->listFontFamily(), gone);
    EXPECT_EQ(tab.listPreview()->font().family(), ViewStyle::systemFont(11.5).family());

    // At least one installed family has to follow the system entry, or there would be nothing to
    // choose at index 1.
    ASSERT_GT(editorPicker->count(), 1);
    // Qt sends this signal when the user picks an item, and not when code changes the index, so
    // emitting it stands for the user's choice.
    editorPicker->activated(1);
    EXPECT_EQ(env.preferences->editorFontFamily(), editorPicker->itemText(1));
    EXPECT_FALSE(monospaced->isEnabled());
    editorPicker->activated(0);
    // The system font is stored as an empty name, not as the text shown in the picker.
    EXPECT_EQ(env.preferences->editorFontFamily(), QString());
    EXPECT_TRUE(monospaced->isEnabled());
}

TEST(EditorTypographyTest, FamiliesSortLikeFileNames) {
    const QStringList sorted = EditorTypography::sorted({QStringLiteral("Serif 10"), QStringLiteral("Mono"),
                                                         QStringLiteral("serif 2"), QStringLiteral("Sans B"),
                                                         QStringLiteral("Serif 2"), QStringLiteral("sans b"),
                                                         QStringLiteral("Sans a")});
    auto at = [&](const char *name) { return sorted.indexOf(QString::fromLatin1(name)); };
    EXPECT_EQ(at("Mono"), 0);
    EXPECT_LT(at("Sans a"), at("Sans B"));
    // The two names differ in case alone, so they must be neighbours, but which comes first is
    // left open.
    EXPECT_EQ(std::abs(at("Sans B") - at("sans b")), 1) << sorted.join(u'|').toStdString();
    EXPECT_EQ(std::abs(at("Serif 2") - at("serif 2")), 1) << sorted.join(u'|').toStdString();
    // Numbers inside names compare by value, so 2 comes before 10. Comparing character by
    // character would put "Serif 10" first, because "1" is less than "2".
    EXPECT_LT(std::max(at("Serif 2"), at("serif 2")), at("Serif 10")) << sorted.join(u'|').toStdString();
    // The installed list is in that order too.
    EXPECT_EQ(EditorTypography::families(), EditorTypography::sorted(EditorTypography::families()));
}

// Each language named in its own language, sorted as the interface language sorts names: Ukrainian collation
// puts Cyrillic before Latin (ICU's uk and en collators give these orders).
TEST(GeneralSettingsTest, LanguagePickerListsSystemDividerAndLanguagesInTheirOwnNamesInTheInterfaceOrder) {
    const QString english = QStringLiteral("English"), ukrainian = QStringLiteral("Українська");
    const std::pair<const char *, QStringList> cases[] = {
        {"uk", {ukrainian, english}},
        {"en", {english, ukrainian}},
    };
    // The language is global to the process, so the destructor puts it back even when a failed
    // assertion leaves the test early; later tests then start from the same state.
    struct Restore {
        std::string language = VelaCore::Localization::interfaceLanguage();
        ~Restore() { VelaCore::Localization::setInterfaceLanguage(language); }
    } restore;
    for (const auto &[interface, order] : cases) {
        SCOPED_TRACE(interface);
        VelaCore::Localization::setInterfaceLanguage(interface);
        SettingsEnv env;
        GeneralSettingsTab tab(env.context(), "");
        auto *picker = child<QComboBox>(tab, "language");
        // The four rows are the system choice, the divider and the two languages.
        ASSERT_EQ(picker->count(), 4);
        EXPECT_EQ(picker->itemText(0), qs(VelaCore::tr("Як у системі")));
        EXPECT_EQ(picker->itemData(0).toString(), QString());
        // Whether a row can be chosen is known to the model and not to the picker, so the test
        // needs the standard item model behind it.
        auto *model = qobject_cast<QStandardItemModel *>(picker->model());
        ASSERT_NE(model, nullptr);
        EXPECT_FALSE(model->item(1)->isEnabled()) << "a divider";
        EXPECT_EQ((QStringList{picker->itemText(2), picker->itemText(3)}), order);
        // The row is looked up by its text because its position changes with the interface
        // language, while the stored code must not.
        EXPECT_EQ(picker->itemData(picker->findText(ukrainian)).toString(), QStringLiteral("uk"));
        EXPECT_EQ(picker->itemData(picker->findText(english)).toString(), QStringLiteral("en"));
        EXPECT_EQ(picker->currentIndex(), 0);
    }
}

TEST(GeneralSettingsTest, RestartRowShowsExactlyWhileTheChoiceDiffersFromTheLanguageAtLaunch) {
    struct Case {
        // No value means that no language was forced at launch. In the choice below, the empty
        // string means the same: follow the system.
        std::optional<std::string> atLaunch;
        std::string choice;
        bool restart;
        // Choosing the system language removes the override instead of storing an empty one, so a
        // launch in "uk" followed by "" ends with no value and still needs a restart.
        std::optional<std::string> stored;
    } cases[] = {
        {std::nullopt, "", false, std::nullopt},
        {std::nullopt, "uk", true, "uk"},
        {std::nullopt, "en", true, "en"},
        {"uk", "", true, std::nullopt},
        {"uk", "uk", false, "uk"},
        {"en", "uk", true, "uk"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.atLaunch.value_or("none") + " → " + c.choice);
        SettingsEnv env;
        env.languageAtLaunch = c.atLaunch;
        // The stored override has to agree with the language at launch before the tab is built, as
        // it would in a program that has just started.
        InterfaceLanguage::setOverride(c.atLaunch);
        GeneralSettingsTab tab(env.context(), c.atLaunch.value_or(""));
        // A child widget counts as visible only while its window is shown, so without this the
        // button check would fail in the cases that offer a restart.
        tab.show();
        EXPECT_FALSE(tab.offersRestart());
        tab.chooseLanguage(c.choice);
        EXPECT_EQ(tab.offersRestart(), c.restart);
        auto *relaunch = child<QPushButton>(tab, "relaunch");
        EXPECT_EQ(relaunch->isVisible(), c.restart);
        EXPECT_EQ(InterfaceLanguage::override(), c.stored);
        if (c.restart) {
            relaunch->click();
            // The fake platform counts the requests, so the click is seen to ask for exactly one
            // relaunch without restarting anything.
            EXPECT_EQ(env.platform.application.relaunchCount, 1);
        }
    }
}
