/*
 * Checks what the About and Help windows show, starting from the data behind them. Change log text
 * is parsed into a version and its items, which the About window puts on a card, or leaves the
 * card out when there is nothing to show. Version text, site language and page addresses are
 * checked as plain functions. The window tests then look at real widgets: their labels, size,
 * colours, keys and closing. The About window is one shared instance that is reused, while the
 * Help window is made anew after closing and takes its frame from the settings.
 */
#include "app/facts/AppBuildInfo.h"
#include "app/facts/AppInfo.h"
#include "app/shell/AboutWindowController.h"
#include "app/shell/HelpWindowController.h"
#include "app/shell/ReleaseNotes.h"
#include "app/views/Shortcuts.h"
#include "tests/app/shell/ShellTestEnv.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/QtPrinting.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace VelaUI;
using namespace ShellTest;

// The cases fix the format. A heading is "## " at the start of a line, an item "- " at the start
// of a line, and an indented line with text joins the item before it with one space, so "- A" and
// "  continued" give "A continued". The first heading decides: if it is blank or has no items
// there are no notes, even when a later section has some.
TEST(ReleaseNotesTest, ReadsTheFirstSectionOfTheChangeLog) {
    using Notes = std::optional<ReleaseNotes>;
    // The name is printed with a failure, since all cases run in one loop.
    struct Case {
        const char *name;
        std::string text;
        Notes expected;
    } cases[] = {
        {"two sections, a continuation", "## 1.2\n- A\n  continued\n- B\n## 1.1\n- C\n",
         ReleaseNotes{"1.2", {"A continued", "B"}}},
        {"title and introduction before", "# Changes\nIntro text\n  indented intro\n## 2.0\n- X\n",
         ReleaseNotes{"2.0", {"X"}}},
        {"empty heading", "## \n- A\n", std::nullopt},
        {"heading with blanks only", "##    \n- A\n", std::nullopt},
        {"only a paragraph", "## 1.0\nSome words.\n", std::nullopt},
        {"indented line before the first item", "## 1.0\n  dropped\n- A\n", ReleaseNotes{"1.0", {"A"}}},
        {"hyphen without a blank", "## 1.0\n-A\n- B\n", ReleaseNotes{"1.0", {"B"}}},
        {"indented hyphen continues", "## 1.0\n- A\n  - B\n", ReleaseNotes{"1.0", {"A - B"}}},
        {"indented heading continues", "## 1.0\n- A\n  ## 0.9\n", ReleaseNotes{"1.0", {"A ## 0.9"}}},
        {"blank line does not continue", "## 1.0\n- A\n   \n\t\n- B\n", ReleaseNotes{"1.0", {"A", "B"}}},
        {"inner blanks of an item kept", "## 1.0\n-   x\n- \n", ReleaseNotes{"1.0", {"  x", ""}}},
        {"star bullets and sub-headings ignored", "## 1.0\n* star\n### sub\n- A\n",
         ReleaseNotes{"1.0", {"A"}}},
        {"not headings", "### 3\n # 1\n  ## 2\n#3\n", std::nullopt},
        {"heading trimmed", "##   1.3 beta  \n- A\n", ReleaseNotes{"1.3 beta", {"A"}}},
        {"a later section is never used", "## 2.0\nno items\n## 1.0\n- A\n", std::nullopt},
        {"CRLF", "# T\r\n## 1.2\r\n- A\r\n  more\r\n- B\r\n## 1.1\r\n- C\r\n",
         ReleaseNotes{"1.2", {"A more", "B"}}},
        {"tab-indented continuation", "## 1\n- A\n\tB\n", ReleaseNotes{"1", {"A B"}}},
        {"empty text", "", std::nullopt},
        {"no final newline", "## 1\n- A", ReleaseNotes{"1", {"A"}}},
    };
    for (const Case &c : cases) {
        const Notes got = ReleaseNotes::latest(c.text);
        // Presence is compared first and the contents only when both sides have a value. A
        // mismatch is then reported without reading an empty optional, and the remaining cases
        // still run.
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got && c.expected) {
            EXPECT_EQ(got->version, c.expected->version) << c.name;
            EXPECT_EQ(got->items, c.expected->items) << c.name;
        }
    }
}

// The file is chosen by language code as CHANGELOG-<code>.md in the given folder. A missing file
// and one that is not valid UTF-8 both give no notes, so a caller has a single case to handle.
TEST(ReleaseNotesTest, BundledReadsTheLanguagesFileAsUtf8) {
    TestSupport::TempDir dir;
    TestSupport::writeFile(dir.path() / "CHANGELOG-uk.md", "## 0.9\n- Нове\n");
    // The bytes ff and fe cannot occur in UTF-8. The heading and the bullet are well formed, so
    // the encoding is the only reason for refusal.
    TestSupport::writeFile(dir.path() / "CHANGELOG-en.md", "## 0.9\n- \xff\xfe broken\n");
    const auto uk = ReleaseNotes::bundled("uk", dir.path());
    ASSERT_TRUE(uk);
    EXPECT_EQ(uk->items, std::vector<std::string>{"Нове"});
    EXPECT_FALSE(ReleaseNotes::bundled("en", dir.path())) << "not UTF-8";
    EXPECT_FALSE(ReleaseNotes::bundled("de", dir.path())) << "missing";
    // The change logs that ship with the program have a usable first section in both languages.
    for (const char *language : {"uk", "en"})
        EXPECT_TRUE(ReleaseNotes::bundled(language, AppData::directory())) << language;
}

// The expected texts contain the current version number and have to be changed together with it.
TEST(AppInfoTest, VersionsSiteLanguageAndPages) {
    // An empty version falls back to the program's own, and an empty build number leaves out the
    // parentheses.
    EXPECT_EQ(AppInfo::versionText("", ""), "0.8 beta");
    EXPECT_EQ(AppInfo::versionText("0.8", ""), "0.8 beta");
    EXPECT_EQ(AppInfo::versionText("0.8", "42"), "0.8 beta (42)");
    EXPECT_EQ(AppInfo::displayVersion(), AppInfo::version() + " beta");
    struct {
        // Only the first preferred language counts: {"ru", "uk"} gives "en" although "uk" is in
        // the list. A region is ignored, so "uk-UA" gives "uk", and an empty list gives "en".
        std::vector<std::string> preferred;
        const char *site;
    } languages[] = {{{"uk-UA"}, "uk"}, {{"uk"}, "uk"}, {{"en-GB"}, "en"}, {{"ru", "uk"}, "en"}, {{}, "en"}};
    for (const auto &c : languages)
        EXPECT_EQ(AppInfo::siteLanguage(c.preferred), c.site);
    const std::string root = AppInfo::pageURL("uk");
    EXPECT_TRUE(root.ends_with("/apps/quillmarch/")) << root;
    // Only the exact code "uk" gets the root page. "UK" in capitals, an empty code and an unknown
    // language all get the English one.
    for (const char *other : {"UK", "en", "", "de"}) {
        const std::string page = AppInfo::pageURL(other);
        EXPECT_NE(page, root) << other;
        // The expected address is the root with "en/" put in before "apps/quillmarch/": the 16
        // characters of that ending are cut off and added again after the language.
        EXPECT_EQ(page, root.substr(0, root.size() - std::string("apps/quillmarch/").size()) +
                            "en/apps/quillmarch/")
            << other;
    }
}

namespace {

// Collects labels at every depth, including hidden ones, so a text found here is present in the
// window but not necessarily visible.
QStringList labelTexts(QWidget &root) {
    QStringList texts;
    for (QLabel *label : root.findChildren<QLabel *>())
        texts.push_back(label->text());
    return texts;
}

} // namespace

// Builds the window twice, with and without a change log, and compares the two. The folder is
// passed in, so the notes that ship with the program play no part.
TEST(AboutWindowTest, ShowsVersionCopyrightAndNotesAndOnlyTheCardGoesWithoutAChangeLog) {
    TestSupport::TempDir data;
    TestSupport::writeFile(data.path() / "CHANGELOG-uk.md", "## 0.8.1\n- Перше\n- Друге\n");
    AboutWindowController about("uk", std::nullopt, data.path());
    const QStringList texts = labelTexts(about);
    EXPECT_TRUE(texts.contains(QString::fromStdString("Версія " + AppInfo::versionText())))
        << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QString::fromUtf8(AppBuildInfo::copyright)));
    EXPECT_TRUE(texts.contains(QStringLiteral("Що нового у 0.8.1")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Друге")));
    EXPECT_NE(about.findChild<QWidget *>(QStringLiteral("notesCard")), nullptr);
    EXPECT_TRUE(about.findChildren<QAbstractButton *>().isEmpty()) << "no update button";
    EXPECT_EQ(about.width(), 560);

    TestSupport::TempDir empty;
    AboutWindowController bare("uk", std::nullopt, empty.path());
    const QStringList bareTexts = labelTexts(bare);
    EXPECT_EQ(bare.findChild<QWidget *>(QStringLiteral("notesCard")), nullptr);
    // Each text of the bare window must also be in the full one, so leaving out the card brings in
    // no replacement message.
    for (const QString &text : bareTexts)
        EXPECT_TRUE(texts.contains(text)) << text.toStdString();
    EXPECT_TRUE(bareTexts.contains(QString::fromUtf8(AppBuildInfo::copyright)));
    // The width is fixed, so the missing card has to show in the height.
    EXPECT_LT(bare.height(), about.height());
}

// Thirty items are enough to make the list scroll. A scroll area can paint a background of its
// own, which would show as a differently coloured block on the card.
TEST(AboutWindowTest, ALongListOfNotesScrollsOnTheCardsOwnFill) {
    TestSupport::TempDir data;
    std::string log = "## 0.9\n";
    for (int i = 1; i <= 30; ++i)
        log += "- Item " + std::to_string(i) + "\n";
    TestSupport::writeFile(data.path() / "CHANGELOG-uk.md", log);
    AboutWindowController about("uk", std::nullopt, data.path());
    auto *card = about.findChild<QWidget *>(QStringLiteral("notesCard"));
    // The card may be missing, so it is checked before the search inside it, and the assertion
    // below covers both failures.
    auto *scroll = card ? card->findChild<QScrollArea *>() : nullptr;
    ASSERT_NE(scroll, nullptr) << "thirty notes scroll";
    // The card is drawn into an image without the window having to be shown.
    const QImage image = card->grab().toImage();
    // Beside the short first item, inside the list, and in the card's margin on the same line.
    const QPoint inList = scroll->widget()->mapTo(card, QPoint(scroll->widget()->width() - 3, 4));
    // The two points share a line: one is 3 pixels from the list's right edge, the other 6 pixels
    // from the card's left edge. Colours are compared as #rrggbb names, which also makes a failure
    // readable.
    EXPECT_EQ(image.pixelColor(inList).name(), image.pixelColor(QPoint(6, inList.y())).name());
}

// Closing hides the shared window without destroying it, so the pointer taken before Escape stays
// usable and show() brings back the same object.
TEST(AboutWindowTest, EscapeClosesAndShowingAgainReusesTheWindow) {
    AboutWindowController::show();
    AboutWindowController *window = AboutWindowController::shared();
    ASSERT_NE(window, nullptr);
    // The window system shows windows in its own time, so the key is sent only once the window is
    // exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 5000));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    AboutWindowController::show();
    EXPECT_EQ(AboutWindowController::shared(), window);
    EXPECT_TRUE(window->isVisible());
    // The shared window outlives this test, so it is left closed.
    window->close();
}

TEST(HelpWindowTest, RowsUseTheDesktopsKeyNotation) {
    const auto sections = HelpWindowController::sections();
    ASSERT_EQ(sections.size(), 3u);
    for (const auto &section : sections)
        for (const auto &item : section.items) {
            // No row may contain a Mac key symbol.
            EXPECT_FALSE(item.keys.contains(QRegularExpression(QStringLiteral("[⌘⌥⇧⌃↩⌫⇥]"))))
                << item.keys.toStdString();
            // The text must also read back as a key sequence in the platform's own notation, which
            // catches a misspelled key name.
            EXPECT_FALSE(QKeySequence(item.keys, QKeySequence::NativeText).isEmpty())
                << item.keys.toStdString();
        }
    // Finds the keys by the row's title. An unknown title gives an empty string, so a renamed row
    // fails its comparison below.
    auto keysOf = [&](const char *title) {
        for (const auto &section : sections)
            for (const auto &item : section.items)
                if (item.title == QString::fromUtf8(title))
                    return item.keys;
        return QString();
    };
    EXPECT_EQ(keysOf("Наступний запис"), Shortcuts::nativeText(Shortcuts::Command::nextEntry));
    // The expected keys pass through the same native conversion, so the comparison does not depend
    // on how a platform or language writes them.
    EXPECT_EQ(keysOf("Наступний неперекладений"),
              QKeySequence(QStringLiteral("Ctrl+Alt+N")).toString(QKeySequence::NativeText));
    EXPECT_EQ(keysOf("ШІ-переклад"),
              QKeySequence(QStringLiteral("Ctrl+Shift+T")).toString(QKeySequence::NativeText));
    EXPECT_EQ(keysOf("Очистити переклад"),
              QKeySequence(QStringLiteral("Ctrl+Shift+Backspace")).toString(QKeySequence::NativeText));
    EXPECT_EQ(keysOf("Вставити символ табуляції"),
              QKeySequence(QStringLiteral("Ctrl+Tab")).toString(QKeySequence::NativeText));
}

// Opens the window twice over one settings store, which stands in for two runs of the program.
TEST(HelpWindowTest, RemembersItsFrameAcrossRunsAndCallsOnCloseOnce) {
    SettingsEnv env;
    int closed = 0;
    env.windows.showHelp([&] { ++closed; });
    HelpWindowController *first = env.windows.helpWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Довідка Quillmarch"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first, 5000));
    first->resize(300, 300);
    // The request for 300 by 300 is raised to the minimum of 460 by 420 in both directions.
    EXPECT_EQ(first->size(), QSize(460, 420)) << "the minimum";
    // This size is above the minimum and differs from it in both directions, so the second window
    // cannot match it by falling back to the smallest size.
    first->setGeometry(70, 90, 610, 520);
    const QRect frame = first->geometry();
    first->close();
    // The second close finds the window already closed and must not report it again.
    first->close();
    // The callback may arrive through the event loop, so the test waits for the first call and
    // then 20 ms more. A late second call would make the count 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, 5000));
    QTest::qWait(20);
    EXPECT_EQ(closed, 1);
    // After closing, the window is no longer handed out, so the next showHelp has to build
    // another.
    EXPECT_EQ(env.windows.helpWindow(), nullptr);

    // Another run: a new window over the same settings file.
    env.windows.showHelp({});
    HelpWindowController *second = env.windows.helpWindow();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // Size and position are compared separately, so a failure tells which of the two was not
    // restored.
    EXPECT_EQ(second->size(), frame.size());
    EXPECT_EQ(second->geometry().topLeft(), frame.topLeft());
    second->close();
}
