/*
 * Drives a multiline text editor widget with real key events, menu actions, drag events and
 * parameter updates, then checks the bound string, the undo manager, the settings store and the
 * notifications it touches. A test declares its BoundText first and the view after it, so the
 * string and its undo manager outlive the view that points at them. Input enters through the
 * widget and comes back through the binding; a change made outside the widget reaches it when
 * setParameters() is called with the new state. Key helpers run the manual scheduler after every
 * key, which makes each key a separate turn, and the undo grouping checks rely on that.
 */
#include "app/views/MultilineTextEditor.h"

#include "app/facts/SettingsStore.h"
#include "app/state/platform/Notifications.h"
#include "app/state/platform/UndoManager.h"
#include "app/views/SpellChecker.h"
#include "app/views/ViewStyle.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/ManualScheduler.h"
#include "tests/support/app/Palettes.h"
#include "tests/support/app/QtPrinting.h"
#include "tests/support/app/Screenshot.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace VelaUI;
using Parameters = MultilineTextEditor::Parameters;
using Switch = MultilineTextEditor::Switch;
using TestSupport::ManualScheduler;

namespace {

// A document's text as the field sees it: a string written through the binding, and its undo manager.
struct BoundText {
    // The manager gets the scheduler of the fixture, so whatever it posts there waits until a test
    // calls runPosted(). The initial string goes straight into value and does not count as a
    // write.
    explicit BoundText(Scheduler &scheduler, std::string initial = {})
        : value(std::move(initial)), undo(scheduler) {}
    // Both closures capture this, so a BoundText must stay at its address for as long as a view
    // holds the binding.
    TextBinding binding() {
        return {[this] { return value; },
                [this](const std::string &text) {
                    value = text;
                    ++writes;
                }};
    }
    std::string value;
    // Counts calls through the binding. Tests that assign value directly leave it alone, so a zero
    // after make() shows that displaying the text wrote nothing back.
    int writes = 0;
    UndoManager undo;
};

// Searches depth first and compares the whole title, so the text must match exactly as the menu
// holds it. The result belongs to the menu and dies with it; nullptr means no action at any depth
// has the title.
QAction *actionTitled(QMenu &menu, const QString &title) {
    for (QAction *action : menu.actions()) {
        if (action->text() == title)
            return action;
        // The entry that opens a submenu is compared before its contents, so a title shared by
        // both gives the outer entry.
        if (action->menu())
            if (QAction *inner = actionTitled(*action->menu(), title))
                return inner;
    }
    return nullptr;
}

// Common ground for the tests: parameters() ties a BoundText to a view, make() builds the view,
// and type() and key() feed it input one turn at a time.
class MultilineTextEditorTest : public testing::Test {
protected:
    // The default identity is the same on every call, so a second call with the same BoundText
    // describes the same content. Tests pass another identity, or std::nullopt, to change that.
    Parameters parameters(BoundText &text, std::optional<std::string> content = std::string("entry-1/0")) {
        Parameters p;
        p.text = text.binding();
        p.placeholder = QStringLiteral("Переклад");
        p.contentID = std::move(content);
        // A plain pointer into the BoundText, with no ownership passed on.
        p.undoManager = &text.undo;
        return p;
    }

    std::unique_ptr<MultilineTextEditor> make(Parameters p) {
        auto editor = std::make_unique<MultilineTextEditor>(settings, notifications, std::move(p));
        // A fixed size keeps the points the tests use, such as (5, 5) for a menu and (250, 100)
        // for a drop, inside the widget. The view is not shown here; tests that scroll or drop
        // call show() themselves.
        editor->resize(300, 120);
        return editor;
    }

    // Each key in a turn of its own, as the user types.
    void type(QWidget &widget, const QString &text) {
        for (QChar c : text) {
            QTest::keyClicks(&widget, QString(c));
            // Ends the turn after each character. A run such as "ab" therefore spans two turns,
            // and a test that undoes it with one Ctrl+Z proves that the editor joins typing across
            // turns.
            scheduler.runPosted();
        }
    }
    void key(QWidget &widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&widget, key, modifiers);
        scheduler.runPosted();
    }
    // A document command in a turn of its own: a named step that sets something other than the text, and
    // whose every run registers its opposite, as the document's steps do.
    void namedStep(UndoManager &undo, bool &flag, const std::string &name) {
        set(undo, flag, true, name);
        // Closes the turn so that typing which follows cannot share a group with this step.
        scheduler.runPosted();
    }
    // Undo and redo both come back through here. Setting false to true registers a call that sets
    // false; when undo runs it, that call registers one that sets true, which becomes the redo.
    // The flag and the manager are captured by reference and must be alive whenever a step runs.
    static void set(UndoManager &undo, bool &flag, bool value, const std::string &name) {
        // Read before the assignment, or the registered step would restore the new value and undo
        // would change nothing.
        const bool old = flag;
        flag = value;
        undo.registerUndo(&flag, [&undo, &flag, old, name] { set(undo, flag, old, name); });
        undo.setActionName(name);
    }

    // Declared first among the members, so it is destroyed last. The locals of a test, with their
    // undo managers and views, are gone before any of these members.
    ManualScheduler scheduler;
    MemorySettingsStore settings;
    Notifications notifications;
};

TEST_F(MultilineTextEditorTest, TypingWritesThroughOnEveryChange) {
    BoundText text(scheduler, "Hi");
    auto editor = make(parameters(text));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Hi"));
    // A new view puts the caret at the end of its text, here after the two characters of "Hi".
    // Tests that type straight after make() depend on this to append.
    EXPECT_EQ(editor->textCursor().position(), 2);
    EXPECT_EQ(text.writes, 0) << "showing the text is no edit";
    type(*editor, QStringLiteral(" there"));
    EXPECT_EQ(text.value, "Hi there");
    // One write for each of the six characters of " there", the leading space included.
    EXPECT_EQ(text.writes, 6);
    key(*editor, Qt::Key_Backspace);
    EXPECT_EQ(text.value, "Hi ther");
    EXPECT_EQ(text.writes, 7);
}

// Builds three steps, typing "ab", a named step and typing "cd", then walks them down, up again
// and finally branches off. The named step leaves the text alone, so flag and text together show
// which step ran.
TEST_F(MultilineTextEditorTest, CtrlZUndoesTypingAndDocumentStepsInStackOrder) {
    BoundText text(scheduler);
    auto editor = make(parameters(text));
    type(*editor, QStringLiteral("ab"));
    // The name comes from the manager of the document, which shows that the typing was registered
    // there and not just in the history of the widget.
    EXPECT_EQ(text.undo.undoActionName(), MultilineTextEditor::typingActionName());
    EXPECT_EQ(MultilineTextEditor::typingActionName(), "Введення");
    bool fuzzy = false;
    namedStep(text.undo, fuzzy, "Нечіткий переклад");
    type(*editor, QStringLiteral("cd"));
    ASSERT_EQ(text.value, "abcd");

    // Typing after the document's step is a step of its own.
    key(*editor, Qt::Key_Z, Qt::ControlModifier);
    // One Ctrl+Z removes both "c" and "d" and stops at the named step, so fuzzy is still true.
    EXPECT_EQ(text.value, "ab");
    EXPECT_TRUE(fuzzy);
    key(*editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text.value, "ab");
    EXPECT_FALSE(fuzzy);
    key(*editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text.value, "");
    EXPECT_EQ(editor->toPlainText(), QString());
    // All three steps are undone, so nothing may be left over from keys typed in separate turns.
    EXPECT_FALSE(text.undo.canUndo());

    // Redo replays them the other way round.
    key(*editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(text.value, "ab");
    key(*editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(fuzzy);
    key(*editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(text.value, "abcd");
    EXPECT_FALSE(text.undo.canRedo());

    // Typing after an undo starts a new step and ends the redo chain on both sides.
    key(*editor, Qt::Key_Z, Qt::ControlModifier);
    // Undoes "cd" to leave something to redo, which the next character has to discard.
    EXPECT_EQ(text.value, "ab");
    type(*editor, QStringLiteral("x"));
    EXPECT_FALSE(text.undo.canRedo());
    // QTextDocument keeps a history of its own beside the manager. If its redo branch survived the
    // new character, the two would no longer describe the same steps.
    EXPECT_FALSE(editor->document()->isRedoAvailable());
    key(*editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text.value, "ab");
    // Undoing "x" stops above the named step, so its flag is still set.
    EXPECT_TRUE(fuzzy);
}

// QTextEdit normally offers undo from its own history, which knows nothing of document steps. The
// menu action has to take the newest step of the manager, whoever registered it.
TEST_F(MultilineTextEditorTest, ContextMenuUndoGoesThroughTheDocumentsManager) {
    BoundText text(scheduler);
    auto editor = make(parameters(text));
    type(*editor, QStringLiteral("word"));
    bool fuzzy = false;
    namedStep(text.undo, fuzzy, "Нечіткий переклад");

    std::unique_ptr<QMenu> menu(editor->createContextMenu(QPoint(5, 5)));
    QAction *undo = actionTitled(*menu, QStringLiteral("Відмінити"));
    ASSERT_NE(undo, nullptr);
    EXPECT_TRUE(undo->isEnabled());
    undo->trigger();
    scheduler.runPosted();
    EXPECT_FALSE(fuzzy) << "the document's newer step is undone first";
    EXPECT_EQ(text.value, "word");

    // Builds a new menu for each step, so that its actions are read against the undo stack as it
    // is now. The old menu is deleted by reset().
    menu.reset(editor->createContextMenu(QPoint(5, 5)));
    actionTitled(*menu, QStringLiteral("Відмінити"))->trigger();
    EXPECT_EQ(text.value, "");
    menu.reset(editor->createContextMenu(QPoint(5, 5)));
    // Both steps are undone, so the undo entry is still listed but disabled, while the redo entry
    // is enabled.
    EXPECT_FALSE(actionTitled(*menu, QStringLiteral("Відмінити"))->isEnabled());
    QAction *redo = actionTitled(*menu, QStringLiteral("Повторити"));
    ASSERT_TRUE(redo && redo->isEnabled());
    redo->trigger();
    EXPECT_EQ(text.value, "word");
}

TEST_F(MultilineTextEditorTest, WithoutAnUndoManagerTheViewUndoesItsOwnTyping) {
    BoundText text(scheduler);
    Parameters p = parameters(text);
    // The BoundText still has a manager, but the view is not told of it. That manager must stay
    // empty while one Ctrl+Z clears all of "abc".
    p.undoManager = nullptr;
    auto editor = make(std::move(p));
    type(*editor, QStringLiteral("abc"));
    key(*editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text.value, "");
    EXPECT_FALSE(text.undo.canUndo());
}

// Changes the bound text behind the back of the view and checks what an update does with the caret
// and the undo steps, depending on whether the identity stayed the same.
TEST_F(MultilineTextEditorTest, ContentIdentityDecidesCaretScrollAndTypingSteps) {
    struct Case {
        const char *name;
        std::string newText;
        bool sameContent;
        int caretBefore;
        int caretAfter;
        // True for an update that changes neither identity nor text. In every other row the typing
        // step has to go, since it was recorded against a text or content that is no longer shown.
        bool typingStepsKept;
    };
    // With the same identity the caret stays where it was, limited to the new length: 4 in "Hi"
    // becomes 2. With another identity it goes to the end, even if the text is equal: 5 for
    // "Hello", 12 for "Another text".
    const Case cases[] = {
        {"same content, same text", "Hello", true, 2, 2, true},
        {"command rewrote the text, caret fits", "Hello world", true, 3, 3, false},
        {"command rewrote the text, caret beyond it", "Hi", true, 4, 2, false},
        {"other content, same text", "Hello", false, 2, 5, false},
        {"other content", "Another text", false, 1, 12, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at "Hell" and types the last letter, so exactly one typing step lies below the
        // named step added next.
        BoundText text(scheduler, "Hell");
        auto editor = make(parameters(text, "entry-1/0"));
        type(*editor, QStringLiteral("o"));
        ASSERT_EQ(text.value, "Hello");
        bool named = false;
        namedStep(text.undo, named, "Копіювати оригінал");
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(c.caretBefore);
        editor->setTextCursor(cursor);

        // Assigned directly, as a command of the document would do it. The view learns of it from
        // the setParameters() call that follows.
        text.value = c.newText;
        editor->setParameters(parameters(text, c.sameContent ? "entry-1/0" : "entry-2/0"));
        EXPECT_EQ(editor->toPlainText(), QString::fromStdString(c.newText));
        EXPECT_EQ(editor->textCursor().position(), c.caretAfter);
        EXPECT_FALSE(editor->textCursor().hasSelection());
        // The document's own step stays either way; the typing step only while the text is the typed one.
        EXPECT_EQ(text.undo.undoGroupCount(), c.typingStepsKept ? 2u : 1u);
        text.undo.undo();
        EXPECT_FALSE(named);
        // If the typing step was kept, this undoes the "o" and gives "Hell". If it was dropped the
        // stack is empty by now, and the call must leave the new text as it is.
        text.undo.undo();
        EXPECT_EQ(text.value, c.typingStepsKept ? "Hell" : c.newText);
    }
}

// Uses a text far longer than the view so that there is something to scroll, then compares an
// update between two absent identities with one that goes from absent to set.
TEST_F(MultilineTextEditorTest, OtherContentScrollsToTheTopAndEmptyIdentitiesAreEqual) {
    std::string lines;
    for (int i = 0; i < 200; ++i)
        lines += "line " + std::to_string(i) + "\n";
    BoundText text(scheduler, lines);
    auto editor = make(parameters(text, std::nullopt));
    // The scroll bar gets its range from the layout, so the view is shown before its maximum is
    // used.
    editor->show();
    editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum());
    ASSERT_GT(editor->verticalScrollBar()->value(), 0);

    // Two absent identities are the same content: the caret stays and nothing scrolls.
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(7);
    editor->setTextCursor(cursor);
    // The text changes here too, so the caret staying at 7 comes from the equal identities and not
    // from the update being skipped.
    text.value = lines + "more";
    editor->setParameters(parameters(text, std::nullopt));
    EXPECT_EQ(editor->textCursor().position(), 7);

    // One absent and one set are not.
    editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum());
    text.value = lines;
    editor->setParameters(parameters(text, "entry-9/0"));
    // The lines are plain ASCII with "\n" breaks, so the byte count of the string equals the
    // document position at its end. The caret is there while the scroll bar is at 0: the view does
    // not follow its caret to the bottom.
    EXPECT_EQ(editor->textCursor().position(), int(lines.size()));
    EXPECT_EQ(editor->verticalScrollBar()->value(), 0);
}

// Two documents, each with a string and a manager of its own, share one view in turn. A typing
// step left on the first manager could otherwise be undone while the view shows the second
// document.
TEST_F(MultilineTextEditorTest, SwitchingToAnotherDocumentLeavesNoTypingStepOnTheFirst) {
    BoundText first(scheduler, "first");
    BoundText second(scheduler, "second");
    bool secondsStep = false;
    namedStep(second.undo, secondsStep, "Нечіткий переклад");

    auto editor = make(parameters(first, "doc-1/entry-1/0"));
    type(*editor, QStringLiteral("!!"));
    ASSERT_EQ(first.value, "first!!");
    ASSERT_TRUE(first.undo.canUndo());

    editor->setParameters(parameters(second, "doc-2/entry-7/0"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("second"));
    EXPECT_FALSE(first.undo.canUndo()) << "the typing steps stayed on the first document's manager";
    // Called on an empty stack on purpose: it has to change neither string.
    first.undo.undo();
    EXPECT_EQ(second.value, "second") << "undo in the first document edited the second";
    EXPECT_EQ(first.value, "first!!");
    // The second document's own steps are untouched.
    EXPECT_EQ(second.undo.undoActionName(), "Нечіткий переклад");

    // The same happens when only the manager changes.
    type(*editor, QStringLiteral("?"));
    // The named step from the start and the typed "?" make two groups. After the next update the
    // named one remains.
    ASSERT_TRUE(second.undo.undoGroupCount() == 2u);
    // Keeps the identity of the second document but passes the string and manager of the first, so
    // the change of manager alone has to clear the typing step.
    editor->setParameters(parameters(first, "doc-2/entry-7/0"));
    EXPECT_EQ(second.undo.undoGroupCount(), 1u);
    EXPECT_EQ(second.value, "second?");
}

TEST_F(MultilineTextEditorTest, DestroyingTheViewDropsItsTypingSteps) {
    BoundText text(scheduler);
    auto editor = make(parameters(text));
    type(*editor, QStringLiteral("abc"));
    ASSERT_TRUE(text.undo.canUndo());
    // The manager outlives the view here, so a typing step still on it would belong to a view that
    // no longer exists.
    editor.reset();
    EXPECT_FALSE(text.undo.canUndo());
}

// Puts the field between two line edits in a real window, so that a Tab in either direction has
// somewhere to go and focus can be observed.
TEST_F(MultilineTextEditorTest, TabMovesFocusCtrlReturnSubmitsReturnBreaksTheLine) {
    BoundText text(scheduler, "ab");
    int submits = 0;
    Parameters p = parameters(text);
    p.onSubmit = [&submits] { ++submits; };

    QWidget window;
    // The layout hands its widgets to the window, which deletes them. The window is declared after
    // text and submits, so it goes first and the field never outlives what its parameters refer
    // to.
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QLineEdit;
    auto *field = new TranslationField(settings, notifications, p);
    auto *after = new QLineEdit;
    layout->addWidget(before);
    layout->addWidget(field);
    layout->addWidget(after);
    window.show();
    QApplication::setActiveWindow(&window);
    // Focus is given to widgets of the active window, so the key checks wait for activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    MultilineTextEditor *editor = field->editor();
    editor->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }, 5000));

    key(*editor, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    editor->setFocus();
    // Shift+Tab reaches a widget as Key_Backtab with the Shift modifier, so the test sends that
    // pair.
    key(*editor, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus());
    EXPECT_EQ(text.value, "ab") << "Tab typed something";

    editor->setFocus();
    key(*editor, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(text.value, "ab");
    // The Enter key of the number pad is a different key code and carries the keypad modifier,
    // which must not keep it from submitting.
    key(*editor, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(submits, 2);

    key(*editor, Qt::Key_Return);
    EXPECT_EQ(text.value, "ab\n");
    key(*editor, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(text.value, "ab\n\n") << "Shift+Return is an ordinary line break";
    key(*editor, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(text.value, "ab\n\n\t") << "Ctrl+Tab inserts a tab character";

    // Without a submit action Ctrl+Return does nothing at all.
    p.onSubmit = nullptr;
    // Goes back to "ab" in the same update that removes the action, so a line break typed by
    // Ctrl+Return would show up in the comparison.
    text.value = "ab";
    field->setParameters(p);
    key(*editor, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(text.value, "ab");
    EXPECT_EQ(submits, 2);
    EXPECT_TRUE(editor->hasFocus());
}

// Alt types nothing on this desktop, so a menu key mistyped in the field leaves the translation alone; AltGr
// (the group switch) types the characters beyond the keyboard's.
TEST_F(MultilineTextEditorTest, AltWithACharacterTypesNothingAndAltGrTypesIt) {
    // Each row is one key press: the text the event carries, and the bound string expected when
    // the field starts at "ab".
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char16_t *text;
        const char *after;
    } cases[] = {
        {Qt::Key_Z, Qt::AltModifier, u"z", "ab"},
        {Qt::Key_Z, Qt::AltModifier | Qt::ShiftModifier, u"Z", "ab"},
        {Qt::Key_1, Qt::AltModifier, u"1", "ab"},
        {Qt::Key_5, Qt::AltModifier | Qt::KeypadModifier, u"5", "ab"},
        {Qt::Key_Z, Qt::NoModifier, u"z", "abz"},
        {Qt::Key_Z, Qt::ShiftModifier, u"Z", "abZ"},
        {Qt::Key_Z, Qt::GroupSwitchModifier, u"\u017e", "ab\u017e"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        BoundText text(scheduler, "ab");
        auto editor = make(parameters(text));
        editor->moveCursor(QTextCursor::End);
        // Built by hand because QTest::keyClick() takes no text of its own. Here the rows can pair
        // a key with any character, such as U+017E on Key_Z with the group switch, and send text
        // along with Alt.
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString::fromUtf16(c.text));
        QApplication::sendEvent(editor.get(), &press);
        scheduler.runPosted();
        EXPECT_EQ(text.value, c.after);
    }
}

// Sends the full enter, move and drop sequence, as a drag would deliver it. The target is the
// viewport, since a scroll area receives drag events there. sendEvent() returns when the event has
// been handled, so the mime data may be a local of the caller.
void sendDrop(QWidget *viewport, QMimeData *mime, QPoint at) {
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
}

// Covers three kinds of drop: a local file, plain text and a web address. The first is passed on
// through the notification, the other two change the text.
TEST_F(MultilineTextEditorTest, DroppedFilesGoToTheWorkspaceAndDroppedTextIsInserted) {
    BoundText text(scheduler, "keep");
    auto editor = make(parameters(text));
    editor->show();
    // One entry for each signal, holding the paths it carried, so the size tells how many drops
    // were taken for files.
    std::vector<std::vector<std::filesystem::path>> posted;
    QObject::connect(&notifications, &Notifications::openDroppedFiles,
                     [&posted](const std::vector<std::filesystem::path> &paths) { posted.push_back(paths); });

    TestSupport::TempDir dir;
    // The file is never created: the test compares the path that arrives and needs no contents.
    const auto po = dir.path() / "uk.po";
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QFile::decodeName(po.c_str()))});
    files.setText(QFile::decodeName(po.c_str())); // file managers also offer the path as text
    sendDrop(editor->viewport(), &files, QPoint(10, 10));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], std::vector<std::filesystem::path>{po});
    EXPECT_EQ(text.value, "keep");
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("keep"));

    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.org/uk.po"))});
    remote.setText(QStringLiteral(" web"));
    QMimeData words;
    words.setText(QStringLiteral("dropped "));
    // A new cursor on the document stands at position 0, so the drop lands in front of "keep" and
    // gives "dropped keep".
    sendDrop(editor->viewport(), &words, editor->cursorRect(QTextCursor(editor->document())).center());
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(text.value, "dropped keep");
    // A URL that is not a local file is no file to open: its text is inserted.
    sendDrop(editor->viewport(), &remote, QPoint(250, 100));
    EXPECT_EQ(posted.size(), 1u);
    // The point (250, 100) is not tied to a character, so the check is that the text arrived, not
    // where.
    EXPECT_NE(text.value.find("web"), std::string::npos);
}

// Two switches start on and two start off, so the loop below covers toggling in both directions.
TEST_F(MultilineTextEditorTest, EditorSwitchesAreReadAtCreationAndWrittenOnToggle) {
    settings.setBool(MultilineTextEditor::settingsKey(Switch::quoteSubstitution), true);
    settings.setBool(MultilineTextEditor::settingsKey(Switch::textReplacement), true);
    BoundText text(scheduler);
    auto editor = make(parameters(text));
    // Made before any toggle, to show later that another live view is not changed by it.
    auto other = make(parameters(text, "entry-2/0"));
    EXPECT_TRUE(editor->isSwitchOn(Switch::quoteSubstitution));
    EXPECT_FALSE(editor->isSwitchOn(Switch::dashSubstitution));
    EXPECT_TRUE(editor->isSwitchOn(Switch::textReplacement));
    EXPECT_FALSE(editor->isSwitchOn(Switch::spellingCorrection));

    for (Switch which : {Switch::quoteSubstitution, Switch::dashSubstitution, Switch::textReplacement,
                         Switch::spellingCorrection}) {
        const bool was = editor->isSwitchOn(which);
        editor->toggleSwitch(which);
        EXPECT_EQ(editor->isSwitchOn(which), !was);
        EXPECT_EQ(settings.boolean(MultilineTextEditor::settingsKey(which)), !was);
    }
    // Reads the store by its literal key, so renaming the key, which would lose the saved choice
    // of a user, fails here even if settingsKey() agrees with itself.
    EXPECT_EQ(settings.rawValue(QStringLiteral("EditorDashSubstitution")), QVariant(true));
    // A view already made keeps what it read; a new one reads the new values.
    EXPECT_TRUE(other->isSwitchOn(Switch::quoteSubstitution));
    auto later = make(parameters(text, "entry-3/0"));
    // The loop turned quotes from on to off and dashes from off to on, so a view made now starts
    // with the opposite of what the first one read.
    EXPECT_FALSE(later->isSwitchOn(Switch::quoteSubstitution));
    EXPECT_TRUE(later->isSwitchOn(Switch::dashSubstitution));

    // The menu offers the two substitutions this desktop has.
    std::unique_ptr<QMenu> menu(later->createContextMenu(QPoint(5, 5)));
    QAction *quotes = actionTitled(*menu, QStringLiteral("Розумні лапки"));
    ASSERT_NE(quotes, nullptr);
    EXPECT_FALSE(quotes->isChecked());
    quotes->trigger();
    EXPECT_TRUE(settings.boolean(QStringLiteral("EditorQuoteSubstitution")));
    EXPECT_NE(actionTitled(*menu, QStringLiteral("Розумні тире")), nullptr);
}

// Types each sample character by character, because the substitution acts on what is being typed.
TEST_F(MultilineTextEditorTest, QuoteAndDashSubstitutionFollowTheirSwitches) {
    struct Case {
        bool quotes, dashes;
        QString typed;
        std::string expected;
    };
    // What stands before a quote decides its shape: at the start, after a space or after "(" it
    // opens, after a letter it closes, so "it's" gets the closing mark as its apostrophe. Two
    // hyphens become one dash, while the single hyphen in "b - c" stays.
    const Case cases[] = {
        {true, false, QStringLiteral("\"Hi\" it's 'x' (\"y\")"), "“Hi” it’s ‘x’ (“y”)"},
        {false, false, QStringLiteral("\"Hi\" it's"), "\"Hi\" it's"},
        {false, true, QStringLiteral("a--b - c"), "a—b - c"},
        {false, false, QStringLiteral("a--b"), "a--b"},
        {true, true, QStringLiteral("x -- \"y\""), "x — “y”"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // Written before make(), since a view reads its switches when it is created. Both are set
        // for each row because the rows share one store.
        settings.setBool(MultilineTextEditor::settingsKey(Switch::quoteSubstitution), c.quotes);
        settings.setBool(MultilineTextEditor::settingsKey(Switch::dashSubstitution), c.dashes);
        BoundText text(scheduler);
        auto editor = make(parameters(text));
        type(*editor, c.typed);
        EXPECT_EQ(text.value, c.expected);
    }
}

// QTextDocument keeps paragraphs instead of line break characters, and its plain text turns
// no-break spaces into ordinary ones. The editor has to restore both when it writes, or typing one
// letter would alter the rest of the string.
TEST_F(MultilineTextEditorTest, LineBreaksAndNoBreakSpacesComeBackAsTheyWere) {
    struct Case {
        std::string bound;
        std::string afterTyping;
    };
    // A text with one kind of break gets that kind back. With "\r\n" and "\n" mixed, both come
    // back as "\n", so the first edit changes more than the typed letter.
    const Case cases[] = {
        {"a\r\nb", "a\r\nbx"},     {"a\rb", "a\rbx"},
        {"a\nb", "a\nbx"},         {"a\u00a0b\u202fc", "a\u00a0b\u202fcx"},
        {"a\r\nb\nc", "a\nb\ncx"}, // mixed breaks: written back as "\n" once edited
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.afterTyping);
        BoundText text(scheduler, c.bound);
        auto editor = make(parameters(text));
        EXPECT_EQ(text.writes, 0);
        // The view's text counts as the bound one: an update does not reset it.
        editor->setParameters(parameters(text));
        // Goes to the end, as the caret was put there on creation and the update before did not
        // move it.
        type(*editor, QStringLiteral("x"));
        EXPECT_EQ(text.value, c.afterTyping);
        ASSERT_TRUE(text.undo.canUndo());
        // Passes back the string the view has just written. If the view compared it with its own
        // form of the text, a "\r\n" would look like an outside change and the typing step would
        // be dropped.
        editor->setParameters(parameters(text));
        EXPECT_TRUE(text.undo.canUndo()) << "an update with the written text dropped the typing";
    }
}

// Checks how odd values are settled: a size of 40 is limited to 32, a size that is not a number
// falls back to 14, and an empty accessibility label gives way to the placeholder.
TEST_F(MultilineTextEditorTest, FontAccessibilityAndFocusRequest) {
    BoundText text(scheduler);
    Parameters p = parameters(text);
    p.fontSize = 40;
    p.accessibilityLabel = QString();
    auto editor = make(p);
    EXPECT_DOUBLE_EQ(editor->font().pointSizeF(), ViewStyle::qtPointSize(32));
    EXPECT_EQ(editor->accessibleName(), QStringLiteral("Переклад"));
    EXPECT_EQ(editor->placeholderText(), QStringLiteral("Переклад"));
    p.accessibilityLabel = QStringLiteral("Форма 1");
    p.fontSize = std::numeric_limits<double>::quiet_NaN();
    editor->setParameters(p);
    EXPECT_EQ(editor->accessibleName(), QStringLiteral("Форма 1"));
    EXPECT_DOUBLE_EQ(editor->font().pointSizeF(), ViewStyle::qtPointSize(14));

    // A hidden view takes no focus and reports nothing.
    int handled = 0;
    p.focusRequested = true;
    p.onFocusHandled = [&handled] { ++handled; };
    editor->setParameters(p);
    // The request is served on a later turn, so the event loop has to run before a count of zero
    // means anything.
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *other = new QLineEdit;
    layout->addWidget(other);
    // Created without a focus request, so that the later update is what asks for it.
    auto *field = new TranslationField(settings, notifications, parameters(text));
    layout->addWidget(field);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Gives the focus to another widget first; the field could otherwise have it already and the
    // check would prove nothing.
    other->setFocus();
    field->setParameters(p);
    EXPECT_FALSE(field->editor()->hasFocus()) << "the focus moves on a later turn, not within the update";
    ASSERT_TRUE(QTest::qWaitFor([&] { return handled == 1; }, 5000));
    EXPECT_TRUE(field->editor()->hasFocus());

    // In a window that is not shown yet (the main window while it waits for its first document), the field is
    // the one that has the focus once the window shows.
    QWidget later;
    auto *column = new QVBoxLayout(&later);
    // A line edit placed first gives the window another widget to focus, so the field does not win
    // merely by being alone.
    column->addWidget(new QLineEdit);
    auto *waiting = new TranslationField(settings, notifications, p);
    column->addWidget(waiting);
    // The second report comes before the window is shown. Qt remembers the widget that asked for
    // the focus and gives it the focus when its window becomes active.
    ASSERT_TRUE(QTest::qWaitFor([&] { return handled == 2; }, 5000));
    later.show();
    QApplication::setActiveWindow(&later);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&later));
    EXPECT_TRUE(waiting->editor()->hasFocus());
}

// Adds an English dictionary to the fixture and a way to read the spelling marks. The whole group
// is skipped on a machine without the dictionary.
class SpellingInTheField : public MultilineTextEditorTest {
protected:
    void SetUp() override {
        // Held for the test, so that the fields find the dictionary in.
        english = SpellChecker::forLanguage(QStringLiteral("en"));
        if (!english->isAvailable())
            GTEST_SKIP() << "no English Hunspell dictionary (hunspell-en-us) is installed";
    }
    // A shared reference that keeps the checker alive between views, so that fields for the
    // language can underline at once. A test that wants to see the loading lets go of it.
    std::shared_ptr<SpellChecker> english;
    // Spelling marks are read from the layout of each paragraph, where they are drawn without
    // being part of the document formats. Their starts count from the paragraph, so
    // block.position() is added to give document positions: a mark at 5 in a paragraph that begins
    // at 10 is returned as 15.
    static std::vector<QTextLayout::FormatRange> underlines(const MultilineTextEditor &editor) {
        std::vector<QTextLayout::FormatRange> out;
        for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next())
            for (const QTextLayout::FormatRange &range : block.layout()->formats())
                if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
                    out.push_back({block.position() + range.start, range.length, range.format});
        return out;
    }
};

TEST_F(SpellingInTheField, AFieldMadeWhileItsDictionaryLoadsUnderlinesOnceItIsIn) {
    // With no checker of the language alive, the field's dictionary loads on a worker: the field is made at
    // once and underlines when the dictionary is in.
    english.reset();
    // The misspelt word starts at 5, after the four letters of "This" and a space.
    BoundText text(scheduler, "This sentense is fine.");
    Parameters p = parameters(text);
    p.spellingLanguage = QStringLiteral("en");
    p.spellCheck = true;
    auto editor = make(p);
    ASSERT_TRUE(editor->spellChecker());
    // The load may be finished already by this line, so the absence of marks is checked just while
    // the checker says it is not ready.
    if (!editor->spellChecker()->isReady())
        EXPECT_TRUE(underlines(*editor).empty());
    // Waits with the event loop running, for up to ten seconds, because the marks appear at a
    // moment the test cannot choose.
    ASSERT_TRUE(QTest::qWaitFor([&] { return underlines(*editor).size() == 1; }, 10000));
    EXPECT_EQ(underlines(*editor)[0].start, 5);
}

// Follows two misspelt words through marking, correction from the menu, undo, the switch and the
// search. Both are misspelt again from the undo onwards, which the later counts of two rely on.
TEST_F(SpellingInTheField, MisspeltWordsAreUnderlinedAndTheMenuOffersSuggestions) {
    BoundText text(scheduler, "This sentense is fine.");
    Parameters p = parameters(text);
    p.spellingLanguage = QStringLiteral("en");
    p.spellCheck = true;
    std::vector<bool> toggles;
    p.onSpellCheckToggle = [&toggles](bool on) { toggles.push_back(on); };
    auto editor = make(p);
    editor->show();
    auto marks = underlines(*editor);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].start, 5);
    EXPECT_EQ(marks[0].length, 8);

    // Typing checks the changed paragraph again.
    QTextCursor end = editor->textCursor();
    end.movePosition(QTextCursor::End);
    editor->setTextCursor(end);
    type(*editor, QStringLiteral(" Anothr"));
    EXPECT_EQ(underlines(*editor).size(), 2u);

    // Position 8 lies inside "sentense", which covers 5 to 13, so the menu is opened over that
    // word while the caret is at the end of the text.
    const QPoint onWord = editor
                              ->cursorRect([&] {
                                  QTextCursor c(editor->document());
                                  c.setPosition(8);
                                  return c;
                              }())
                              .center();
    std::unique_ptr<QMenu> menu(editor->createContextMenu(onWord));
    QAction *fix = actionTitled(*menu, QStringLiteral("sentence"));
    ASSERT_NE(fix, nullptr) << "no suggestion for the word under the pointer";
    fix->trigger();
    scheduler.runPosted();
    EXPECT_EQ(text.value, "This sentence is fine. Anothr");
    // The corrected word loses its mark and "Anothr" keeps its own.
    EXPECT_EQ(underlines(*editor).size(), 1u);
    // The replacement is undone like typing.
    key(*editor, Qt::Key_Z, Qt::ControlModifier);
    // One undo brings back the old word and leaves " Anothr" in place, so the replacement did not
    // join the typing before it.
    EXPECT_EQ(text.value, "This sentense is fine. Anothr");

    // The menu's switch turns the underline off and tells the caller.
    menu.reset(editor->createContextMenu(onWord));
    QAction *whileTyping = actionTitled(*menu, QStringLiteral("Перевіряти правопис під час набору"));
    ASSERT_NE(whileTyping, nullptr);
    EXPECT_TRUE(whileTyping->isChecked());
    whileTyping->trigger();
    // The caller is told once, with the new state. The marks are gone before the caller has passed
    // any new parameters.
    EXPECT_EQ(toggles, std::vector<bool>{false});
    EXPECT_TRUE(underlines(*editor).empty());
    // The caller's value wins again once it differs from what is applied.
    p.spellCheck = false;
    // The switch in the menu has already turned checking off, so this false agrees with the view.
    // The true that follows differs from it and turns the marks on again.
    editor->setParameters(p);
    EXPECT_FALSE(editor->isSpellCheckingOn());
    p.spellCheck = true;
    editor->setParameters(p);
    EXPECT_EQ(underlines(*editor).size(), 2u);

    // "Check document now" selects the next misspelt word.
    QTextCursor start(editor->document());
    // Puts the caret at 0, so the first search finds the word at 5. Each further search goes on
    // from the selection, and after the last word it starts again at the top.
    editor->setTextCursor(start);
    EXPECT_TRUE(editor->selectNextMisspelling());
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("sentense"));
    EXPECT_TRUE(editor->selectNextMisspelling());
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("Anothr"));
    EXPECT_TRUE(editor->selectNextMisspelling());
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("sentense")) << "wraps around";
}

// An unknown language has to leave the text unmarked even with checking on. Changing to a known
// one in an update then marks both "Thiss" and "sentense".
TEST_F(SpellingInTheField, ALanguageWithoutDictionaryUnderlinesNothing) {
    BoundText text(scheduler, "Thiss sentense");
    Parameters p = parameters(text);
    p.spellingLanguage = QStringLiteral("xx");
    p.spellCheck = true;
    auto editor = make(p);
    EXPECT_TRUE(underlines(*editor).empty());
    p.spellingLanguage = QStringLiteral("en_US");
    editor->setParameters(p);
    EXPECT_EQ(underlines(*editor).size(), 2u);
}

// Saves one picture for each palette, showing an empty field with its placeholder above a filled
// one. The check is that the file was written; the pixels are left for a person to look at.
TEST_F(MultilineTextEditorTest, ScreenshotsOfTheFieldInLightAndDarkPalettes) {
    for (bool dark : {false, true}) {
        BoundText empty(scheduler), filled(scheduler, "Відкрити файл «%s»\nThis sentense has a typo.");
        QWidget window;
        window.setAutoFillBackground(true);
        // Set before the fields are added, so that they take their colours from the window.
        window.setPalette(dark ? TestSupport::darkPalette() : TestSupport::lightPalette());
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(14, 14, 14, 14);
        layout->setSpacing(10);
        Parameters p = parameters(empty);
        p.height = 70;
        layout->addWidget(new TranslationField(settings, notifications, p));
        Parameters q = parameters(filled);
        q.height = 70;
        q.spellCheck = true;
        q.spellingLanguage = QStringLiteral("en");
        layout->addWidget(new TranslationField(settings, notifications, q));
        window.resize(420, 200);
        window.show();
        // Lets the pending layout and paint events run before the window is captured.
        QCoreApplication::processEvents();
        auto file =
            TestSupport::saveScreenshot(window, dark ? "translation-field-dark" : "translation-field-light");
        EXPECT_TRUE(std::filesystem::exists(file));
    }
}

} // namespace
