/*
 * Checks how LocaleText applies the rules of a given language to capital letters, language names,
 * sorting, and dates and times. The language is passed in each time, while the time zone is the
 * host's and has to be set around the calls.
 */
#include "core/text/LocaleText.h"

#include "tests/support/ZoneOverride.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace VelaCore;

TEST(LocaleTextTest, UppercasesTheFirstCharacterUnderTheLanguage) {
    struct Case {
        std::string text, language, expected;
    };
    // One letter may grow into two, as ß does, and the rest of the text stays untouched.
    const Case cases[] = {
        {"ukrainisch", "de", "Ukrainisch"},
        {"istanbul", "tr", "İstanbul"},
        {"istanbul", "en", "Istanbul"},
        {"e\u0301cole", "fr", "E\u0301cole"}, // the whole first character, mark included
        {"ßtraße", "de", "SStraße"},
        {"", "en", ""},
        {"Already", "en", "Already"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text + " " + c.language);
        EXPECT_EQ(LocaleText::uppercasingFirstCharacter(c.text, c.language), c.expected);
    }
}

// Either separator is accepted in a code. An unknown code or display language gives nullopt, with
// no fallback to another language's name.
TEST(LocaleTextTest, DisplayNamesComeOnlyFromTheRequestedLanguage) {
    EXPECT_EQ(LocaleText::languageDisplayName("pt_BR", "en"), "Portuguese (Brazil)");
    EXPECT_EQ(LocaleText::languageDisplayName("uk", "pt-BR"), "ucraniano");
    EXPECT_EQ(LocaleText::languageDisplayName("uk", "zz"), std::nullopt);
    EXPECT_EQ(LocaleText::languageDisplayName("qq", "en"), std::nullopt);
}

TEST(LocaleTextTest, NameCollatorSortsLikeAFileBrowser) {
    LocaleText::NameCollator collator("en");
    std::vector<std::string> names = {"file10", "File9", "file9", "éclair",
                                      "eclair", "Zeta",  "alpha", "ｆｉｌｅ1"};
    std::stable_sort(names.begin(), names.end(),
                     [&](const std::string &a, const std::string &b) { return collator.compare(a, b) < 0; });
    // Digits compare by value, so 9 comes before 10, and full-width letters sort among the plain
    // ones.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "eclair", "éclair", "ｆｉｌｅ1", "file9", "File9",
                                               "file10", "Zeta"}));
    EXPECT_EQ(collator.compare("a", "a"), 0);
    EXPECT_NE(collator.compare("a", "A"), 0); // ties are broken, only identical names are equal
    // Two spellings of the same accented letter count as identical although their bytes differ.
    EXPECT_EQ(collator.compare("e\u0301", "é"), 0);
    LocaleText::NameCollator ukrainian("uk");
    // The Ukrainian alphabet has Г, Ґ, Д in this order.
    EXPECT_LT(ukrainian.compare("Ґанок", "Дім"), 0);
    EXPECT_LT(ukrainian.compare("Гора", "Ґанок"), 0);
}

TEST(LocaleTextTest, MediumDateAndTimeFollowTheLocaleAndTheHostZone) {
    const auto time =
        std::chrono::system_clock::time_point(std::chrono::seconds(1767625445)); // 2026-01-05 15:04:05Z
    struct Case {
        const char *zone, *locale, *dateTime, *timeOnly;
    } cases[] = {
        {"UTC", "en_US", "Jan 5, 2026, 3:04:05\u202FPM", "3:04:05\u202FPM"},
        {"UTC", "en-US", "Jan 5, 2026, 3:04:05\u202FPM", "3:04:05\u202FPM"},
        {"UTC", "uk", "5 \u0441\u0456\u0447. 2026\u202F\u0440., 15:04:05", "15:04:05"},
        {"UTC", "de_DE", "05.01.2026, 15:04:05", "15:04:05"},
        {"Asia/Kathmandu", "de_DE", "05.01.2026, 20:49:05", "20:49:05"},
        {"America/St_Johns", "en_US", "Jan 5, 2026, 11:34:05\u202FAM", "11:34:05\u202FAM"},
    };
    // Kathmandu is 5:45 ahead of UTC, turning 15:04 into 20:49; St. John's is 3:30 behind in
    // January, giving 11:34.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.locale);
        // Must exist before the calls, which take no zone.
        TestSupport::ZoneOverride zone(c.zone);
        EXPECT_EQ(LocaleText::mediumDateTime(time, c.locale), c.dateTime);
        EXPECT_EQ(LocaleText::mediumTime(time, c.locale), c.timeOnly);
    }
}
