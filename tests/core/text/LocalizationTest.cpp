/*
 * Checks that tr looks its key up in the installed table, uses the key itself when there is no
 * entry, and fills in the arguments.
 */
#include "core/text/Localization.h"

#include <gtest/gtest.h>

using namespace VelaCore;

TEST(LocalizationTest, InterpolatesIntegersTextsAndPercent) {
    EXPECT_EQ(tr("Рядок %lld: %@", 12, std::string("помилка")), "Рядок 12: помилка");
    EXPECT_EQ(tr("100%% готово"), "100% готово");
    EXPECT_EQ(tr("%lld з %lld", -3, 9223372036854775807LL), "-3 з 9223372036854775807");
}

TEST(LocalizationTest, UserDataIsNeverAFormat) {
    // An argument holding format specifiers is copied as it stands.
    EXPECT_EQ(tr("Файл: %@", std::string("%lld %@ %%")), "Файл: %lld %@ %%");
    // Missing arguments produce nothing rather than reading past the list.
    EXPECT_EQ(tr("%@ і %@", "a"), "a і ");
}

TEST(LocalizationTest, InstalledTableTranslatesAndKeepsPositions) {
    auto table = std::make_shared<Localization::Table>();
    (*table)["Рядок %lld: %@"] = "Line %1$lld: %2$@";
    (*table)["%@ з %@"] = "%2$@ of %1$@";
    // The installed table is shared by all callers of tr, so the test has to take it out again
    // with nullptr, or later tests would see these translations.
    Localization::install(table);
    EXPECT_EQ(tr("Рядок %lld: %@", 3, "x"), "Line 3: x");
    EXPECT_EQ(tr("%@ з %@", "a", "b"), "b of a");
    EXPECT_EQ(tr("Невідомий ключ"), "Невідомий ключ");
    Localization::install(nullptr);
    EXPECT_EQ(tr("Рядок %lld: %@", 3, "x"), "Рядок 3: x");
}
