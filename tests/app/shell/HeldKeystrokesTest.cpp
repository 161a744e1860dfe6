/*
 * Sends synthetic keys to a real window and checks where they end up, first while the catalog is
 * still opening and then once its editor field has the focus. A test calls start() first, which
 * asks for the catalog, begins holding keys and shows the window. From then on press() delivers
 * one key and flush() runs the posted work and Qt events that carry it further. Results are read
 * from the workspace's document and from widget focus, so a test waits for the field before it
 * compares anything.
 */
#include "app/shell/HeldKeystrokes.h"

#include "app/shell/QuillmarchCommands.h"
#include "app/shell/WindowChrome.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceController.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/platform/Notifications.h"
#include "app/views/EntryEditorView.h"
#include "app/views/EntryList.h"
#include "app/views/MainView.h"
#include "app/views/MultilineTextEditor.h"
#include "tests/app/shell/ShellTestEnv.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/FakePlatform.h"
#include "tests/support/app/ManualScheduler.h"
#include "tests/support/app/WorkspaceEnv.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace VelaUI;
using namespace TestSupport;

namespace {

// Four translated entries, then one to translate: the opening selects "Five".
const std::string poText = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                           "msgid \"One\"\nmsgstr \"Один\"\n\nmsgid \"Two\"\nmsgstr \"Два\"\n\n"
                           "msgid \"Three\"\nmsgstr \"Три\"\n\nmsgid \"Four\"\nmsgstr \"Чотири\"\n\n"
                           "msgid \"Five\"\nmsgstr \"\"\n";

// The window as the program starts it: the catalog asked to open, keys held from then on, the window shown.
class HeldKeystrokesTest : public ShellTest::WindowFixture {
protected:
    // Null until start() builds it, between the request to open and the showing of the window, so
    // a test must not touch it earlier.
    std::unique_ptr<HeldKeystrokes> held;

    void TearDown() override {
        held.reset(); // it watches the window
        WindowFixture::TearDown();
    }

    void start() {
        const auto path = dir / "uk.po";
        writeFile(path, poText);
        workspace->open({path}, false);
        held = std::make_unique<HeldKeystrokes>(*window, *workspace);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 5000));
    }
    // Posted work can raise Qt events and events can post more work, so one pass might stop
    // halfway along such a chain. Three rounds let it settle without looping for ever.
    void flush() {
        for (int i = 0; i < 3; ++i) {
            scheduler.runPosted();
            QCoreApplication::processEvents();
        }
    }
    // A key as the X server sends it: to the widget with the focus.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The focus is looked up anew for each key, so a key follows the focus that the one before
        // it moved. With no focus widget yet, the window itself receives the key.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, key, modifiers);
        flush();
    }
    // Null as long as the editor has no forms, which is why the waits test it before asking for
    // its focus.
    QWidget *field() const {
        const auto &forms = window->mainView().entryEditor()->forms();
        return forms.empty() ? nullptr : forms.front().field->editor();
    }
    std::string selected() const {
        const auto document = workspace->currentDocument();
        if (!document || !document->selectedEntryID())
            return "(none)";
        // The selection is stored as an ID, so its text has to be searched for in the catalog. The
        // bracketed results keep two failures apart: nothing selected, and an ID that no entry
        // has.
        for (const auto &entry : document->catalog().entries)
            if (entry.id == *document->selectedEntryID())
                return entry.msgid;
        return "(gone)";
    }
};

TEST_F(HeldKeystrokesTest, KeysTypedBeforeTheDocumentShowsLandInItsFieldInOrder) {
    start();
    // What the window has before the catalog is in.
    press(Qt::Key_A);
    press(Qt::Key_B);
    flush();
    // The translation is compared only when the field has the focus and the holder has let go.
    // Either condition alone could be met while keys are still on their way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field() && field()->hasFocus() && !held->isHolding(); }, 5000));
    ASSERT_TRUE(workspace->currentDocument());
    EXPECT_EQ(selected(), "Five");
    // "Five" is the last entry and starts empty, so its text is exactly what was typed. A lost key
    // would leave "a" or "b", and a wrong order "ba".
    EXPECT_EQ(workspace->currentDocument()->catalog().entries.back().translations.at(0), "ab");
}

TEST_F(HeldKeystrokesTest, OnceTheFieldHasTheFocusKeysGoWhereTheUserSendsTheFocus) {
    start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            flush();
            return field() && field()->hasFocus();
        },
        5000));
    // At once, well within the time a focus request may wait to be taken up.
    EntryListView *list = window->mainView().entryList();
    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(list->searchField()->hasFocus());
    press(Qt::Key_Tab);
    EXPECT_TRUE(list->filterMenu()->hasFocus());
    press(Qt::Key_Tab);
    EXPECT_TRUE(list->entryList()->hasFocus());
    EXPECT_FALSE(held->isHolding());
    // The list has the focus and "Five" is selected, so two steps up go through "Four" to "Three".
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    EXPECT_EQ(selected(), "Three");
}

} // namespace
