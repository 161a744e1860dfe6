/*
 * Exercises the spell checker from the choice of a dictionary to the ranges and suggestions it
 * reports. The choice is tested against a fixed list of names, while the fixture's tests need a
 * real English dictionary and are skipped without one. A checker is handed back before its
 * dictionary is in: early queries wait for it, and a signal tells when loading is over. Without a
 * usable dictionary a checker still exists and finds no mistakes.
 */
#include "app/views/SpellChecker.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace VelaUI;

namespace {

TEST(SpellCheckerTest, ChoosesTheDictionaryForTheCatalogLanguage) {
    const QStringList installed{QStringLiteral("de_AT"), QStringLiteral("de_DE"), QStringLiteral("en_GB"),
                                QStringLiteral("en_US"), QStringLiteral("pt_BR"), QStringLiteral("pt_PT"),
                                QStringLiteral("sr"),    QStringLiteral("uk_UA")};
    struct Case {
        const char *language;
        const char *dictionary;
    };
    // An encoding or modifier is ignored and a dash counts as an underscore. Without an exact
    // match another dictionary of the language is taken, not simply the first in the list: de_CH
    // gives de_DE although de_AT stands before it, and en_AU gives en_US, not en_GB. A blank
    // language, or one with no dictionary, gives an empty name.
    const Case cases[] = {
        {"uk", "uk_UA"},    {"uk_UA", "uk_UA"}, {"uk-UA", "uk_UA"}, {"uk_UA.UTF-8", "uk_UA"},
        {"de", "de_DE"},    {"de_CH", "de_DE"}, {"de-AT", "de_AT"}, {"en", "en_US"},
        {"en_AU", "en_US"}, {"pt", "pt_PT"},    {"pt_BR", "pt_BR"}, {"sr@latin", "sr"},
        {"sr_RS", "sr"},    {"fr", ""},         {"", ""},           {"  ", ""}};
    for (const Case &c : cases)
        EXPECT_EQ(SpellChecker::dictionaryFor(QString::fromLatin1(c.language), installed),
                  QString::fromLatin1(c.dictionary))
            << c.language;
}

TEST(SpellCheckerTest, AnUnknownLanguageFindsNothing) {
    auto checker = SpellChecker::forLanguage(QStringLiteral("xx_QQ"));
    ASSERT_TRUE(checker);
    EXPECT_FALSE(checker->isAvailable());
    EXPECT_TRUE(checker->misspellings(u"Thiss sentense").empty());
    EXPECT_TRUE(checker->suggestions(u"sentense").isEmpty());
}

TEST(SpellCheckerTest, WithoutEnchantSpellingIsOffAndSaysWhyOnce) {
    // The test runs in two processes. The parent, where the variable is unset, prepares the broken
    // library and starts a child with it set; the child skips this block and makes the checks
    // below it.
    if (!std::getenv("QUILLMARCH_BROKEN_ENCHANT")) {
        // The loader finds this file first and cannot load it, as with a damaged or missing package.
        TestSupport::TempDir broken;
        TestSupport::writeFile(broken / "libenchant-2.so.2", "not a library");
        // The loader reads LD_LIBRARY_PATH when a process starts, so setting it in this one would
        // come too late.
        const auto child = TestSupport::rerunCurrentTest(
            "QUILLMARCH_BROKEN_ENCHANT=1 LD_LIBRARY_PATH=" + TestSupport::shellQuote(broken.path().string()) +
            " ");
        TestSupport::expectChildPassed(child);
        const std::string line = "Spelling is off: не вдалося завантажити бібліотеку libenchant-2.so.2 (";
        const std::size_t first = child.out.find(line);
        EXPECT_NE(first, std::string::npos) << child.out;
        // If the line was not found at all, first + 1 wraps round to 0 and this search finds
        // nothing either, so just the check above fails.
        EXPECT_EQ(child.out.find(line, first + 1), std::string::npos) << child.out;
        return;
    }
    EXPECT_TRUE(SpellChecker::installedDictionaries().isEmpty());
    for (const char *language : {"en", "en_US", "uk"}) {
        auto checker = SpellChecker::forLanguage(QString::fromLatin1(language));
        ASSERT_TRUE(checker);
        EXPECT_FALSE(checker->isAvailable()) << language;
        EXPECT_TRUE(checker->dictionary().isEmpty()) << language;
        EXPECT_TRUE(checker->isCorrect(u"sentense")) << language;
        EXPECT_TRUE(checker->misspellings(u"Thiss sentense").empty()) << language;
        EXPECT_TRUE(checker->suggestions(u"sentense").isEmpty()) << language;
    }
}

TEST(SpellCheckerTest, ADictionaryLoadsOnAWorkerAndTheCheckerSaysOnceWhenItIsIn) {
    // No checker of the language is alive: a new one comes back at once and its dictionary loads meanwhile.
    auto checker = SpellChecker::forLanguage(QStringLiteral("en"));
    QSignalSpy ready(checker.get(), &SpellChecker::ready);
    ASSERT_TRUE(ready.wait(10000));
    EXPECT_TRUE(checker->isReady());
    // The signal also comes when no dictionary was found, so the test holds with or without en_US
    // installed.
    EXPECT_EQ(checker->isAvailable(),
              SpellChecker::installedDictionaries().contains(QStringLiteral("en_US")));
    // Gives a second signal that is still queued the chance to arrive before the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(ready.count(), 1);
    // Asked before it is in, a checker waits for its dictionary.
    auto other = SpellChecker::forLanguage(QStringLiteral("xx_QQ"));
    EXPECT_TRUE(other->misspellings(u"Thiss").empty());
    EXPECT_TRUE(other->isReady());
}

class EnglishSpelling : public testing::Test {
protected:
    void SetUp() override {
        checker = SpellChecker::forLanguage(QStringLiteral("en"));
        if (!checker->isAvailable())
            GTEST_SKIP() << "no English Hunspell dictionary (hunspell-en-us) is installed";
    }
    // Ranges count QChar units, as QString::mid does, so they cut the words straight out of the
    // text.
    QStringList misspelt(const QString &text) {
        QStringList words;
        for (const SpellChecker::Range &r : checker->misspellings(text))
            words << text.mid(r.start, r.length);
        return words;
    }
    std::shared_ptr<SpellChecker> checker;
};

TEST_F(EnglishSpelling, FindsMisspeltWordsWithTheirPositions) {
    EXPECT_TRUE(checker->dictionary().startsWith(QStringLiteral("en_")));
    const QString text = QStringLiteral("This sentense has one mistake, and it isn't wrongg.");
    const auto ranges = checker->misspellings(text);
    ASSERT_EQ(ranges.size(), 2u);
    // "This " takes positions 0 to 4, so the word starts at 5 and has 8 letters. The contraction
    // "isn't" must not add a third range.
    EXPECT_EQ(ranges[0], (SpellChecker::Range{5, 8}));
    EXPECT_EQ(text.mid(ranges[1].start, ranges[1].length), QStringLiteral("wrongg"));
    EXPECT_TRUE(checker->suggestions(u"sentense").contains(QStringLiteral("sentence")));
    // The same checker is shared while in use.
    EXPECT_EQ(SpellChecker::forLanguage(QStringLiteral("en_US")).get(), checker.get());
}

TEST_F(EnglishSpelling, PlaceholdersNumbersAndAddressesAreNotWords) {
    EXPECT_EQ(misspelt(QStringLiteral("Open %s or %(nmae)s in {fileNaem} for $USERR at 3rd")), QStringList());
    EXPECT_EQ(misspelt(QStringLiteral("See https://exmple.org/pathh or mail admn@exmple.org")),
              QStringList());
    // The literal holds a backslash and an n, not a line break; the letters right after them are
    // not reported either.
    EXPECT_EQ(misspelt(QStringLiteral("Use file_nmae.txt and \\nTabb")), QStringList());
    // Words around them still count, also after a mnemonic marker.
    EXPECT_EQ(misspelt(QStringLiteral("Opne %s &Fiel")),
              (QStringList{QStringLiteral("Opne"), QStringLiteral("Fiel")}));
}

} // namespace
