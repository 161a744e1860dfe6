/*
 * Checks how the interface language is chosen and its table of texts installed. A usable stored
 * override comes first, then the languages named by the locale variables, then English. Each wish
 * is matched against the codes that have a table, so the result is one of those codes. The tests
 * share the process environment and one settings file: the variables are put back by a guard
 * object, while the file stays until a test removes it.
 */
#include "app/facts/InterfaceLanguage.h"

#include "app/facts/SettingsStore.h"
#include "core/text/Localization.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QSettings>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

using namespace VelaUI;

namespace {

// Sets the locale variables for one test and puts the previous values back.
class LocaleVariables {
public:
    // The fields pair up with the variables in the order in which the environment is read, and an
    // empty field unsets its variable instead of setting it to an empty text.
    explicit LocaleVariables(const InterfaceLanguage::Environment &environment) {
        for (auto [name, value] :
             {std::pair{"LANGUAGE", &environment.language}, std::pair{"LC_ALL", &environment.lcAll},
              std::pair{"LC_MESSAGES", &environment.lcMessages}, std::pair{"LANG", &environment.lang}}) {
            // The old value is copied into a string at once, because a later setenv or unsetenv
            // may invalidate the pointer that getenv returned. A variable that was not set is kept
            // as nullopt, so that the destructor unsets it again.
            const char *old = std::getenv(name);
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            if (value->empty())
                unsetenv(name);
            else
                setenv(name, value->c_str(), 1);
        }
    }
    ~LocaleVariables() {
        for (const auto &[name, value] : saved_)
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
        // The installed table and language are global too; without this reset the next test would
        // start with the texts of this one.
        VelaCore::Localization::install(nullptr);
        VelaCore::Localization::setInterfaceLanguage("");
    }

private:
    std::vector<std::pair<const char *, std::optional<std::string>>> saved_;
};

// The settings store's file, where the override is read from.
QString settingsFile() {
    return QFile::decodeName(IniSettingsStore::defaultFile().c_str());
}

// Writes the settings file the way the settings store keeps it.
void storeSettings(const std::function<void(QSettings &)> &write) {
    // QSettings is given a file in a folder that may not exist yet on the first call.
    QDir().mkpath(QFileInfo(settingsFile()).path());
    QSettings settings(settingsFile(), QSettings::IniFormat);
    write(settings);
    // Writes now and fills in the status; without it a failed write would pass unnoticed here.
    settings.sync();
    ASSERT_EQ(settings.status(), QSettings::NoError);
}

void storeArray(const QStringList &languages) {
    storeSettings([&](QSettings &settings) {
        // The array form is a group with a size entry and numbered elements, each holding its text
        // under the key "value". The size is given up front, so an empty list is stored as an
        // array of size 0.
        settings.beginWriteArray(QStringLiteral("AppleLanguages"), static_cast<int>(languages.size()));
        for (int i = 0; i < languages.size(); ++i) {
            settings.setArrayIndex(i);
            settings.setValue(QStringLiteral("value"), languages[i]);
        }
        settings.endArray();
    });
}

} // namespace

TEST(InterfaceLanguageTest, CodesAreTheBuildsLocalizations) {
    EXPECT_EQ(InterfaceLanguage::codes(), (std::vector<std::string>{"uk", "en"}));
}

// LANGUAGE is a list split at colons, and its empty items are skipped: ":fr::en_GB:" has no table
// for fr, then en_GB falls back to en. If no item fits, the first set one of LC_ALL, LC_MESSAGES
// and LANG decides alone: C in LC_ALL gives en although LANG asks for uk. Unlike in GNU gettext,
// LANGUAGE still counts under the C locale, so "uk" with LC_ALL=C gives uk.
TEST(InterfaceLanguageTest, ChoiceWithoutOverrideFollowsTheSystemLanguagesThatHaveATable) {
    struct Case {
        InterfaceLanguage::Environment environment; // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
        const char *expected;
    } cases[] = {
        {{"", "", "", ""}, "en"},
        {{"uk", "", "", ""}, "uk"},
        {{"en", "", "", "uk_UA.UTF-8"}, "en"},
        {{"fr:uk", "", "", ""}, "uk"},
        {{"fr", "", "", ""}, "en"},
        {{"fr", "", "", "uk_UA.UTF-8"}, "uk"},
        {{":fr::en_GB:", "", "", "uk_UA.UTF-8"}, "en"},
        {{"pt_BR:UK", "", "", ""}, "uk"},
        {{"", "uk_UA.UTF-8", "", "en_US.UTF-8"}, "uk"},
        {{"", "en_US.UTF-8", "uk_UA.UTF-8", "uk_UA.UTF-8"}, "en"},
        {{"", "", "uk_UA.UTF-8", "en_US.UTF-8"}, "uk"},
        {{"", "", "", "uk_UA.UTF-8"}, "uk"},
        {{"", "", "", "uk_UA@euro"}, "uk"},
        {{"", "C", "", "uk_UA.UTF-8"}, "en"},
        {{"", "C.UTF-8", "", "uk_UA.UTF-8"}, "en"},
        {{"", "", "POSIX", "uk_UA.UTF-8"}, "en"},
        {{"", "", "", "C"}, "en"},
        {{"uk", "C", "", ""}, "uk"},
        {{"", "de_DE.UTF-8", "", ""}, "en"},
    };
    for (const auto &c : cases) {
        const auto &e = c.environment;
        EXPECT_EQ(InterfaceLanguage::choose(std::nullopt, e), c.expected)
            << "LANGUAGE=" << e.language << " LC_ALL=" << e.lcAll << " LC_MESSAGES=" << e.lcMessages
            << " LANG=" << e.lang;
    }
    // An override wins even where each variable that is set asks for the other language.
    EXPECT_EQ(InterfaceLanguage::choose(std::string("uk"), {"en", "en_US", "", ""}), "uk");
    EXPECT_EQ(InterfaceLanguage::choose(std::string("en"), {"uk", "", "", "uk_UA"}), "en");
}

TEST(InterfaceLanguageTest, MatchPrefersTheWholeCodeThenItsLanguage) {
    // With both pt and pt_BR on offer, pt-BR finds the whole code once its hyphen is read as an
    // underscore, while pt_PT.UTF-8 loses its encoding, finds no pt_PT and falls back to pt. The
    // order of wishes outranks exactness: uk-UA before pt gives uk.
    const std::vector<std::string> codes = {"pt", "pt_BR", "uk"};
    using List = std::vector<std::string>;
    EXPECT_EQ(InterfaceLanguage::match(List{"pt-BR"}, codes), "pt_BR");
    EXPECT_EQ(InterfaceLanguage::match(List{"pt_PT.UTF-8"}, codes), "pt");
    EXPECT_EQ(InterfaceLanguage::match(List{"uk-UA", "pt"}, codes), "uk");
    EXPECT_EQ(InterfaceLanguage::match(List{"fr", ""}, codes), std::nullopt);
    EXPECT_EQ(InterfaceLanguage::match(List{}, codes), std::nullopt);
}

TEST(InterfaceLanguageTest, NoSettingsFileMeansNoOverride) {
    // Holds only while no earlier test sharing this config folder has stored anything.
    // XDG_CONFIG_HOME must be set as well, since a std::string cannot be made from null.
    EXPECT_FALSE(QFileInfo::exists(settingsFile()));
    EXPECT_EQ(InterfaceLanguage::override(), std::nullopt);
    EXPECT_EQ(settingsFile().toStdString(),
              std::string(std::getenv("XDG_CONFIG_HOME")) + "/Quillmarch/Quillmarch.conf");
}

// A list without any known language gives no override, not English, so that the system's languages
// still get their turn.
TEST(InterfaceLanguageTest, StoredOverrideIsMatchedAgainstTheTablesNeverReturnedAsStored) {
    struct Case {
        QStringList stored;
        std::optional<std::string> expected;
    } cases[] = {
        {{QStringLiteral("uk")}, "uk"},         {{QStringLiteral("uk-UA")}, "uk"},
        {{QStringLiteral("en_GB")}, "en"},      {{QStringLiteral("fr"), QStringLiteral("en")}, "en"},
        {{QStringLiteral("fr")}, std::nullopt}, {{}, std::nullopt},
    };
    for (const auto &c : cases) {
        // Each case starts without a file, so no element of a longer list before it stays behind.
        QFile::remove(settingsFile());
        storeArray(c.stored);
        EXPECT_EQ(InterfaceLanguage::override(), c.expected) << c.stored.join(u',').toStdString();
    }
}

TEST(InterfaceLanguageTest, AnythingButAnArrayOfTextsIsNoOverride) {
    // As the settings store reads lists: a plain value is not one, and one element that is not a text
    // spoils the whole list.
    for (const QVariant &value : {QVariant(QStringLiteral("en")), QVariant(QStringList{QStringLiteral("en")}),
                                  QVariant(QRect(1, 2, 3, 4))}) {
        QFile::remove(settingsFile());
        storeSettings(
            [&](QSettings &settings) { settings.setValue(QStringLiteral("AppleLanguages"), value); });
        EXPECT_EQ(InterfaceLanguage::override(), std::nullopt) << value.toString().toStdString();
    }
    // The first element alone would give uk; the rectangle after it must undo that.
    QFile::remove(settingsFile());
    storeSettings([](QSettings &settings) {
        settings.beginWriteArray(QStringLiteral("AppleLanguages"), 2);
        settings.setArrayIndex(0);
        settings.setValue(QStringLiteral("value"), QStringLiteral("uk"));
        settings.setArrayIndex(1);
        settings.setValue(QStringLiteral("value"), QRect(1, 2, 3, 4));
        settings.endArray();
    });
    EXPECT_EQ(InterfaceLanguage::override(), std::nullopt);
}

TEST(InterfaceLanguageTest, LoadTableReadsTheBuiltEnglishCatalogAndRefusesOtherFiles) {
    auto built = TestSupport::quillmarchBinary().parent_path() / "share/quillmarch/locale/en.mo";
    auto table = InterfaceLanguage::loadTable(built);
    ASSERT_NE(table, nullptr) << built;
    EXPECT_EQ(table->at("Вкажіть хоча б один .po файл."), "Specify at least one .po file.");
    // In an MO file the empty msgid carries the header, which must not be served as a translation.
    EXPECT_EQ(table->count(""), 0u);

    TestSupport::TempDir dir;
    TestSupport::writeFile(dir / "bad.mo", "not a catalog");
    EXPECT_EQ(InterfaceLanguage::loadTable(dir / "bad.mo"), nullptr);
    EXPECT_EQ(InterfaceLanguage::loadTable(dir / "missing.mo"), nullptr);
}

TEST(InterfaceLanguageTest, InstallAtLaunchInstallsTheChosenTable) {
    {
        // Each block ends its guard before the next one begins, so each saves and restores the
        // true outer values. The first two blocks also need a settings file without a usable
        // override. Here fr has no table, so en follows, and LANG is not reached.
        LocaleVariables english({"fr:en", "", "", "uk_UA.UTF-8"});
        EXPECT_EQ(InterfaceLanguage::installAtLaunch(), "en");
        EXPECT_EQ(VelaCore::Localization::interfaceLanguage(), "en");
        EXPECT_EQ(VelaCore::tr("%@: зауважень: %lld", "a.po", 3), "a.po: issues: 3");
    }
    {
        LocaleVariables ukrainian({"", "", "", "uk_UA.UTF-8"});
        EXPECT_EQ(InterfaceLanguage::installAtLaunch(), "uk");
        EXPECT_EQ(VelaCore::Localization::interfaceLanguage(), "uk");
        // The keys are the Ukrainian texts themselves, so the same call gives its key back with
        // the values filled in.
        EXPECT_EQ(VelaCore::tr("%@: зауважень: %lld", "a.po", 3), "a.po: зауважень: 3");
    }
    {
        // The stored choice beats the system's languages.
        storeArray({QStringLiteral("uk")});
        LocaleVariables english({"en", "", "", ""});
        EXPECT_EQ(InterfaceLanguage::installAtLaunch(), "uk");
        EXPECT_EQ(VelaCore::tr("Некоректний JSON."), "Некоректний JSON.");
    }
}
