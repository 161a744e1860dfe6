/*
 * Drives the spelling panel over a real text editor bound to a string in the fixture. The panel
 * searches from the editor's cursor, selects the misspelt word there and offers replacements;
 * changing a word goes back through the editor into the bound string and onto the undo manager.
 * Work posted to the manual scheduler runs when a test says so, which is why it is run before the
 * string is compared. The tests are skipped when no English dictionary is installed.
 */
#include "app/views/SpellingPanel.h"

#include "app/facts/SettingsStore.h"
#include "app/state/platform/Notifications.h"
#include "app/state/platform/UndoManager.h"
#include "app/views/MultilineTextEditor.h"
#include "app/views/SpellChecker.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"
#include "tests/support/app/ManualScheduler.h"
#include "tests/support/app/QtPrinting.h"

#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace VelaUI;

namespace {

class SpellingPanelTest : public testing::Test {
protected:
    void SetUp() override {
        // Held for the test, so that the fields find the dictionary in.
        english = SpellChecker::forLanguage(QStringLiteral("en"));
        if (!english->isAvailable())
            GTEST_SKIP() << "no English Hunspell dictionary (hunspell-en-us) is installed";
    }
    std::shared_ptr<SpellChecker> english;

    // The editor reads and writes the fixture's text through two lambdas that hold this, and it is
    // given the fixture's undo manager by pointer, so it must not outlive the fixture. The tests
    // keep it in a local variable for that reason.
    std::unique_ptr<MultilineTextEditor> make() {
        MultilineTextEditor::Parameters p;
        p.text = {[this] { return text; }, [this](const std::string &value) { text = value; }};
        p.contentID = std::string("entry-0");
        p.spellCheck = true;
        p.spellingLanguage = QStringLiteral("en");
        p.undoManager = &undo;
        return std::make_unique<MultilineTextEditor>(settings, notifications, p);
    }

    static QStringList offered(const SpellingPanel &panel) {
        QStringList items;
        for (int i = 0; i < panel.suggestions()->count(); ++i)
            items.push_back(panel.suggestions()->item(i)->text());
        return items;
    }

    TestSupport::ManualScheduler scheduler;
    MemorySettingsStore settings;
    Notifications notifications;
    // Takes the scheduler when it is built. Members are built in the order they are declared, so
    // the scheduler has to stand above it.
    UndoManager undo{scheduler};
    std::string text = "This sentense has anothr mistake.";
};

TEST_F(SpellingPanelTest, ShowsEachMisspeltWordWithItsReplacementsAndChangesItLikeTyping) {
    auto editor = make();
    // A cursor made from a document stands at position 0, so the search begins with the first
    // word.
    QTextCursor start(editor->document());
    editor->setTextCursor(start);
    SpellingPanel panel(*editor);
    EXPECT_EQ(panel.word(), QStringLiteral("sentense"));
    EXPECT_TRUE(offered(panel).contains(QStringLiteral("sentence")));
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("sentense"));

    // The row comes from the list's current order, since the dictionary decides where the wanted
    // word stands among its suggestions.
    panel.suggestions()->setCurrentRow(int(offered(panel).indexOf(QStringLiteral("sentence"))));
    panel.changeButton()->click();
    scheduler.runPosted();
    EXPECT_EQ(text, "This sentence has anothr mistake.");
    // On to the next word.
    EXPECT_EQ(panel.word(), QStringLiteral("anothr"));
    EXPECT_TRUE(offered(panel).contains(QStringLiteral("another")));

    // The change is a typing step on the caller's undo manager.
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    scheduler.runPosted();
    EXPECT_EQ(text, "This sentense has anothr mistake.");
}

TEST_F(SpellingPanelTest, TheFieldsMenuOpensOnePanelThatMovesOn) {
    auto editor = make();
    editor->setTextCursor(QTextCursor(editor->document()));
    std::unique_ptr<QMenu> menu(editor->createContextMenu(QPoint(1, 1)));
    QAction *show = nullptr;
    // The search also goes into submenus, so the action is found wherever the menu places it.
    for (QAction *action : menu->findChildren<QAction *>())
        if (action->text() == qs(VelaCore::tr("Показати правопис і граматику")))
            show = action;
    ASSERT_NE(show, nullptr);
    show->trigger();
    // The panel is found as a child of the editor, so Qt destroys it together with the editor.
    SpellingPanel *panel = editor->findChild<SpellingPanel *>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->word(), QStringLiteral("sentense"));
    // Asked again, the same panel shows the next word.
    EXPECT_EQ(editor->showSpellingPanel(), panel);
    EXPECT_EQ(panel->word(), QStringLiteral("anothr"));
    panel->close();
}

TEST_F(SpellingPanelTest, AMisspeltSelectionIsShownAndAFieldWithoutMistakesSaysSo) {
    auto editor = make();
    QTextCursor word(editor->document());
    // "anothr" takes positions 18 to 23, and the end of the selection is one past it, at 24. The
    // panel must show this word and not "sentense", which comes first in the text.
    word.setPosition(18);
    word.setPosition(24, QTextCursor::KeepAnchor);
    editor->setTextCursor(word);
    {
        SpellingPanel panel(*editor);
        EXPECT_EQ(panel.word(), QStringLiteral("anothr"));
        // A field changed under the panel: the change replaces nothing it did not show.
        QTextCursor elsewhere(editor->document());
        // Moves the cursor to the start and drops the selection, so the word the panel shows is no
        // longer what the editor has selected.
        editor->setTextCursor(elsewhere);
        panel.changeButton()->click();
        EXPECT_EQ(text, "This sentense has anothr mistake.");
    }

    // Set before the second editor is made, so that it opens with the text that has no mistakes.
    text = "Nothing wrong here.";
    auto clean = make();
    SpellingPanel panel(*clean);
    EXPECT_EQ(panel.word(), QString());
    EXPECT_FALSE(panel.changeButton()->isEnabled());
    EXPECT_FALSE(panel.findNextButton()->isEnabled());
    EXPECT_EQ(text, "Nothing wrong here.");
}

} // namespace
