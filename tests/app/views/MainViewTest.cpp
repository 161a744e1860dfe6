/*
 * Drives a MainView through actions, key presses, drag events and document changes, then checks
 * the toolbar, title, list scrolling, focus, banners, file drops, alerts and colours. Most tests
 * share a fixture whose WorkspaceEnv supplies the controller behind the view, the files on disk,
 * the preferences, the scheduler and the scripted answers to dialogs. A typical test changes a
 * document or the workspace, calls settle() so the posted work reaches the widgets, and then reads
 * them. Where real time matters (window exposure, the file watcher, the scroll animation) it waits
 * with QTest before going on. Focus tests need an active window when they ask the application for
 * its focus widget, and the palette test builds its own environment because the application
 * palette must be set first.
 */
#include "app/views/MainView.h"

#include "app/views/EntryEditorView.h"
#include "app/views/EntryList.h"
#include "app/views/HeaderEditorView.h"
#include "app/views/MultilineTextEditor.h"
#include "app/views/Shortcuts.h"
#include "app/views/SidebarView.h"
#include "app/views/StatusBarView.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"
#include "tests/support/app/DocumentEnv.h"
#include "tests/support/app/Palettes.h"
#include "tests/support/app/QtPrinting.h"
#include "tests/support/app/Screenshot.h"
#include "tests/support/app/WorkspaceEnv.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

using namespace VelaUI;
using TestSupport::WorkspaceEnv;
using Item = MainView::Item;

namespace {

// Holds one translated and one untranslated message after the header. It ends in a single newline,
// so tests that append a message begin it with another one: the blank line keeps the new message
// apart from "Two".
const std::string catalogPO = TestSupport::ukrainianHeaderPO() + "msgid \"One\"\nmsgstr \"Один\"\n\n"
                                                                 "msgid \"Two\"\nmsgstr \"\"\n";

// The controls Tab (or Shift+Tab) gives the focus to from `start` once round the window, until it is back at
// `start`; `returned` tells whether it came back, so a round that runs into a loop shows.
struct TabRound {
    // In the order of the key presses, without `start` itself. A loop that misses `start` shows up
    // as the same widgets over and over.
    std::vector<QWidget *> stops;
    // Stays false when the focus is lost and when the step limit runs out.
    bool returned = false;
};
// Keys go to whichever widget has the focus at that moment, so a widget that handles Tab itself
// takes part as it would for a user. With the order list, A, B, list, a forward round from the
// list gives the stops {A, B} and `returned` true. `start` must be able to take the focus in an
// active window, since the first key is sent to the application's focus widget.
TabRound tabRound(QWidget *start, bool forward) {
    start->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    QApplication::processEvents();
    TabRound round;
    // The limit ends a round caught between widgets that never lead back to `start`: with A and B
    // passing the focus to each other, the round stops after 300 presses with `returned` false. A
    // window with more stops than that would need a higher limit.
    for (int step = 0; step < 300; ++step) {
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so the backward round sends
        // that pair and not Key_Tab.
        if (forward)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QApplication::processEvents();
        QWidget *focus = QApplication::focusWidget();
        // Without a focus widget the next key would have no receiver, so the round ends here and
        // counts as not returned.
        if (!focus)
            break;
        if (focus == start) {
            round.returned = true;
            break;
        }
        round.stops.push_back(focus);
    }
    return round;
}

// GoogleTest builds a new fixture for each test, so no documents, preferences or scripted answers
// carry over. The views live in the test bodies, or belong to windows that do, and therefore go
// before `env`, whose controller they refer to.
class MainViewTest : public testing::Test {
protected:
    // One turn: first the work posted to the test scheduler, then the Qt events waiting for
    // delivery, among them those the first step posted. Work that the events post to the scheduler
    // in turn waits for the next call, which is why some tests settle twice. Time does not move
    // here; delayed work needs env.scheduler.advance().
    void settle() {
        env.scheduler.runPosted();
        QCoreApplication::sendPostedEvents();
    }
    // The result follows the fixed list below, not the layout of the toolbar, so expected vectors
    // must be written in this order. An item added to MainView has to be added here too, or these
    // checks will not notice it.
    std::vector<Item> visibleItems(const MainView &view) const {
        std::vector<Item> shown;
        for (Item item : {Item::previous, Item::next, Item::open, Item::save, Item::compile, Item::properties,
                          Item::aiTranslation, Item::settings})
            if (view.action(item)->isVisible())
                shown.push_back(item);
        return shown;
    }
    // A view filling a window of the main window's default size.
    MainView *hostedView(QWidget &window) {
        // The window owns the view as its Qt parent, so the returned pointer is good for as long
        // as the window lives. Call this once per window, because a widget takes a single layout.
        auto *view = new MainView(*env.controller, &window);
        window.resize(1320, 860);
        auto *layout = new QVBoxLayout(&window);
        // The default margins would leave the view smaller than the window.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        return view;
    }
    // Sends a drag of the files over the view and, unless `leave`, drops it.
    void drag(MainView &view, const std::vector<std::filesystem::path> &files, bool leave = false) {
        // As a file manager puts them on a drag: the names' bytes percent-encoded, UTF-8 or not.
        QByteArray uris;
        // The slash is exempt from the encoding so the path keeps its separators, while other
        // special bytes are escaped: a name "caf\xE9.po" goes into the list as "caf%E9.po". The
        // URI list format ends its lines with CR LF.
        for (const auto &file : files)
            uris += "file://" + QByteArray::fromStdString(file.string()).toPercentEncoding("/") + "\r\n";
        QMimeData data;
        // The encoded bytes are set directly and not through setUrls(), so what the view receives
        // does not depend on how QUrl would write the names. The events below hold only a pointer
        // to `data`, which must outlive them.
        data.setData(QStringLiteral("text/uri-list"), uris);
        const QPoint at = view.rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent() delivers before it returns, so the accepted flag and the highlight can be
        // read at once, with no turn in between.
        QApplication::sendEvent(&view, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_FALSE(view.dropHighlight()->isHidden()) << "the highlight shows while files hover";
        if (leave) {
            QDragLeaveEvent left;
            QApplication::sendEvent(&view, &left);
        } else {
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &drop);
        }
        EXPECT_TRUE(view.dropHighlight()->isHidden());
        // The second turn runs what the first one posted, so callers can look at the documents and
        // alerts as soon as this returns.
        settle();
        settle();
    }

    // Protected members of the fixture are reachable from the test bodies, which use the
    // environment directly to open files, script answers and move the scheduler's time.
    WorkspaceEnv env;
};

TEST_F(MainViewTest, ToolbarTitleAndEditedMarkFollowTheWorkspace) {
    QWidget window;
    auto *view = new MainView(*env.controller, &window);
    window.show();
    settle();
    // With no document open, the items that act on one are hidden, not merely disabled.
    EXPECT_EQ(visibleItems(*view), (std::vector<Item>{Item::open, Item::settings}));
    EXPECT_EQ(view->windowName(), QStringLiteral("Quillmarch"));
    auto *editorDivider = view->findChild<QWidget *>(QStringLiteral("editorDivider"));
    ASSERT_NE(editorDivider, nullptr);
    EXPECT_FALSE(editorDivider->isVisible());
    // Undo belongs to the current document; without one there is nothing to hand out. Once a.po is
    // selected, the same call must return that document's own manager.
    EXPECT_EQ(view->undoManager(), nullptr);
    EXPECT_EQ(env.workspace->mainWindow(), &window);

    env.open({env.file("a.po", catalogPO), env.file("b.pot", catalogPO)});
    env.workspace->setSelectedDocumentID(env.document("a.po").id());
    settle();
    EXPECT_EQ(visibleItems(*view),
              (std::vector<Item>{Item::previous, Item::next, Item::open, Item::save, Item::compile,
                                 Item::properties, Item::aiTranslation, Item::settings}));
    // "[*]" is Qt's placeholder for the modified mark. windowTitle() returns it unreplaced, so the
    // title text stays the same for a changed document and the mark is checked separately through
    // isWindowModified().
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quillmarch — a.po[*]"));
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_TRUE(editorDivider->isVisible());
    EXPECT_EQ(view->undoManager(), &env.document("a.po").undoManager());
    EXPECT_EQ(view->entryList()->document(), &env.document("a.po"));
    EXPECT_EQ(view->entryEditor()->document(), &env.document("a.po"));
    // The header entry shows the header editor.
    env.document("a.po").selectHeader();
    settle();
    ASSERT_EQ(view->entryEditor()->page(), EntryEditorView::Page::header);
    EXPECT_NE(qobject_cast<HeaderEditorView *>(view->entryEditor()->headerEditor()), nullptr);
    // Without an AI configuration the item stays enabled and asks for a key.
    EXPECT_TRUE(view->action(Item::aiTranslation)->isEnabled());
    EXPECT_EQ(view->action(Item::aiTranslation)->toolTip(),
              qs(VelaCore::tr("Налаштувати ШІ-переклад: додати API-ключ провайдера")));
    EXPECT_EQ(view->action(Item::next)->toolTip(),
              Shortcuts::withDesktopKeys(qs(VelaCore::tr("Наступний запис (⌘↩)"))));

    // A document other than the current one with unsaved changes marks the window.
    env.document("b.pot").setHeaderValue("Demo", "Project-Id-Version");
    // a.po is still the selected document and has no changes of its own, so a mark that looked at
    // the current document alone would fail the next check.
    settle();
    EXPECT_TRUE(window.isWindowModified());
    env.workspace->setSelectedDocumentID(env.document("b.pot").id());
    settle();
    EXPECT_FALSE(view->action(Item::compile)->isEnabled()) << "a template compiles nothing";

    // Next and previous: off without rows, inert while a sheet is open.
    PODocument &a = env.document("a.po");
    env.workspace->setSelectedDocumentID(a.id());
    // Next must work from no selection at all: the item stays enabled, and triggering it has to
    // select something.
    a.setSelectedEntryID(std::nullopt);
    settle();
    ASSERT_TRUE(view->action(Item::next)->isEnabled());
    view->action(Item::next)->trigger();
    ASSERT_TRUE(a.selectedEntryID().has_value());
    const auto selected = a.selectedEntryID();
    // The items are triggered through their actions, which do not depend on a mouse click reaching
    // the toolbar. The selection taken just before must survive both triggers while the sheet is
    // open.
    env.workspace->showTranslationProperties(false);
    ASSERT_TRUE(env.workspace->isDocumentSheetOpen());
    view->action(Item::next)->trigger();
    view->action(Item::previous)->trigger();
    EXPECT_EQ(a.selectedEntryID(), selected);
    // Closes the sheet, so that the disabled state checked below comes from the empty list and not
    // from the open sheet.
    env.workspace->setPropertiesDocument(nullptr);
    a.setSearchText("nothing matches this");
    // The search is given time on the scheduler before the list is read; settle() alone runs
    // posted work and moves no time.
    env.scheduler.advance(200);
    settle();
    EXPECT_FALSE(view->action(Item::next)->isEnabled());
    EXPECT_FALSE(view->action(Item::previous)->isEnabled());
}

// `count` translated entries but the one at `untranslated`, where the first untranslated entry is selected.
std::string catalogUntranslatedAt(int count, int untranslated) {
    std::string text = TestSupport::ukrainianHeaderPO();
    // Indexes count from 0 and leave the header out: with count 3 and untranslated 1 the entries
    // are "Entry 0" and "Entry 2" with texts and "Entry 1" with an empty one. An index outside 0
    // to count - 1 leaves the whole catalog translated, and then there is no first untranslated
    // entry to select.
    for (int i = 0; i < count; ++i)
        text += "msgid \"Entry " + std::to_string(i) + "\"\nmsgstr \"" +
                (i == untranslated ? std::string() : "Запис " + std::to_string(i)) + "\"\n\n";
    return text;
}

TEST_F(MainViewTest, TheListShowsTheSelectedRowAfterOpeningAndSwitchingFiles) {
    // Must be set before the files open, because the tests rely on the selection made at opening:
    // it decides which row the list has to scroll to.
    env.preferences->setSelectFirstUntranslated(true);
    QWidget window;
    auto *view = new MainView(*env.controller, &window);
    window.resize(1240, 640);
    window.show();
    // Row and viewport rectangles mean something only once the window has its real size on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    QListView &list = *view->entryList()->entryList();
    // The current document's selected row lies inside the list's viewport.
    auto selectionShows = [&](const char *file, int entry) {
        // The ASSERT macros below leave this lambda and not the whole test, so a failure for one
        // file is reported under its name and the remaining switches still run.
        SCOPED_TRACE(file);
        PODocument &document = env.document(file);
        ASSERT_EQ(env.workspace->currentDocument().get(), &document);
        // The list takes the document on one turn and scrolls on the next.
        settle();
        settle();
        ASSERT_TRUE(document.selectedEntryID());
        // The row is looked up by the entry's ID, so the check does not assume that row numbers
        // equal entry numbers; the header has a row as well. The source text then confirms that
        // the intended entry is the selected one.
        const auto row = view->entryList()->model()->indexOf(*document.selectedEntryID());
        ASSERT_TRUE(row);
        ASSERT_EQ(view->entryList()->model()->row(*row)->source(), "Entry " + std::to_string(entry));
        // The list scrolls by animation. A rectangle measured on the way would describe a passing
        // position, so the check waits for the animation to stop, for 5 seconds at most.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return view->entryList()->scrollAnimation()->state() == QAbstractAnimation::Stopped; },
            5000));
        // visualRect() is given in viewport coordinates, so the two rectangles compare directly.
        // contains() wants the full row, so one cut off at an edge fails.
        const QRect shown = list.visualRect(view->entryList()->model()->index(*row));
        EXPECT_TRUE(list.viewport()->rect().contains(shown))
            << "row at " << shown.y() << ", viewport " << list.viewport()->height() << " high";
    };

    env.open({env.file("a.po", catalogUntranslatedAt(200, 150))});
    selectionShows("a.po", 150);
    env.open({env.file("b.po", catalogUntranslatedAt(200, 40))});
    selectionShows("b.po", 40);
    // Back to the first file with the list scrolled elsewhere for the second.
    list.scrollToBottom();
    env.workspace->setSelectedDocumentID(env.document("a.po").id());
    selectionShows("a.po", 150);
    list.scrollToTop();
    env.workspace->setSelectedDocumentID(env.document("b.po").id());
    selectionShows("b.po", 40);
}

// The list moves only as far as a selection needs: a file whose selected row shows with the list at the top
// shows its header row above it, whether its turn to scroll came before the window showed or after another
// file had scrolled the shared list far down.
TEST_F(MainViewTest, AFileWhoseSelectionShowsAtTheTopKeepsItsHeaderRowInView) {
    env.preferences->setSelectFirstUntranslated(true);
    QWidget window;
    auto *view = new MainView(*env.controller, &window);
    window.resize(1240, 640);
    // The files open before the window shows, so the first scrolling is asked of a list that is
    // not on screen yet. Entry 1 is close to the top of its file, entry 180 of 200 is far from it.
    env.open({env.file("a.po", catalogUntranslatedAt(200, 1)),
              env.file("b.po", catalogUntranslatedAt(200, 1)),
              env.file("far.po", catalogUntranslatedAt(200, 180))});
    env.workspace->setSelectedDocumentID(env.document("b.po").id());
    settle();
    settle(); // the turns that follow the opening run before the window shows
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QListView &list = *view->entryList()->entryList();
    // `atTop` adds the check that the list is not scrolled at all and the header row is in view.
    // For far.po only the selected row has to show. The document must have a selection, as its ID
    // is dereferenced without a check.
    auto shows = [&](const char *file, bool atTop) {
        SCOPED_TRACE(file);
        settle();
        settle();
        ASSERT_EQ(view->entryList()->document(), &env.document(file));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return view->entryList()->scrollAnimation()->state() == QAbstractAnimation::Stopped; },
            5000));
        const auto row = view->entryList()->model()->indexOf(*env.document(file).selectedEntryID());
        ASSERT_TRUE(row);
        EXPECT_TRUE(
            list.viewport()->rect().contains(list.visualRect(view->entryList()->model()->index(*row))));
        if (atTop) {
            // Value 0 is stricter than seeing the selected row. Coming up from far.po, the
            // smallest scroll that shows the row would stop with it at the upper edge and leave
            // the header row hidden above.
            EXPECT_EQ(list.verticalScrollBar()->value(), 0);
            ASSERT_TRUE(view->entryList()->model()->row(0)->isHeader);
            EXPECT_TRUE(
                list.viewport()->rect().contains(list.visualRect(view->entryList()->model()->index(0))));
        }
    };
    shows("b.po", true);
    env.workspace->setSelectedDocumentID(env.document("far.po").id());
    shows("far.po", false);
    env.workspace->setSelectedDocumentID(env.document("a.po").id());
    shows("a.po", true);
    // A second visit to far.po, now from a list standing at the top, checks that staying at the
    // top for a.po does not keep the list from scrolling down again.
    env.workspace->setSelectedDocumentID(env.document("far.po").id());
    shows("far.po", false);
}

// Switching files from the keyboard takes the typing along: keys typed in the editor of one file go on in the
// shown file's editor (its translation field, or the list when it shows its header); a focus the user put in
// the sidebar or the search field stays there.
TEST_F(MainViewTest, SwitchingFilesKeepsTheKeysInTheShownDocument) {
    QWidget window;
    auto *view = new MainView(*env.controller, &window);
    window.resize(1240, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    env.open({env.file("a.po", catalogPO), env.file("b.po", catalogPO), env.file("c.po", catalogPO)});
    settle();
    settle();
    // Sets up b.po once for the cases below: whenever it becomes current it shows the header page,
    // which has no translation field to take the focus.
    env.document("b.po").selectHeader();
    settle();
    // Asked again at each use, because the forms belong to the entry on show and a switch of files
    // can replace them. Gives null while the header page is up, when there are no forms.
    auto field = [&] {
        const auto &forms = view->entryEditor()->forms();
        return forms.empty() ? nullptr : static_cast<QWidget *>(forms.front().field->editor());
    };
    enum class Place { field, list, search, sidebar };
    auto widget = [&](Place place) -> QWidget * {
        switch (place) {
        case Place::field:
            return field();
        case Place::list:
            return view->entryList()->entryList();
        case Place::search:
            return view->entryList()->searchField();
        case Place::sidebar:
            return view->sidebar()->list();
        }
        return nullptr;
    };
    // `before` is where the focus is put in the first file, `after` where it must be in the
    // second. Both name places and not widgets, since the translation field may be another widget
    // after the switch.
    const struct {
        const char *from, *to;
        Place before, after;
    } cases[] = {
        {"c.po", "a.po", Place::field, Place::field},   // from the last file on to the first
        {"a.po", "b.po", Place::field, Place::list},    // b shows its header
        {"b.po", "c.po", Place::list, Place::list},     // the list keeps it
        {"c.po", "a.po", Place::search, Place::search}, // so does the search field
        {"a.po", "b.po", Place::sidebar, Place::sidebar},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        // Each case selects its own starting file and sets the focus by hand, so its result does
        // not depend on where the case before it left the keyboard.
        env.workspace->setSelectedDocumentID(env.document(c.from).id());
        settle();
        QWidget *before = widget(c.before);
        ASSERT_NE(before, nullptr);
        before->setFocus();
        // The window's own focus widget is compared, not the application's: it is known even if
        // the window is not the active one, and this test waits only for exposure.
        ASSERT_EQ(window.focusWidget(), before);
        // Moves one file on in the order of opening and wraps at the end, so from c.po it comes to
        // a.po, as the first case expects.
        env.workspace->selectAdjacentDocument(1);
        settle();
        ASSERT_EQ(env.workspace->currentDocument().get(), &env.document(c.to));
        ASSERT_EQ(view->entryEditor()->document(), &env.document(c.to));
        // widget() runs after the switch, so Place::field means the field of the file now shown.
        EXPECT_EQ(window.focusWidget(), widget(c.after));
    }

    // What is typed after the switch lands in the shown file's entry.
    env.workspace->setSelectedDocumentID(env.document("c.po").id());
    settle();
    field()->setFocus();
    env.workspace->selectAdjacentDocument(1);
    settle();
    PODocument &a = env.document("a.po");
    ASSERT_EQ(window.focusWidget(), field());
    const auto selected = a.selectedEntryID();
    ASSERT_TRUE(selected);
    // The keys go to the focused widget and the result is read from the document, which proves
    // that the focused field edits a.po and not the file just left.
    QTest::keyClicks(window.focusWidget(), QStringLiteral("typed"));
    EXPECT_EQ(a.entry(*selected)->translations.at(0), "typed");
}

TEST_F(MainViewTest, TheStatusBarPreferenceActsAtOnceAndBannersFollowTheDocument) {
    MainView view(*env.controller);
    // isHidden() tells whether the bar itself was hidden. isVisible() would be false here in
    // either case, because the view has not been shown yet.
    EXPECT_FALSE(view.statusBar()->isHidden());
    env.preferences->setShowStatusBar(false);
    // Read without a turn in between: the preference has to act within the setter call.
    EXPECT_TRUE(view.statusBar()->isHidden());
    env.preferences->setShowStatusBar(true);
    EXPECT_FALSE(view.statusBar()->isHidden());

    // A foreign write to a dirty document, seen by the real file watcher.
    view.resize(1240, 700);
    view.show();
    env.open({env.file("a.po", catalogPO)});
    PODocument &a = env.document("a.po");
    // The document gets a change of its own first, so the write from outside conflicts with it and
    // the user has to choose.
    a.setHeaderValue("Mine", "Project-Id-Version");
    settle();
    EXPECT_EQ(view.externalChangeBanner(), nullptr);
    TestSupport::writeFile(a.url(), catalogPO + "\nmsgid \"Three\"\nmsgstr \"Три\"\n");
    // Two clocks are at work. The watcher notices the file in real time, hence the wait of up to
    // 10 seconds; the check it schedules then runs on the test scheduler, whose time moves only
    // through advance().
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.hasPendingWatcherCheck(); }, 10000));
    env.scheduler.advance(300);
    settle();
    ASSERT_TRUE(a.externalChange());
    ASSERT_NE(view.externalChangeBanner(), nullptr);
    EXPECT_TRUE(view.externalChangeBanner()->isVisible());
    view.externalChangeBanner()->keepButton()->click();
    settle();
    EXPECT_EQ(view.externalChangeBanner(), nullptr);

    // Unlike the external change banner, which is null when there is nothing to report, the error
    // banner exists throughout and is merely hidden.
    EXPECT_TRUE(view.errorBanner()->isHidden());
    a.setLastError("Диск заповнено");
    settle();
    EXPECT_TRUE(view.errorBanner()->isVisible());
    EXPECT_EQ(view.errorBanner()->messageLabel()->text(), QStringLiteral("Диск заповнено"));
    view.errorBanner()->closeButton()->click();
    settle();
    // Closing the banner clears the error in the document too. If the text stayed there, the
    // banner could come back at the next update.
    EXPECT_FALSE(a.lastError().has_value());
    EXPECT_TRUE(view.errorBanner()->isHidden());
}

// A banner goes once its button has done its work; the button had the keyboard and would take it along to no
// widget at all. The keys go on to the shown entry's translation field, for every banner and button.
TEST_F(MainViewTest, ABannerThatGoesHandsTheKeysToTheShownEntry) {
    QWidget window;
    MainView *view = hostedView(window);
    window.show();
    window.activateWindow();
    // The application has a focus widget only while one of its windows is active, so exposure
    // alone would not be enough for the focus checks below.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Another program writes the file while the document has changes of its own.
    auto changedOutside = [&](PODocument &document) {
        document.setHeaderValue("Mine", "Project-Id-Version");
        settle();
        TestSupport::writeFile(document.url(), catalogPO + "\nmsgid \"Three\"\nmsgstr \"Три\"\n");
        ASSERT_TRUE(QTest::qWaitFor([&] { return document.hasPendingWatcherCheck(); }, 10000));
        env.scheduler.advance(300);
        settle();
        ASSERT_TRUE(document.externalChange());
    };
    // The bytes D0 A2 are a valid UTF-8 letter, while FF never occurs in UTF-8, so this message
    // cannot be read without a loss.
    const std::string lossy = catalogPO + "\nmsgid \"Three\"\nmsgstr \"\xD0\xA2\xFF\"\n";
    // The buttons are given as functions because their banners do not exist until the case has
    // opened its file and brought about the state.
    const struct {
        const char *name, *file;
        bool lossy;
        std::function<QPushButton *()> button;
    } cases[] = {
        {"keep mine", "keep.po", false, [&] { return view->externalChangeBanner()->keepButton(); }},
        {"reload", "reload.po", false, [&] { return view->externalChangeBanner()->reloadButton(); }},
        {"save as, changed outside", "moved.po", false,
         [&] { return view->externalChangeBanner()->saveAsButton(); }},
        {"save as, read with losses", "lossy.po", true,
         [&] { return view->lossyReadBanner()->saveAsButton(); }},
        {"close the error", "error.po", false, [&] { return view->errorBanner()->closeButton(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        env.open({env.file(c.file, c.lossy ? lossy : catalogPO)});
        PODocument &document = env.document(c.file);
        env.workspace->setSelectedDocumentID(document.id());
        settle();
        // Brings up the banner of the case: an error is set by hand, a change from outside is made
        // on disk, and the lossy file needs nothing more because reading it was enough. The
        // string_view makes this a comparison of text and not of pointers.
        if (std::string_view(c.file) == "error.po")
            document.setLastError("Диск заповнено");
        else if (!c.lossy)
            changedOutside(document);
        settle();
        // The answers are scripted before the button is pressed, for those cases that ask
        // something or save a copy. They are assigned anew in each round, so an answer left unused
        // does not reach the next case.
        env.platform.dialogs.answers = {0};
        env.platform.filePanels.saveAnswers = {env.dir / ("copy-" + std::string(c.file))};
        QPushButton *button = c.button();
        ASSERT_TRUE(button->isVisible());
        button->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), button);
        // The button is pressed with the keyboard, which leaves the focus on it until the banner
        // goes; that is the moment under test.
        QTest::keyClick(button, Qt::Key_Space);
        settle();
        settle();
        EXPECT_EQ(view->externalChangeBanner(), nullptr);
        EXPECT_EQ(view->lossyReadBanner(), nullptr);
        EXPECT_TRUE(view->errorBanner()->isHidden());

        const auto &forms = view->entryEditor()->forms();
        ASSERT_FALSE(forms.empty());
        QWidget *focus = QApplication::focusWidget();
        EXPECT_EQ(focus, forms.front().field->editor());
        // A lost focus has already been reported by the check above. Going on to the next case
        // avoids sending keys to a null widget.
        if (!focus)
            continue;
        QTest::keyClicks(focus, QStringLiteral("typed"));
        const auto selected = document.selectedEntryID();
        ASSERT_TRUE(selected);
        // Looks for the typed text anywhere in the translation, so text that was already there
        // does not matter.
        EXPECT_NE(document.entry(*selected)->translations.at(0).find("typed"), std::string::npos);
    }
}

TEST_F(MainViewTest, SelectingTheHeaderFromTheTranslationFieldLeavesTheKeysInTheList) {
    QWidget window;
    MainView *view = hostedView(window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    env.open({env.file("a.po", catalogPO)});
    PODocument &document = env.document("a.po");
    settle();
    const auto &forms = view->entryEditor()->forms();
    ASSERT_FALSE(forms.empty());
    // The focus must sit in the field before the header is selected, so that it is the removal of
    // the focused widget that is tested.
    forms.front().field->editor()->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), forms.front().field->editor());

    // The field goes with the entry's page.
    document.selectHeader();
    settle();
    ASSERT_NE(view->entryEditor()->headerEditor(), nullptr);
    QListView *list = view->entryList()->entryList();
    EXPECT_EQ(QApplication::focusWidget(), list);
    // Down from the header row selects the first entry.
    if (QApplication::focusWidget() == list)
        QTest::keyClick(list, Qt::Key_Down);
    settle();
    ASSERT_TRUE(document.selectedEntryID());
    EXPECT_FALSE(document.entry(*document.selectedEntryID())->isHeader());
}

TEST_F(MainViewTest, ACatalogReadWithLossesSaysWhereUntilTheUserAgreesToReplaceIt) {
    MainView view(*env.controller);
    view.resize(1240, 700);
    view.show();
    const std::string lossy = catalogPO + "\nmsgid \"Three\"\nmsgstr \"\xD0\xA2\xFF\"\n";
    // Newlines before the bad byte plus one give its line, counted from 1: in "a\nb\xFF" one
    // newline comes before it, so the line is 2. Computing it keeps the expectation right when
    // catalogPO or the header gains lines.
    const auto line =
        std::count(lossy.begin(), lossy.begin() + static_cast<long>(lossy.find('\xFF')), '\n') + 1;
    env.open({env.file("a.po", lossy)});
    PODocument &a = env.document("a.po");
    settle();
    ASSERT_NE(view.lossyReadBanner(), nullptr);
    EXPECT_TRUE(view.lossyReadBanner()->isVisible());
    const QString shown = view.lossyReadBanner()->messageLabel()->text();
    EXPECT_TRUE(shown.contains(qs("Рядок " + std::to_string(line) + ": "))) << shown.toStdString();
    EXPECT_TRUE(view.lossyReadBanner()->saveAsButton()->isEnabled());
    // The message can quote what the file holds; as plain text, any markup in it is shown and not
    // interpreted.
    EXPECT_EQ(view.lossyReadBanner()->messageLabel()->textFormat(), Qt::PlainText);

    // Agreeing to the replacement is enough to end the warning. Nothing has been saved at this
    // point.
    a.confirmLossyReplacement();
    settle();
    EXPECT_EQ(view.lossyReadBanner(), nullptr);
}

// The PO an export writes is new, but the MO compiled after it would land on the file that was read.
TEST_F(MainViewTest, ExportingAnMOReadWithLossesFromTheBannerAsksBeforeTheMOIsReplaced) {
    // msgfmt's MO holds the last message in the system-dependent table, which the reader leaves out.
    const std::optional<std::string> lossy = TestSupport::msgfmtBytes(
        catalogPO + "\n#, c-format\nmsgid \"%<PRIuMAX> files\"\nmsgstr \"%<PRIuMAX> файлів\"\n",
        env.dir.path());
    // The file has to come from the real msgfmt, so without the tool there is nothing to test and
    // the test is skipped, not failed.
    if (!lossy)
        GTEST_SKIP() << "msgfmt (GNU gettext) is not installed";
    MainView view(*env.controller);
    view.resize(1240, 700);
    view.show();
    const std::filesystem::path mo = env.file("m.mo", *lossy);
    env.open({mo});
    settle();
    ASSERT_NE(view.lossyReadBanner(), nullptr);

    // Saving as m.po beside m.mo makes the compiled file land on m.mo, the file that was read. Any
    // other base name would give a new MO and miss the case under test.
    env.platform.filePanels.saveAnswers = {mo.parent_path() / "m.po"};
    env.platform.dialogs.answers = {1};
    view.lossyReadBanner()->saveAsButton()->click();
    settle();
    // There must be exactly one question, asked before anything is written: after answer 1 the MO
    // has its old bytes, no PO exists and the banner is still there to try again.
    ASSERT_EQ(env.platform.dialogs.asked.size(), 1u);
    EXPECT_EQ(env.platform.dialogs.asked[0].title, "Замінити «m.mo» версією з утратами?");
    EXPECT_EQ(TestSupport::readFile(mo), *lossy);
    EXPECT_FALSE(std::filesystem::exists(mo.parent_path() / "m.po"));
    ASSERT_NE(view.lossyReadBanner(), nullptr);
    EXPECT_TRUE(view.lossyReadBanner()->isVisible());
}

// Several kinds of loss: the lossy banner holds its note, three findings and how many more there are, and
// shows all of it, wrapped, from the narrowest window to a wide one; the error banner keeps to two lines.
TEST_F(MainViewTest, TheLossyBannerShowsAllItHoldsAtEveryWidth) {
    // Five damaged places in turn: a msgstr without a msgid, a doubled msgstr, numbered forms
    // without a msgid_plural, a byte that is not UTF-8, and a second doubled msgstr. That is more
    // than the three findings the banner lists.
    std::string lossy = catalogPO;
    lossy += "\nmsgstr \"orphan\"\n";
    lossy += "\nmsgid \"Twice\"\nmsgstr \"one\"\nmsgstr \"two\"\n";
    lossy += "\nmsgid \"Forms\"\nmsgstr[0] \"a\"\nmsgstr[1] \"b\"\n";
    lossy += "\nmsgid \"Bad\"\nmsgstr \"\xD0\xA2\xFF\"\n";
    lossy += "\nmsgid \"Again\"\nmsgstr \"one\"\nmsgstr \"two\"\n";
    MainView view(*env.controller);
    view.resize(MainView::minimumWidth, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    env.open({env.file("a.po", lossy)});
    settle();
    ASSERT_NE(view.lossyReadBanner(), nullptr);
    const auto notes = env.document("a.po").lossNotes(3);
    ASSERT_EQ(notes.size(), 4u) << "three findings and the count of the rest";
    QWidget &banner = *view.lossyReadBanner();
    QLabel &message = *view.lossyReadBanner()->messageLabel();
    // The height of two lines with 2 pixels to spare: at a line spacing of 17 that is 36. It
    // serves both as the height the lossy message must exceed and as the limit for the error
    // message.
    const int twoLines = message.fontMetrics().lineSpacing() * 2 + 2;
    for (int width : {MainView::minimumWidth, 1400, 1600}) {
        SCOPED_TRACE(width);
        view.resize(width, 700);
        // A resize of a top-level window may have to pass through the window system, so the width
        // is awaited before the label is measured.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.width() == width; }, 5000));
        settle();
        for (const std::string &note : notes)
            EXPECT_TRUE(message.text().contains(qs(note))) << note;
        // heightForWidth() is the height the wrapped text needs at the label's present width. A
        // label lower than that would cut lines off, which the text comparison above cannot see.
        EXPECT_GE(message.height(), message.heightForWidth(message.width())) << "cut off";
        EXPECT_GT(message.height(), twoLines);
        // The label's lower edge in the banner's coordinates. A label of full height could still
        // reach below the banner and be clipped there.
        EXPECT_LE(message.mapTo(&banner, QPoint(0, message.height())).y(), banner.height());
    }

    // Four lines, twice what the error banner may show, so the limit is really put to use.
    env.document("a.po").setLastError("Перший рядок\nДругий рядок\nТретій рядок\nЧетвертий рядок");
    settle();
    ASSERT_TRUE(view.errorBanner()->isVisible());
    EXPECT_LE(view.errorBanner()->messageLabel()->height(), twoLines);
}

TEST_F(MainViewTest, DroppedFilesOpenOneRequestEachAndOtherFilesAreRefused) {
    MainView view(*env.controller);
    view.resize(1240, 700);
    // The byte E9 in the third name stands alone and is not valid UTF-8, so the name survives only
    // where it is handled as bytes.
    const auto a = env.file("a.po", catalogPO), b = env.file("b.po", catalogPO),
               c = env.file("caf\xE9.po", catalogPO);
    // EF BF BD encodes the replacement character U+FFFD. Because a file of that name exists, a
    // path that had gone through text would open the wrong file, and the name check below would
    // show it.
    env.file("caf\xEF\xBF\xBD.po", catalogPO); // what Qt's text of c's name names
    drag(view, {a, b, c}, true);
    EXPECT_TRUE(env.workspace->documents().empty()) << "a drag that leaves opens nothing";
    // The same files again, dropped this time. The expected names below also fix the order:
    // documents open in the order of the drag.
    drag(view, {a, b, c});
    std::vector<std::string> opened;
    for (const auto &document : env.workspace->documents())
        opened.push_back(document->url().filename().string());
    EXPECT_EQ(opened, (std::vector<std::string>{"a.po", "b.po", "caf\xE9.po"}));

    drag(view, {env.file("notes.txt", "text")});
    // The three files from the drop before stay open and the refused one adds nothing, while the
    // alert names it so the user knows which file was meant.
    EXPECT_EQ(env.workspace->documents().size(), 3u);
    ASSERT_TRUE(env.workspace->alert().has_value());
    EXPECT_NE(env.workspace->alert()->message.find("notes.txt"), std::string::npos);
}

TEST_F(MainViewTest, FilesDroppedOnAOneLineFieldOpenAndOnlyLocalFilesLightTheWindow) {
    QWidget window;
    auto *view = new MainView(*env.controller, &window);
    window.resize(1240, 700);
    window.show();
    env.open({env.file("a.po", catalogPO)});
    settle();
    // A name that is not UTF-8, beside the name Qt's text of it makes.
    const auto named = env.file("b\xE9.po", catalogPO);
    env.file("b\xEF\xBF\xBD.po", catalogPO);
    // fromEncoded() takes the percent-encoded bytes as they are, so the E9 in the name is still
    // %E9 inside the URL.
    const QUrl file =
        QUrl::fromEncoded("file://" + QByteArray::fromStdString(named.string()).toPercentEncoding("/"));
    const QUrl link(QStringLiteral("https://example.org/c.po"));
    QLineEdit *search = view->entryList()->searchField();
    // The field exists only while the header editor is on show, so the header is selected first.
    // That leaves the window on the header page for the cases that follow.
    auto headerField = [&]() -> QWidget * {
        env.document("a.po").selectHeader();
        settle();
        return view->entryEditor()->headerEditor()->findChild<QLineEdit *>();
    };

    // `lights` is what the drag over the widget must do to the highlight, `opens` what the drop
    // must do to the documents. The targets are functions because one of them has to be brought on
    // screen first.
    struct Case {
        const char *name;
        std::function<QWidget *()> target; // the widget under the pointer that takes drops
        QList<QUrl> urls;
        bool lights;
        bool opens;
    };
    const Case cases[] = {
        {"a file on the search field", [&] { return search; }, {file}, true, true},
        {"a file on a field of the header editor", headerField, {file}, true, true},
        {"a web link on the search field", [&] { return search; }, {link}, false, false},
        {"a web link on the window", [&] { return view; }, {link}, false, false},
        {"a web link and a file on the window", [&] { return view; }, {link, file}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Closes the file the previous case opened, so a case starts with a.po alone and the sizes
        // 1 and 2 below tell whether its drop opened anything.
        if (env.workspace->documents().size() > 1)
            env.controller->close(env.document("b\xE9.po"));
        search->clear();
        settle();
        QWidget *target = c.target();
        ASSERT_NE(target, nullptr);
        QMimeData data;
        data.setUrls(c.urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The events go to the child under the pointer and not to the view. A line edit accepts
        // drops on its own and would insert the URL as text, so this checks that the window gets
        // the files first.
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        EXPECT_EQ(!view->dropHighlight()->isHidden(), c.lights);
        // The workspace keeps its own flag for the drag, and it must agree with the highlight that
        // the view draws.
        EXPECT_EQ(env.workspace->isDropTarget(), c.lights);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The drop is sent even where the drag lit nothing, to show that it opens nothing either.
        QApplication::sendEvent(target, &drop);
        settle();
        settle();
        EXPECT_TRUE(view->dropHighlight()->isHidden());
        // A link beside a file does not spoil the drop: the mixed case lights the window and still
        // ends with 2 documents, as the link opens none.
        ASSERT_EQ(env.workspace->documents().size(), c.opens ? 2u : 1u);
        if (c.opens) {
            EXPECT_EQ(env.workspace->documents().back()->url().filename(), named.filename());
            EXPECT_EQ(search->text(), QString()) << "the path is not typed in";
        }
    }
}

TEST_F(MainViewTest, AlertsRaisedWhileOneShowsJoinItsBoxAndOKClearsThem) {
    QWidget window;
    auto *view = new MainView(*env.controller, &window);
    window.show();
    env.workspace->showAlert("<b>First</b>", "one & two");
    settle();
    // A QPointer turns null when the box is deleted, so it can still be asked after the click
    // below, whether the box was deleted or merely hidden.
    QPointer<QMessageBox> box = view->alertBox();
    ASSERT_NE(box, nullptr);
    // Alert texts may hold file names or other foreign text, so "<b>" must appear as typed.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QStringLiteral("<b>First</b>"));
    env.workspace->showAlert("Second", "three");
    settle();
    EXPECT_EQ(view->alertBox(), box) << "one box";
    // The first alert's title stays the heading, and the joined message of the workspace goes into
    // the informative text, which therefore has to hold both alerts.
    EXPECT_EQ(box->informativeText(), qs(env.workspace->alert()->message));
    EXPECT_NE(box->informativeText().indexOf(QStringLiteral("three")), -1);
    EXPECT_NE(box->informativeText().indexOf(QStringLiteral("one & two")), -1);
    // A single button for all joined alerts: one click has to clear the whole alert in the
    // workspace.
    ASSERT_EQ(box->buttons().size(), 1);
    box->buttons().front()->click();
    settle();
    EXPECT_FALSE(env.workspace->alert().has_value());
    EXPECT_TRUE(box.isNull() || !box->isVisible());
}

// Tab from the entry list goes straight to the translation field, and on through the editor's controls:
// every stop is a control that shows the focus, none a container that takes the keys and shows nothing.
TEST_F(MainViewTest, TabFromTheListReachesTheTranslationFieldAndEveryStopShowsTheFocus) {
    QWidget window;
    MainView *view = hostedView(window);
    env.open({env.file("a.po",
                       TestSupport::ukrainianHeaderPO() +
                           "msgid \"One\"\nmsgstr \"Один\"\n\nmsgid \"%d file\"\n"
                           "msgid_plural \"%d files\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\nmsgstr[2] \"\"\n")});
    settle();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
    QListView *list = view->entryList()->entryList();
    // A singular entry with one field, then a plural one with three empty forms, where the round
    // has to pass through several translation fields.
    for (const char *entry : {"One", "%d file"}) {
        SCOPED_TRACE(entry);
        PODocument &document = env.document("a.po");
        // IDs are given when the file is read, so the entry is found by its msgid. A row whose
        // entry is not found is passed over.
        for (const auto &row : document.rows())
            if (const auto *shown = document.entry(row->id); shown && shown->msgid == entry)
                document.setSelectedEntryID(row->id);
        settle();
        list->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), list);

        const auto &forms = view->entryEditor()->forms();
        ASSERT_FALSE(forms.empty());
        // Once round the window and back to the list, never caught in a loop.
        const TabRound round = tabRound(list, true);
        EXPECT_TRUE(round.returned) << "Tab never came back to the list";
        std::vector<QWidget *> stops;
        // Takes the unbroken run of stops inside the editor and ends at the first one outside it.
        // The rest of the window is covered by the check that the round came back.
        for (QWidget *stop : round.stops) {
            if (!view->entryEditor()->isAncestorOf(stop))
                break;
            stops.push_back(stop);
        }
        ASSERT_FALSE(stops.empty()) << "Tab left the list for nothing in the editor";
        EXPECT_EQ(stops.front(), forms.front().field->editor()) << "the first stop after the list";
        for (QWidget *stop : stops) {
            const std::string name =
                stop->metaObject()->className() + (" " + stop->objectName().toStdString());
            EXPECT_TRUE(stop->isVisible()) << name;
            // Controls that draw their focus; a plain scroll area or container draws none.
            const bool showsFocus = qobject_cast<QAbstractButton *>(stop) ||
                                    qobject_cast<QLineEdit *>(stop) || qobject_cast<QComboBox *>(stop) ||
                                    qobject_cast<QPlainTextEdit *>(stop);
            EXPECT_TRUE(showsFocus) << name;
        }
        // Every form and the comment are on the way.
        for (const auto &form : forms)
            EXPECT_NE(std::find(stops.begin(), stops.end(), form.field->editor()), stops.end());
    }
}

// Tab from the list goes straight to the header's first field, and Tab and Shift+Tab walk the header editor
// as it reads: row by row, each field before the control drawn after it, the title bar's buttons last as the
// entry's are, then on round the window and back to the list. Rows made later (the opened technical fields,
// an added field) take their place on the way.
TEST_F(MainViewTest, TabAndShiftTabWalkTheHeaderEditorRowByRowAsItShows) {
    QWidget window;
    MainView *view = hostedView(window);
    env.open({env.file("a.po", "# Team notes\nmsgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: Demo 1.0\\n\"\n"
                               "\"Language: uk\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                               "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
                               "\"X-Generator: Demo\\n\"\n\"Language-Team: Ukrainian\\n\"\n\n"
                               "msgid \"One\"\nmsgstr \"Один\"\n")});
    settle();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    PODocument &document = env.document("a.po");
    document.selectHeader();
    settle();
    settle();
    HeaderEditorView *header = view->entryEditor()->headerEditor();
    ASSERT_NE(header, nullptr);
    QListView *list = view->entryList()->entryList();

    // Stops are compared by class and accessible name, or by button text when there is none, so a
    // failure prints a readable order and not a list of addresses.
    auto name = [](QWidget *widget) {
        QString text = widget->accessibleName();
        if (auto *button = qobject_cast<QAbstractButton *>(widget); button && text.isEmpty())
            text = button->text();
        return widget->metaObject()->className() + (" " + text.toStdString());
    };
    auto names = [&](const std::vector<QWidget *> &widgets) {
        std::vector<std::string> shown;
        for (QWidget *widget : widgets)
            shown.push_back(name(widget));
        return shown;
    };
    // Built anew for each state, because opening the technical fields and adding a field change
    // both the widgets and their number. Keep it in step with the layout of the header editor:
    // this list is the reading order the test demands.
    auto expected = [&] {
        std::vector<QWidget *> stops;
        for (const char *key : {"Project-Id-Version", "Language"})
            stops.push_back(header->field(key));
        stops.push_back(header->languageMenuButton());
        for (const char *key : {"Last-Translator", "PO-Revision-Date"})
            stops.push_back(header->field(key));
        stops.push_back(header->nowButton());
        stops.push_back(header->field("Plural-Forms"));
        stops.push_back(header->formulaButton());
        stops.push_back(header->technicalDisclosure());
        // Closed technical fields must not be among the stops, so they are expected only while
        // they show.
        if (header->ui().showTechnical())
            for (const char *key :
                 {"Report-Msgid-Bugs-To", "MIME-Version", "Content-Type", "Content-Transfer-Encoding"})
                stops.push_back(header->field(key));
        // One pair per extra field: its text, then the button that removes it. A field added later
        // therefore brings two stops.
        for (const auto &row : header->extraRows())
            stops.insert(stops.end(), {row.field, row.removeButton});
        stops.push_back(header->addFieldButton());
        stops.push_back(header->commentField()->editor());
        stops.insert(stops.end(), {header->propertiesButton(), header->compileButton()});
        return names(stops);
    };
    auto inHeader = [&](QWidget *widget) { return header->isAncestorOf(widget); };

    // The two names only label the passes in failure messages. The change from the first state to
    // the second is made at the end of the loop body.
    for (const char *state : {"as opened", "technical fields open, a field added"}) {
        SCOPED_TRACE(state);
        const std::vector<std::string> order = expected();
        // Each stop as it looks without the focus, to see that it shows the focus when it has it.
        list->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        // Taken while the list has the focus, so none of these pictures contains a focus mark.
        // Taking them later would make a focused control equal its own picture and fail the
        // comparison.
        std::map<QWidget *, QImage> unfocused;
        for (QObject *child : header->findChildren<QWidget *>())
            if (auto *widget = static_cast<QWidget *>(child); widget->isVisible())
                unfocused[widget] = widget->grab().toImage();
        // Forward: the header's stops first, then the rest of the window, which never leads back into them.
        const TabRound forward = tabRound(list, true);
        EXPECT_TRUE(forward.returned) << "Tab never came back to the list";
        // Splits the round at the first stop outside the header: what comes before it must be the
        // full expected order, what comes after it must hold no header widget.
        const auto firstOutside = std::find_if_not(forward.stops.begin(), forward.stops.end(), inHeader);
        EXPECT_EQ(names({forward.stops.begin(), firstOutside}), order);
        EXPECT_TRUE(std::none_of(firstOutside, forward.stops.end(), inHeader));
        for (auto stop = forward.stops.begin(); stop != firstOutside; ++stop) {
            (*stop)->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            EXPECT_NE((*stop)->grab().toImage(), unfocused[*stop]) << name(*stop) << " shows no focus";
        }
        // Backward: the same stops the other way round, the first field last before the list.
        const TabRound backward = tabRound(list, false);
        EXPECT_TRUE(backward.returned) << "Shift+Tab never came back to the list";
        // Read from the end, the backward round starts with the header's first field. For the
        // stops {s, h3, h2, h1} the reversed run is h1, h2, h3 and the search halts at s; base()
        // then points at h3, so the range up to it is just {s}, the stops outside the header.
        const auto lastOutside = std::find_if_not(backward.stops.rbegin(), backward.stops.rend(), inHeader);
        std::vector<QWidget *> back(backward.stops.rbegin(), lastOutside);
        EXPECT_EQ(names(back), order);
        EXPECT_TRUE(std::none_of(backward.stops.begin(), lastOutside.base(), inHeader));

        // Prepares the second pass: the technical fields open and an extra row appears. The
        // widgets made for them join the tab order late, which is what that pass examines.
        header->technicalDisclosure()->click();
        document.addHeaderField("X-Added", "yes");
        settle();
        settle();
    }
}

// A file the program starts with fails before the window shows: a box opened then would sit behind the
// window or apart from it. It comes up, with every alert raised meanwhile, once the window is on screen.
TEST_F(MainViewTest, AnAlertRaisedBeforeTheWindowShowsComesUpOverItOnceItShows) {
    QWidget window;
    auto *view = new MainView(*env.controller, &window);
    // The file does not exist, so opening it raises the first alert. The second follows before any
    // turn has run, with the window still hidden.
    env.open({env.dir / "missing.po"});
    env.workspace->showAlert("Second", "two");
    settle();
    ASSERT_TRUE(env.workspace->alert().has_value());
    EXPECT_EQ(view->alertBox(), nullptr) << "no box before the window";
    // Looks at all top-level widgets too, since a box opened outside the view's control would not
    // show in alertBox().
    const auto windows = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::none_of(windows.begin(), windows.end(), [](QWidget *shown) {
        return shown->isVisible() && qobject_cast<QMessageBox *>(shown);
    }));

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Tries again until the box is up or Qt's time limit passes, because it may come some turns
    // after the window is exposed.
    QTRY_VERIFY(view->alertBox() && view->alertBox()->isVisible());
    QMessageBox &box = *view->alertBox();
    // The box belongs to this window and blocks only it. With no parent it could fall behind the
    // window.
    EXPECT_EQ(box.parentWidget()->window(), &window);
    EXPECT_EQ(box.windowModality(), Qt::WindowModal);
    EXPECT_EQ(box.text(), qs(VelaCore::tr("Не вдалося відкрити %@", "missing.po")));
    EXPECT_NE(box.informativeText().indexOf(QStringLiteral("two")), -1) << "the later alert joins it";
    ASSERT_EQ(box.buttons().size(), 1);
    box.buttons().front()->click();
    settle();
    EXPECT_FALSE(env.workspace->alert().has_value());
}

// Not a fixture test, since the palette has to be in place before the environment and the window
// are built, and both are built anew for each way. Turning dark checks that existing widgets
// follow a palette change; starting dark checks the colours they choose when made.
TEST(MainViewPaletteTest, TextsAndSymbolsFollowThePaletteIntoDark) {
    const QPalette dark = TestSupport::darkPalette();
    const QColor darkBackground = dark.color(QPalette::Window);
    enum class Way { applicationTurnsDark, applicationStartsDark };
    for (Way way : {Way::applicationTurnsDark, Way::applicationStartsDark}) {
        SCOPED_TRACE(way == Way::applicationTurnsDark ? "the application palette turns dark"
                                                      : "the application starts dark");
        // Holds the application palette for the length of the round. It is declared before the
        // environment and the window, so it goes after them.
        TestSupport::ApplicationPalette starting(
            way == Way::applicationTurnsDark ? TestSupport::lightPalette() : dark);
        WorkspaceEnv env;
        env.open({env.file("project/uk.po", catalogPO)});
        PODocument &uk = env.document("uk.po");
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto *view = new MainView(*env.controller, &window);
        column->addWidget(view);
        window.resize(1320, 860);
        env.workspace->setSelectedDocumentID(uk.id());
        // An entry is chosen explicitly because the symbols checked below belong to the entry page
        // and its forms.
        uk.setSelectedEntryID(uk.rows()[1]->id);
        window.show();
        env.scheduler.runPosted();
        QCoreApplication::sendPostedEvents();
        QLineEdit &search = *view->entryList()->searchField();
        ASSERT_FALSE(search.placeholderText().isEmpty());
        // The light state is checked first, so that the dark result below is known to come from a
        // change and not from colours that were dark all along.
        if (way == Way::applicationTurnsDark) {
            TestSupport::saveScreenshot(window, "main-window-palette-light");
            EXPECT_EQ(TestSupport::unreadable(*view, TestSupport::lightPalette().color(QPalette::Window)),
                      QStringList());
            EXPECT_GE(TestSupport::placeholderContrast(search), 3.0);
        }
        // Optional, so the dark palette can be put on in the middle of the round and taken off
        // again with reset(), while the window lives on. It is declared after `starting` and so
        // ends before it.
        std::optional<TestSupport::ApplicationPalette> turned;
        if (way == Way::applicationTurnsDark)
            turned.emplace(dark);
        env.scheduler.runPosted();
        QCoreApplication::sendPostedEvents();

        EntryEditorView &editor = *view->entryEditor();
        ASSERT_EQ(editor.page(), EntryEditorView::Page::entry);
        ASSERT_FALSE(editor.forms().empty());
        // Clearing throws the translation away: its button is in the problem colour.
        const std::pair<QToolButton *, QColor> symbols[] = {
            {editor.copySourceButton(), Color::secondary(dark)},
            {editor.fuzzyButton(), Color::secondary(dark)},
            {editor.clearButton(), Color::problem(dark)},
            {editor.forms()[0].copySource, Color::secondary(dark)},
        };
        // Icons are drawn with soft edges whose pixels blend with what lies behind them, so one
        // strong pixel is compared by hue and not the picture by exact colour.
        for (const auto &[button, colour] : symbols) {
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_PRED2(TestSupport::sameHue,
                         TestSupport::strongestPixel(button->icon().pixmap(button->iconSize())), colour);
        }
        EXPECT_EQ(view->statusBar()->translatedCount()->colour(), Color::translated(dark));
        EXPECT_EQ(view->statusBar()->compileColour(), Color::secondary(dark));
        // The section title is found by its text, translated and in capitals as the sidebar shows
        // it. If that wording changes, the assertion below fails before any colour is compared.
        QLabel *sectionTitle = nullptr;
        for (QLabel *label : view->sidebar()->findChildren<QLabel *>())
            if (label->text() == qs(VelaCore::tr("Відкриті файли")).toUpper())
                sectionTitle = label;
        ASSERT_NE(sectionTitle, nullptr);
        EXPECT_EQ(sectionTitle->palette().color(QPalette::WindowText), Color::tertiary(dark));

        // The result is compared with an empty list, so a failure prints the offending texts and
        // not just a count.
        EXPECT_EQ(TestSupport::unreadable(*view, darkBackground), QStringList());
        EXPECT_GE(TestSupport::placeholderContrast(search), 3.0);
        TestSupport::saveScreenshot(window, way == Way::applicationTurnsDark
                                                ? "main-window-palette-turned-dark"
                                                : "main-window-palette-started-dark");
        if (way == Way::applicationTurnsDark) {
            // And back: the placeholder is picked again, not kept from the dark palette.
            turned.reset();
            // Read directly after the reset, without a turn: the placeholder's colour has to
            // follow the palette change itself.
            EXPECT_GE(TestSupport::placeholderContrast(search), 3.0);
        }
    }
}

TEST_F(MainViewTest, Screenshots) {
    // Fixes the colours of the pictures whatever palette the desktop has. It comes before the
    // view, so the view is built with it.
    TestSupport::ApplicationPalette light(TestSupport::lightPalette());
    MainView view(*env.controller);
    view.resize(1320, 860);
    view.show();
    settle();
    EXPECT_TRUE(std::filesystem::exists(TestSupport::saveScreenshot(view, "main-window-empty")));
    env.open({env.file("project/uk.po", catalogPO), env.file("project/de.po", catalogPO)});
    PODocument &uk = env.document("uk.po");
    env.workspace->setSelectedDocumentID(uk.id());
    // Gives the document an unsaved change as well as some content for the picture. Without such a
    // change, the write below would not put the file and the document in conflict.
    uk.setTranslation(uk.rows()[1]->id, 0, "Два");
    settle();
    EXPECT_TRUE(std::filesystem::exists(TestSupport::saveScreenshot(view, "main-window")));
    // An extra newline is enough to make the file on disk differ from the one that was read.
    TestSupport::writeFile(uk.url(), catalogPO + "\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return uk.hasPendingWatcherCheck(); }, 10000));
    env.scheduler.advance(300);
    settle();
    EXPECT_TRUE(uk.externalChange());
    EXPECT_NE(view.externalChangeBanner(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(TestSupport::saveScreenshot(view, "main-window-banner")));
}

} // namespace
