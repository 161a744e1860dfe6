/*
 * Runs the main window's menus, title, dividers, and close and quit handling against fake platform
 * services. A test opens files through the workspace, lets the manual scheduler run what was
 * posted, calls commands->refresh() to work out the menu items, and then reads or triggers
 * actions. Posted work waits until the test runs it, so a missing runPosted() leaves a test
 * looking at old state. Tests that go through a table rebuild the fixture with TearDown() and
 * SetUp(), while platform and dir outlive that and have to be cleaned by hand.
 */
#include "app/shell/QuillmarchCommands.h"

#include "app/shell/AboutWindowController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/ApplicationControlQt.h"
#include "app/shell/SettingsWindowController.h"
#include "app/shell/ShellWindows.h"
#include "app/shell/WindowChrome.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceController.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/ai/AIProvider.h"
#include "app/state/platform/Notifications.h"
#include "app/state/platform/UndoManager.h"
#include "app/views/EntryEditorView.h"
#include "app/views/EntryList.h"
#include "app/views/MainView.h"
#include "app/views/MultilineTextEditor.h"
#include "app/views/Shortcuts.h"
#include "app/views/SidebarView.h"
#include "app/views/SpellChecker.h"
#include "app/views/SpellingPanel.h"
#include "app/views/ViewStyle.h"
#include "tests/app/shell/ShellTestEnv.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/FakePlatform.h"
#include "tests/support/app/ManualScheduler.h"
#include "tests/support/app/Palettes.h"
#include "tests/support/app/QtPrinting.h"
#include "tests/support/app/Screenshot.h"
#include "tests/support/app/WorkspaceEnv.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSessionManager>
#include <QSplitter>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <iostream>
#include <set>

using namespace VelaUI;
using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

// Parsed, this gives three entries: the header at index 0, "One" without a translation at 1 and
// "Two" with one at 2. Tests below use these indexes directly, so a new entry belongs at the end.
const std::string poText = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                           "msgid \"One\"\nmsgstr \"\"\n\nmsgid \"Two\"\nmsgstr \"Два\"\n";

// Adds file and action helpers to the shared window fixture. Both test suites here are other names
// for this class.
class ShellFixture : public ShellTest::WindowFixture {
protected:
    fs::path file(const std::string &name, const std::string &bytes = poText) {
        fs::path path = dir / name;
        writeFile(path, bytes);
        return path;
    }
    // Opening is posted to the scheduler, so the queue has to run before the document can be
    // found. The match is by file name alone: of two open files with the same name in different
    // folders, the first is returned. If none matches, the test fails and null comes back, while
    // several callers use the result without a check.
    WorkspaceModel::DocumentPtr open(const fs::path &path) {
        workspace->open({path});
        scheduler.runPosted();
        for (const auto &document : workspace->documents())
            if (document->url().filename() == path.filename())
                return document;
        ADD_FAILURE() << "not opened: " << path;
        return nullptr;
    }
    // An unknown name fails the test and counts as disabled, so a mistyped name in a table is
    // reported instead of crashing. The answer is as old as the last refresh().
    bool enabled(const char *name) {
        QAction *action = commands->action(name);
        EXPECT_NE(action, nullptr) << name;
        return action && action->isEnabled();
    }
};

// An item's title as the menu shows it, without its mnemonic mark.
QString shown(const QAction *action) {
    QString title = action->text();
    // In "s&&t.po" the mark at index 1 is removed, the second one moves into its place, and the
    // step to index 2 passes over it, which leaves "s&t.po". A single mark, as in "&File", just
    // disappears.
    for (qsizetype i = 0; i < title.size(); ++i)
        if (title[i] == QLatin1Char('&'))
            title.remove(i, 1); // "&&" leaves one "&", which the loop then steps over
    return title;
}

// The actions whose state the enabling tests compare in both directions: a name that is missing
// from a case's set must be disabled. An action added here also has to be added to each set in
// which it is enabled.
const std::vector<std::string> governed = {
    "save",         "saveAll",       "saveAs",     "revert",           "compile",
    "compileAll",   "mergeTemplate", "exportMO",   "reveal",           "copyPath",
    "properties",   "extract",       "nextEntry",  "previousEntry",    "nextUntranslated",
    "nextFuzzy",    "aiTranslation", "copySource", "clearTranslation", "toggleFuzzy",
    "selectHeader", "find",          "nextFile",   "previousFile"};

} // namespace

using ShellMenuTest = ShellFixture;

// Brings the workspace into one state after another and compares the whole governed list with the
// set for that state. The compiled MO document comes last, outside the table, because building it
// takes the msgfmt program.
TEST_F(ShellMenuTest, EnablingRulesFollowTheState) {
    // One state of the application. The two titles are kept with it because closeFile and
    // aiTranslation change their text as well as their enabled state.
    struct Case {
        const char *state;
        std::function<void()> setUp;
        std::set<std::string> enabled;
        const char *closeTitle;
        const char *aiTitle;
    };
    // A document opens with its first untranslated entry selected.
    const std::set<std::string> withDocument = {
        "save",          "saveAll",       "saveAs",           "compile",          "compileAll",
        "mergeTemplate", "reveal",        "copyPath",         "properties",       "extract",
        "nextEntry",     "previousEntry", "nextUntranslated", "nextFuzzy",        "aiTranslation",
        "selectHeader",  "find",          "copySource",       "clearTranslation", "toggleFuzzy"};
    // plus and minus take the set by value, so withDocument stays as it is and each case works on
    // a copy of its own.
    auto plus = [](std::set<std::string> set, std::initializer_list<std::string> more) {
        set.insert(more);
        return set;
    };
    auto minus = [](std::set<std::string> set, std::initializer_list<std::string> less) {
        for (const auto &name : less)
            set.erase(name);
        return set;
    };
    const bool haveMsgfmt = hasCommand("msgfmt");
    // The setUp functions reach workspace and platform through the fixture, so they act on the
    // objects the loop's SetUp() has just made and not on those that existed when the table was
    // built.
    Case cases[] = {
        {"no document", [] {}, {"aiTranslation"}, "Закрити вікно", "Налаштувати ШІ-переклад…"},
        {"PO with an entry selected",
         [&] {
             auto document = open(file("a.po"));
             // Opening selects "One", the first untranslated entry, so this moves on to "Two". The
             // entry items must be enabled there as well.
             document->selectNextEntry();
         },
         withDocument, "Закрити файл", "Налаштувати ШІ-переклад…"},
        {"header selected", [&] { open(file("a.po"))->selectHeader(); },
         minus(withDocument, {"copySource", "clearTranslation", "toggleFuzzy"}), "Закрити файл",
         "Налаштувати ШІ-переклад…"},
        {"two documents",
         [&] {
             open(file("a.po"));
             open(file("b.po"));
         },
         plus(withDocument, {"nextFile", "previousFile"}), "Закрити файл", "Налаштувати ШІ-переклад…"},
        {"a sheet open",
         [&] {
             open(file("a.po"));
             auto document = open(file("b.po"));
             // Giving the workspace a properties document puts a sheet up. What stays enabled
             // saves, compiles or locates files. Moving between entries or files is off, even
             // though two files are open.
             workspace->setPropertiesDocument(document);
         },
         {"save", "saveAll", "saveAs", "compile", "compileAll", "reveal", "copyPath"},
         "Закрити файл",
         "Налаштувати ШІ-переклад…"},
        {"template, AI configured",
         [&] {
             // The key goes straight into the fake key store, so the workspace has to be told to
             // look again.
             platform.aiKeys.keys["provider.openai"] = "key";
             workspace->refreshAIConfiguration();
             open(file("t.pot"));
         },
         minus(withDocument, {"compile", "compileAll", "aiTranslation"}), "Закрити файл", "ШІ-переклад…"},
        {"template and a PO, AI configured",
         [&] {
             platform.aiKeys.keys["provider.openai"] = "key";
             workspace->refreshAIConfiguration();
             open(file("a.po"));
             // Opened last, the template is the current document. compile is off for it, while
             // compileAll stays on because a.po is open too.
             open(file("t.pot"));
         },
         plus(minus(withDocument, {"compile", "aiTranslation"}), {"nextFile", "previousFile"}),
         "Закрити файл", "ШІ-переклад…"},
        {"AI configured, no document",
         [&] {
             // Without a key the AI item leads to the settings and needs no document. With a key
             // it needs something to translate, so here, with nothing open, no governed item is
             // enabled.
             platform.aiKeys.keys["provider.openai"] = "key";
             workspace->refreshAIConfiguration();
         },
         {},
         "Закрити вікно",
         "ШІ-переклад…"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.state);
        // Calling these two by hand gives each case a new window and workspace within a single
        // test. platform is not rebuilt, so keys stored by an earlier case are removed first,
        // before SetUp() makes a workspace that could find them.
        TearDown();
        platform.aiKeys.keys.clear();
        SetUp();
        c.setUp();
        commands->refresh();
        for (const std::string &name : governed)
            EXPECT_EQ(enabled(name.c_str()), c.enabled.count(name) > 0) << name;
        EXPECT_EQ(shown(commands->action("closeFile")), QString::fromUtf8(c.closeTitle));
        EXPECT_EQ(shown(commands->action("aiTranslation")), QString::fromUtf8(c.aiTitle));
    }

    // Leaves the test at this point. The table has been checked by then, so a missing msgfmt costs
    // just the MO case.
    if (!haveMsgfmt)
        GTEST_SKIP() << "msgfmt is not installed: no MO case";
    TearDown();
    SetUp();
    const fs::path po = file("m.po");
    ASSERT_EQ(run("msgfmt -o " + shellQuote((dir / "m.mo").string()) + " " + shellQuote(po.string())).status,
              0);
    fs::remove(po);
    open(dir / "m.mo")->selectNextEntry();
    commands->refresh();
    // AI is configured here (the case before set a key): a compiled MO document has no AI translation.
    ASSERT_TRUE(workspace->aiConfigured());
    // exportMO is enabled here and in no state of the table. Of the entry items, copySource stays
    // on while clearTranslation and toggleFuzzy are off.
    const std::set<std::string> mo = {
        "save",      "saveAll",    "saveAs",       "exportMO",      "reveal",
        "copyPath",  "properties", "nextEntry",    "previousEntry", "nextUntranslated",
        "nextFuzzy", "copySource", "selectHeader", "find"};
    for (const std::string &name : governed)
        EXPECT_EQ(enabled(name.c_str()), mo.count(name) > 0) << "MO document: " << name;
}

// Checks the menu item and the toolbar item side by side. With a key stored, a template or an MO
// must turn both off and name the reason in the tooltip. Without a key, both stay on for the same
// files, because they then lead to the settings.
TEST_F(ShellMenuTest, AITranslationIsOffForATemplateOrACompiledMOAndTheItemsSayWhy) {
    const std::string configure = VelaCore::tr("Налаштувати ШІ-переклад: додати API-ключ провайдера");
    const std::string templ = VelaCore::tr("Шаблон .pot не має мови перекладу");
    const std::string mo =
        VelaCore::tr("Скомпільований MO не перекладається через ШІ: спершу експортуйте його у PO");
    // An empty menuHelp means that no reason may be shown: the menu tooltip is then compared with
    // the two reasons and must differ from both.
    struct Case {
        const char *name;
        std::string bytes;
        bool configured;
        bool enabled;
        std::string menuHelp;
        std::string toolbarHelp;
    };
    const Case cases[] = {
        {"t.pot", poText, true, false, templ, templ},
        {"m.mo", compiledMO(poText), true, false, mo, mo},
        {"a.po", poText, true, true, "", VelaCore::tr("Автоматичний ШІ-переклад (⌃⌘T)")},
        // Not configured, the items open the settings for a key, whatever the document.
        {"m.mo", compiledMO(poText), false, true, "", configure},
        {"t.pot", poText, false, true, "", configure},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.configured ? ", AI configured" : ""));
        TearDown();
        platform.aiKeys.keys.clear();
        // platform keeps its records from row to row, and the count of opened settings further
        // down must belong to this row alone.
        platform.windows.settingsShown.clear();
        if (c.configured)
            platform.aiKeys.keys["provider.openai"] = "key";
        SetUp();
        workspace->refreshAIConfiguration();
        open(file(c.name, c.bytes));
        commands->refresh();
        // The menu and the toolbar have separate actions for the same command, each with its own
        // refresh, so both are brought up to date before they are compared.
        window->mainView().refresh();
        QAction *menuItem = commands->action("aiTranslation");
        QAction *toolbarItem = window->mainView().action(MainView::Item::aiTranslation);
        EXPECT_EQ(menuItem->isEnabled(), c.enabled);
        EXPECT_EQ(toolbarItem->isEnabled(), c.enabled);
        if (c.menuHelp.empty())
            for (const std::string &reason : {templ, mo})
                EXPECT_NE(menuItem->toolTip(), qs(reason));
        else
            EXPECT_EQ(menuItem->toolTip(), qs(c.menuHelp));
        // The table writes the key in symbols, as in "⌃⌘T". The expected text is passed through
        // withDesktopKeys first, since the toolbar shows the keys in the desktop's form.
        EXPECT_EQ(toolbarItem->toolTip(), Shortcuts::withDesktopKeys(qs(c.toolbarHelp)));
        // A key that arrives before the items are worked out again does nothing either.
        workspace->presentAITranslation();
        // Without a key the call opens the settings once; with one it must leave them closed. The
        // next line demands that no AI session has begun in any row.
        EXPECT_EQ(platform.windows.settingsShown.size(), c.configured ? 0u : 1u);
        EXPECT_FALSE(workspace->aiSession());
    }
}

// Collects the shortcuts of all actions under the menu bar, submenus included, and fails on a key
// used twice or reserved by the desktop.
TEST_F(ShellMenuTest, KeysAreUniqueAndNoneBelongsToTheDesktop) {
    std::map<QString, QString> seen;
    for (QAction *action : window->menuBar()->findChildren<QAction *>()) {
        // Actions without a shortcut have to be passed over, or they would all clash on the empty
        // string.
        if (action->shortcut().isEmpty())
            continue;
        const QString keys = action->shortcut().toString(QKeySequence::PortableText);
        EXPECT_FALSE(Shortcuts::isReservedByDesktop(action->shortcut())) << keys.toStdString();
        // emplace leaves an existing entry alone and hands it back, so on a clash the message can
        // name the action that had the key first as well as the newcomer.
        auto [at, inserted] = seen.emplace(keys, action->objectName());
        EXPECT_TRUE(inserted) << keys.toStdString() << ": " << at->second.toStdString() << " and "
                              << action->objectName().toStdString();
    }
    EXPECT_EQ(commands->action("nextFile")->shortcut(), QKeySequence(QStringLiteral("Ctrl+PgDown")));
    EXPECT_EQ(commands->action("aiTranslation")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+T")));
}

// Covers the submenu when it is empty, with one usable file, and after clearing. The empty list
// shows one disabled line in place of files.
TEST_F(ShellMenuTest, RecentFilesShowNameAndFolderAndClearEmptiesTheList) {
    commands->refresh();
    QMenu *recent = commands->menu("recent");
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_EQ(shown(recent->actions().front()), QStringLiteral("Немає останніх файлів"));
    EXPECT_FALSE(recent->actions().front()->isEnabled());

    fs::create_directories(dir / "uk" / "LC_MESSAGES");
    const fs::path kept = file("uk/LC_MESSAGES/app.po");
    const fs::path gone = file("gone.po");
    preferences->addRecent(gone);
    preferences->addRecent(kept);
    // The file is deleted after it was added, so the preferences still list it. The menu has to
    // leave it out.
    fs::remove(gone);
    commands->refresh();
    QStringList titles;
    for (QAction *action : recent->actions())
        if (!action->isSeparator())
            titles.push_back(shown(action));
    // A title is the file name followed by its folder, which is why kept lies in a folder of its
    // own. The clear item comes after the files, and gone.po has no line.
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("app.po — LC_MESSAGES"), QStringLiteral("Очистити список")}));

    recent->actions().front()->trigger();
    // Triggering the item just posts the opening; the document exists once the queue has run.
    scheduler.runPosted();
    ASSERT_EQ(workspace->documents().size(), 1u);
    EXPECT_EQ(workspace->documents().front()->url().filename(), "app.po");

    recent->findChild<QAction *>(QStringLiteral("clearRecents"))->trigger();
    EXPECT_TRUE(preferences->recentFiles().isEmpty());
    EXPECT_TRUE(store->stringList(QStringLiteral("recentFiles")).isEmpty());
    // Clearing must leave the entry in the store with an empty list, not remove it.
    EXPECT_TRUE(store->contains(QStringLiteral("recentFiles")));
    EXPECT_EQ(platform.recentDocuments.clearCount, 1);
    // There has been no refresh() since the clear item was triggered, so the menu must have gone
    // back to its single line by itself.
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_EQ(shown(recent->actions().front()), QStringLiteral("Немає останніх файлів"));
}

TEST_F(ShellMenuTest, UndoAndRedoActOnTheCurrentDocumentsManager) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 5000));
    commands->refresh();
    EXPECT_FALSE(enabled("undo"));
    EXPECT_FALSE(enabled("redo"));
    auto document = open(file("a.po"));
    // Index 1 is "One", which opening selected, so it is the entry that toggleFuzzy changes. The
    // catalog is read anew on each call because the flag changes during the test.
    auto fuzzy = [&] { return document->catalog().entries[1].isFuzzy(); };
    workspace->toggleFuzzy();
    scheduler.runPosted();
    ASSERT_TRUE(fuzzy());
    commands->refresh();
    ASSERT_TRUE(enabled("undo"));
    commands->action("undo")->trigger();
    EXPECT_FALSE(fuzzy());
    // Undoing gives redo something to do, and the items are worked out again before redo is
    // checked and used.
    commands->refresh();
    ASSERT_TRUE(enabled("redo"));
    commands->action("redo")->trigger();
    EXPECT_TRUE(fuzzy());
}

// Before attach(), open() just collects the files: running the queue leaves the workspace empty.
// attach() passes on both requests in the order they came and empties the list, so b.po stays
// ahead of a.po. The documents themselves appear once the posted work has run.
TEST_F(ShellMenuTest, FilesBeforeTheWindowOpenOnceInOrderAfterAttach) {
    AppDelegate delegate;
    delegate.open({file("b.po"), file("a.po")});
    delegate.open({file("c.po")});
    scheduler.runPosted();
    EXPECT_TRUE(workspace->documents().empty());
    delegate.attach(*controller);
    EXPECT_TRUE(delegate.pendingURLs().empty());
    scheduler.runPosted();
    std::vector<std::string> names;
    for (const auto &document : workspace->documents())
        names.push_back(document->url().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"b.po", "a.po", "c.po"}));
    // Attached, an empty request changes nothing.
    delegate.open({});
    scheduler.runPosted();
    EXPECT_EQ(workspace->documents().size(), 3u);
}

using WindowChromeTest = ShellFixture;

// Checks how the window presents a document and its edits, and that neither the toolbar nor the
// sidebar can be hidden or collapsed.
TEST_F(WindowChromeTest, TitleModifiedMarkToolbarAndSidebar) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 5000));
    // "[*]" is where Qt puts the modified mark, and windowTitle() returns it as written. It is
    // taken out of the returned copy, so the window's own title is not touched.
    EXPECT_EQ(window->windowTitle().remove(QStringLiteral("[*]")), QStringLiteral("Quillmarch"));
    EXPECT_EQ(window->size(), QSize(1320, 860));
    auto document = open(file("file.po"));
    // The title can change on a later turn of the event loop, so the test waits for it instead of
    // reading it once.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return window->windowTitle().remove(QStringLiteral("[*]")) ==
                   QStringLiteral("Quillmarch — file.po");
        },
        5000))
        << window->windowTitle().toStdString();
    EXPECT_FALSE(window->isWindowModified());
    // With auto-save on, the edit could be written to the file, and the modified mark would go
    // away before the test sees it.
    preferences->setAutoSave(false);
    document->setTranslation(document->catalog().entries[1].id, 0, "Один");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isWindowModified(); }, 5000));

    // The toolbar shows text under its icons and offers no way to hide it.
    EXPECT_EQ(window->toolBar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_FALSE(window->toolBar()->isMovable());
    EXPECT_FALSE(window->toolBar()->toggleViewAction()->isVisible());
    // By default QMainWindow offers a context menu with switches for its toolbars. A null result
    // means there is no such menu, and so no way to hide the toolbar through it.
    EXPECT_EQ(window->createPopupMenu(), nullptr);

    // The window shows the main view, whose sidebar keeps its width however the window is sized: there is
    // no handle that could collapse it.
    EXPECT_EQ(window->centralWidget(), &window->mainView());
    EXPECT_EQ(window->findChild<QSplitter *>(), nullptr);
    window->resize(window->minimumSizeHint());
    // Lets the event loop run once, so that the layout has answered the new size before the
    // sidebar is measured.
    QTest::qWait(0);
    EXPECT_EQ(window->mainView().sidebar()->width(), MainView::sidebarWidth);
}

// Reads the pixel in the middle of each divider from a picture of the window, once in a light and
// once in a dark palette. Each colour channel may be off by 2, which leaves room for rounding in
// the drawing.
TEST_F(WindowChromeTest, DividerLinesInLightAndDarkPalettes) {
    open(file("file.po"));
    for (auto [name, palette] : {std::pair{"light", lightPalette()}, std::pair{"dark", darkPalette()}}) {
        window->setPalette(palette);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 5000));
        // The editor shows up some time after the document has been opened, and its divider can be
        // measured when it is there.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->mainView().entryEditor()->isVisible(); }, 5000));
        saveScreenshot(*window, std::string("main-window-") + name);
        // The sidebar's line is black or light grey; the editor's is the separator colour over the window.
        const QColor sidebar = std::string(name) == "dark" ? QColor(Qt::black) : QColor(199, 199, 199);
        const QColor separator = Color::separator(palette);
        const QColor window_ = palette.color(QPalette::Window);
        // The separator colour may be partly transparent, so the colour on screen is a mix: each
        // channel is the separator times a plus the window times 1 - a. Black with an alpha of 0.1
        // over white, for example, gives 0 * 0.1 + 1 * 0.9 = 0.9.
        const double a = separator.alphaF();
        const QColor editor = QColor::fromRgbF(float(separator.redF() * a + window_.redF() * (1 - a)),
                                               float(separator.greenF() * a + window_.greenF() * (1 - a)),
                                               float(separator.blueF() * a + window_.blueF() * (1 - a)));
        const QImage shot = window->grab().toImage();
        for (auto [divider, expected] :
             {std::pair{"sidebarDivider", sidebar}, std::pair{"editorDivider", editor}}) {
            auto *line = window->findChild<QFrame *>(QString::fromLatin1(divider));
            ASSERT_NE(line, nullptr) << divider;
            ASSERT_TRUE(line->isVisible()) << divider;
            // The centre is given in the line's own coordinates and has to be turned into the
            // window's, because the picture shows the whole window.
            const QPoint middle = line->mapTo(window.get(), line->rect().center());
            // The picture is measured in device pixels. At a ratio of 2, the point (300, 100) of
            // the window is the pixel (600, 200).
            const QColor seen = shot.pixelColor(middle * shot.devicePixelRatio());
            for (auto [channel, want] :
                 {std::pair{seen.red(), expected.red()}, std::pair{seen.green(), expected.green()},
                  std::pair{seen.blue(), expected.blue()}})
                EXPECT_LE(std::abs(channel - want), 2)
                    << name << " " << divider << ": " << seen.name().toStdString() << " instead of "
                    << expected.name().toStdString();
        }
    }
}

// Cancelling the question about unsaved changes must undo the closing completely: the window
// stays, the file is still watched, and the next close asks again.
TEST_F(WindowChromeTest, RefusedCloseKeepsTheWindowAndTheDocumentWatchedAndAsksAgain) {
    preferences->setAutoSave(false);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 5000));
    auto document = open(file("file.po"));
    document->setTranslation(document->catalog().entries[1].id, 0, "Один");
    ASSERT_TRUE(document->isDirty());

    platform.dialogs.answers = {1}; // "Скасувати"
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(platform.dialogs.asked.size(), 1u);
    EXPECT_FALSE(workspace->terminationApproved());
    // Runs whatever the refused close may have posted, so that a termination waiting in the queue
    // would show up in the count.
    scheduler.runPosted();
    EXPECT_EQ(platform.application.terminateCount, 0);

    // The refused close stopped nothing: a later change on disk is still noticed.
    writeFile(document->url(), poText + "\nmsgid \"Three\"\nmsgstr \"\"\n");
    // The event is delivered by hand, and the manual scheduler is then moved forward so that the
    // work delayed until after the event gets its turn.
    document->watcherFired(FileEvents{.write = true});
    scheduler.advance(250);
    EXPECT_TRUE(document->externalChange());

    // The answer is set again for the second question. That the question is asked at all shows
    // that the first refusal was not taken as approval.
    platform.dialogs.answers = {1};
    EXPECT_FALSE(window->close());
    EXPECT_EQ(platform.dialogs.asked.size(), 2u) << "a later close asks again";
}

TEST_F(ShellMenuTest, TranslationMenuScreenshot) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 5000));
    open(file("a.po"));
    commands->refresh();
    QMenu *translation = commands->menu("translation");
    // popup() returns at once, unlike exec(), so the test can go on to check the open menu and
    // take its picture.
    translation->popup(window->mapToGlobal(QPoint(150, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(translation, 5000));
    EXPECT_TRUE(commands->action("nextEntry")->isEnabled());
    // The native text of a shortcut depends on the platform, so the expected side is produced by
    // Qt in the same way instead of being spelled out.
    EXPECT_EQ(commands->action("nextEntry")->shortcut().toString(QKeySequence::NativeText),
              QKeySequence(QStringLiteral("Ctrl+Return")).toString(QKeySequence::NativeText));
    saveScreenshot(*translation, "menu-translation");
    translation->close();
}

// Presses each shortcut in Shortcuts::table with the focus in each of four widgets. If bindings
// has a row for the widget and the command, the widget must handle the key itself and no action
// may fire. If it has none, the menu action with that shortcut must fire exactly once. reset()
// gives each of these presses the same start, so their order does not matter.
TEST_F(ShellMenuTest, EveryKeyReachesItsActionOrTheFocusedWidgetsOwnBinding) {
    using Shortcuts::Command;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 5000));
    open(file("a.po"));
    auto document = open(file("b.po"));
    ASSERT_TRUE(document);
    const VelaCore::Uuid one = document->catalog().entries[1].id;
    const VelaCore::Uuid two = document->catalog().entries[2].id;

    // Only which action a key reaches is looked at: the actions' own work is left out, so every key meets
    // the same state.
    std::map<QString, QAction *> actionByKeys;
    std::vector<QString> fired;
    // The connections below use this object as their context and end when it is destroyed. It is
    // declared after fired and so goes first, which keeps an action from writing to a vector that
    // is gone.
    QObject recorder;
    for (QAction *action : window->menuBar()->findChildren<QAction *>()) {
        if (action->shortcut().isEmpty() || action->shortcutContext() != Qt::ApplicationShortcut)
            continue;
        actionByKeys[action->shortcut().toString(QKeySequence::PortableText)] = action;
        // Cuts the action off from its real receiver and records its name instead. The shortcut
        // and the enabled state stay as they are, so the way a key finds its action is still the
        // real one.
        QObject::disconnect(action, &QAction::triggered, commands, nullptr);
        QObject::connect(action, &QAction::triggered, &recorder,
                         [&fired, action] { fired.push_back(action->objectName()); });
    }

    UndoManager &undo = document->undoManager();
    QClipboard *clipboard = QGuiApplication::clipboard();
    QLineEdit *search = window->mainView().entryList()->searchField();
    // Posted work can cause Qt events, and handling those can post more work, so the queue is run
    // on both sides of processEvents().
    auto flush = [&] {
        scheduler.runPosted();
        QCoreApplication::processEvents();
        scheduler.runPosted();
    };
    // Looked up on each use and not kept, because a stored pointer would dangle if the editor
    // rebuilt its forms for another entry.
    auto field = [&] { return window->mainView().entryEditor()->forms().at(0).field->editor(); };
    // Reads the text of "One" by its id, whichever entry is selected. If the entry were missing,
    // the result would be a text that none of the checks expects.
    auto translation = [&] {
        for (const auto &entry : document->catalog().entries)
            if (entry.id == one)
                return entry.translations.at(0);
        return std::string("(no entry)");
    };
    // "One" selected and translated, one step to undo and one to redo, nothing searched.
    auto reset = [&] {
        document->setSearchText("");
        document->setSelectedEntryID(one);
        undo.removeAllActions();
        document->setTranslation(one, 0, "Один");
        flush();
        workspace->toggleFuzzy();
        flush();
        workspace->toggleFuzzy();
        flush();
        undo.undo();
        flush();
        commands->refresh();
        clipboard->setText(QStringLiteral("Вставка"));
        fired.clear();
    };
    auto press = [](QWidget *widget, const QKeySequence &keys) {
        // Takes the first combination, so the helper serves shortcuts of a single stroke.
        // Shift+Tab is sent as Key_Backtab with the Shift modifier still set.
        const QKeyCombination combination = keys[0];
        Qt::Key key = combination.key();
        // As the X server sends it.
        if (key == Qt::Key_Tab && (combination.keyboardModifiers() & Qt::ShiftModifier))
            key = Qt::Key_Backtab;
        QTest::keyClick(widget, key, combination.keyboardModifiers());
    };

    // A key that a widget handles on its own. before prepares the widget, check looks at the
    // result, and target must be spelled like the name of a Target, because the two are compared
    // as text.
    struct Binding {
        const char *target;
        Command command;
        std::function<void()> before;
        std::function<void()> check;
    };
    // Set by before and read by check in the undo and redo rows. Undoing moves one step over to
    // the redo side, so the count must grow by one; redoing must take one away again.
    std::size_t redoGroups = 0;
    // The loop sets this ahead of each key, and movesFocus and nothingChanges read it by reference
    // to tell whether the focus is still where it was.
    QWidget *focused = nullptr;
    auto movesFocus = [&] { EXPECT_NE(QApplication::focusWidget(), focused) << "the focus moves on"; };
    auto nothingChanges = [&] {
        EXPECT_EQ(QApplication::focusWidget(), focused);
        EXPECT_EQ(document->selectedEntryID(), one);
        EXPECT_EQ(workspace->currentDocument(), document);
        EXPECT_EQ(translation(), "Один");
    };
    auto none = [] {};
    // Types with key events so that the field has something of its own to undo. setText would
    // clear the undo history of a QLineEdit.
    auto typeSearch = [&] { QTest::keyClicks(search, QStringLiteral("On")); };
    // A vector and not an array, since the rows for the two lists are added by the loops further
    // down.
    std::vector<Binding> bindings = {
        // The translation field: Ctrl+Return submits, its undo goes to the document's manager, the
        // editing keys and Tab are its own.
        {"translation field", Command::nextEntry, none, [&] { EXPECT_EQ(document->selectedEntryID(), two); }},
        {"translation field", Command::undo, [&] { redoGroups = undo.redoGroupCount(); },
         [&] { EXPECT_EQ(undo.redoGroupCount(), redoGroups + 1); }},
        {"translation field", Command::redo, [&] { redoGroups = undo.redoGroupCount(); },
         [&] { EXPECT_EQ(undo.redoGroupCount() + 1, redoGroups); }},
        {"translation field", Command::cut, [&] { field()->selectAll(); },
         [&] {
             EXPECT_EQ(clipboard->text(), QStringLiteral("Один"));
             EXPECT_EQ(translation(), "");
         }},
        {"translation field", Command::copy, [&] { field()->selectAll(); },
         [&] {
             EXPECT_EQ(clipboard->text(), QStringLiteral("Один"));
             EXPECT_EQ(translation(), "Один");
         }},
        {"translation field", Command::paste, [&] { field()->moveCursor(QTextCursor::End); },
         [&] { EXPECT_EQ(translation(), "ОдинВставка"); }},
        {"translation field", Command::selectAll, none,
         [&] { EXPECT_EQ(field()->textCursor().selectedText(), QStringLiteral("Один")); }},
        {"translation field", Command::nextField, none,
         [&] {
             movesFocus();
             EXPECT_EQ(translation(), "Один");
         }},
        {"translation field", Command::previousField, none,
         [&] {
             movesFocus();
             EXPECT_EQ(translation(), "Один");
         }},
        {"translation field", Command::insertTab, [&] { field()->moveCursor(QTextCursor::End); },
         [&] { EXPECT_EQ(translation(), "Один\t"); }},
        // The search field keeps its own undo and editing keys.
        {"search field", Command::undo, typeSearch, [&] { EXPECT_EQ(search->text(), QString()); }},
        {"search field", Command::redo,
         [&] {
             typeSearch();
             search->undo();
         },
         [&] { EXPECT_EQ(search->text(), QStringLiteral("On")); }},
        {"search field", Command::cut,
         [&] {
             typeSearch();
             search->selectAll();
         },
         [&] {
             EXPECT_EQ(clipboard->text(), QStringLiteral("On"));
             EXPECT_EQ(search->text(), QString());
         }},
        {"search field", Command::copy,
         [&] {
             typeSearch();
             search->selectAll();
         },
         [&] {
             EXPECT_EQ(clipboard->text(), QStringLiteral("On"));
             EXPECT_EQ(search->text(), QStringLiteral("On"));
         }},
        {"search field", Command::paste, none, [&] { EXPECT_EQ(search->text(), QStringLiteral("Вставка")); }},
        {"search field", Command::selectAll, typeSearch,
         [&] { EXPECT_EQ(search->selectedText(), QStringLiteral("On")); }},
        {"search field", Command::nextField, none, movesFocus},
        {"search field", Command::previousField, none, movesFocus},
        {"search field", Command::insertTab, none,
         [&] {
             nothingChanges();
             EXPECT_EQ(search->text(), QString());
         }},
    };
    // In the lists Tab moves on and the text keys do nothing.
    for (const char *list : {"file list", "entry list"}) {
        // nextEntry, undo and redo get no rows for the lists, so with the focus there these keys
        // must reach the menu actions.
        for (Command command : {Command::nextField, Command::previousField})
            bindings.push_back({list, command, none, movesFocus});
        for (Command command :
             {Command::cut, Command::copy, Command::paste, Command::selectAll, Command::insertTab})
            bindings.push_back({list, command, none, nothingChanges});
    }

    // widget is a function so that it is called after reset(), when the translation field shown is
    // the one that will get the key.
    struct Target {
        const char *name;
        std::function<QWidget *()> widget;
    };
    const Target targets[] = {
        {"translation field", field},
        {"search field", [&]() -> QWidget * { return search; }},
        {"file list", [&]() -> QWidget * { return window->mainView().sidebar()->list(); }},
        {"entry list", [&]() -> QWidget * { return window->mainView().entryList()->entryList(); }},
    };
    for (const Target &target : targets) {
        for (const Shortcuts::Shortcut &row : Shortcuts::table) {
            SCOPED_TRACE(std::string(target.name) + ", " + std::string(row.keys));
            // The order matters from here on: first the common state, then the focus, then the
            // row's own preparation, which may type or select in the focused widget, and the key
            // last.
            reset();
            focused = target.widget();
            focused->setFocus(Qt::OtherFocusReason);
            ASSERT_TRUE(QTest::qWaitFor([&] { return focused->hasFocus(); }, 5000));
            const auto binding = std::find_if(bindings.begin(), bindings.end(), [&](const Binding &b) {
                return b.command == row.command && std::string_view(b.target) == target.name;
            });
            if (binding != bindings.end())
                binding->before();
            // Cleared a second time, because the preparation may itself have set off an action,
            // and that must not be taken for the effect of the key.
            fired.clear();
            const QKeySequence keys = Shortcuts::keys(row.command);
            QAction *action = actionByKeys.count(keys.toString(QKeySequence::PortableText))
                                  ? actionByKeys.at(keys.toString(QKeySequence::PortableText))
                                  : nullptr;
            // A key without a row must belong to an enabled action. If the action were missing,
            // the pointer used below would be null; if it were disabled, the key would do nothing
            // and the reason would be hard to see.
            if (binding == bindings.end()) {
                ASSERT_NE(action, nullptr) << "neither an action nor a binding of the widget";
                ASSERT_TRUE(action->isEnabled()) << action->objectName().toStdString();
            }
            // Sent to whichever widget holds the focus at this moment, which is where a real key
            // press would go.
            press(QApplication::focusWidget(), keys);
            flush();
            if (binding != bindings.end()) {
                EXPECT_TRUE(fired.empty())
                    << "the widget's binding wins, yet " << fired.front().toStdString();
                binding->check();
            } else {
                // Comparing the whole list demands both that the action fired a single time and
                // that no other action fired with it.
                EXPECT_EQ(fired, std::vector<QString>{action->objectName()});
            }
        }
    }
}

// Replaces the fake application control with a real ShellApplicationControl and tries three ways
// of quitting with an unsaved edit. Each is cancelled first and must leave the window, the edit
// and the file watcher as they were. One last quit is then let through to show that the way out is
// not blocked for good.
TEST_F(WindowChromeTest, EveryWayOfQuittingAsksAndCancellingKeepsTheApplicationWatching) {
    AppDelegate delegate;
    int quits = 0;
    // The functions passed in decide what the control does: the first asks the delegate for
    // permission, and the third counts a quit instead of ending the test program.
    ShellApplicationControl application({[&] { return delegate.shouldTerminate(); },
                                         [](const std::string &, long long) { return false; },
                                         [&] { ++quits; },
                                         {}});
    delegate.watchSessionEnd(*qApp);
    // commitDataRequest carries a reference to a QSessionManager, which has no public constructor,
    // so the one belonging to the application is looked up among its children.
    auto *sessionManager = qApp->findChild<QSessionManager *>();
    ASSERT_NE(sessionManager, nullptr);
    // Has to be set before SetUp(), so that the new window and workspace are built with this
    // control. It points to a local variable, so the fixture must be taken down before this test
    // returns.
    realApplication = &application;
    TearDown();
    SetUp();
    delegate.attach(*controller);
    preferences->setAutoSave(false);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 5000));
    auto document = open(file("file.po"));
    document->setTranslation(document->catalog().entries[1].id, 0, "Один");
    ASSERT_TRUE(document->isDirty());

    // name is for the failure messages; quit sets off one way of leaving the application.
    struct Way {
        const char *name;
        std::function<void()> quit;
    };
    const Way ways[] = {
        {"Ctrl+Q", [&] { QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier); }},
        {"closing the main window", [&] { window->close(); }},
        {"the session manager's commit request", [&] { Q_EMIT qApp->commitDataRequest(*sessionManager); }},
    };
    // Counts the questions expected so far. Each way must add exactly one: none would mean an
    // unasked quit, two would mean that the user is asked twice.
    std::size_t asked = 0;
    int foreignWrite = 0;
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        platform.dialogs.answers = {1}; // "Скасувати"
        way.quit();
        scheduler.runPosted();
        ASSERT_EQ(platform.dialogs.asked.size(), ++asked);
        EXPECT_EQ(platform.dialogs.asked.back().title, "Зберегти зміни у «file.po»?");
        EXPECT_FALSE(workspace->terminationApproved());
        EXPECT_EQ(quits, 0);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(document->isDirty());

        // The file's watcher still reports a change on disk.
        writeFile(document->url(),
                  poText + "\nmsgid \"Foreign " + std::to_string(++foreignWrite) + "\"\nmsgstr \"\"\n");
        // Two kinds of time pass here. qWaitFor lets the real file watcher deliver its event, and
        // each try also moves the manual scheduler forward, so that the work it delays can run.
        // The number in the written text differs in each round, so each write changes the file.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                scheduler.advance(250);
                return document->externalChange();
            },
            5000));
        // Settles the change on disk in favour of the edit, so the document is still dirty and the
        // next way of quitting has something to ask about.
        document->keepLocalChanges();
    }

    // Let go, the quit ends the application.
    platform.dialogs.answers = {2}; // "Не зберігати"
    // The edit is given up this time, so one more question must lead to approval and to a single
    // quit.
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(platform.dialogs.asked.size(), asked + 1);
    EXPECT_TRUE(workspace->terminationApproved());
    EXPECT_EQ(quits, 1);
    // application and delegate are locals of this test, so the fixture lets go of them here.
    // GoogleTest calls TearDown() once more after the test body, which means it has to bear a
    // second call.
    TearDown();
}

// Saves a key through the real settings window, once with a workspace that hears about it and once
// without. In the second round the settings report to a Notifications object apart from the
// fixture's, so the closing of the window is what must bring the new title.
TEST_F(ShellMenuTest, AKeySavedInTheSettingsWindowRetitlesTheAIItemAtTheLatestWhenTheWindowCloses) {
    struct Case {
        const char *name;
        bool heard; // the workspace hears the tab's notification
    };
    for (const Case &c :
         {Case{"the tab's notification is heard", true}, Case{"only the close tells", false}}) {
        SCOPED_TRACE(c.name);
        // A local of the loop body that the fixture uses through realWindows. The TearDown() at
        // the end of the body therefore has to run before windows goes out of scope.
        ShellWindows windows;
        Notifications unheard;
        realWindows = &windows;
        TearDown();
        platform.aiKeys.keys.clear();
        SetUp();
        // Comes after SetUp(), because the context is made from the preferences and the workspace
        // services of the new fixture.
        windows.setSettingsContext({*preferences,
                                    workspace->services(),
                                    c.heard ? notifications : unheard,
                                    scheduler,
                                    std::nullopt,
                                    {}});
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 5000));
        commands->refresh();
        QAction *ai = commands->action("aiTranslation");
        ASSERT_EQ(shown(ai), QStringLiteral("Налаштувати ШІ-переклад…"));

        // With no key stored, the item must open the settings on their AI tab and not start a
        // translation.
        ai->trigger();
        SettingsWindowController *settings = windows.settingsWindow();
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->selectedTab(), SettingsTab::ai);
        auto *field = settings->findChild<QLineEdit *>(QStringLiteral("aiKeyField"));
        ASSERT_TRUE(field && field->isVisible());
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("sk-from-the-menu"));
        QTest::mouseClick(settings->findChild<QPushButton *>(QStringLiteral("aiSaveKey")), Qt::LeftButton);
        EXPECT_EQ(platform.aiKeys.keys[keychainAccount(AIProvider::openai)], "sk-from-the-menu");
        scheduler.runPosted();
        QCoreApplication::processEvents();
        // Read without a refresh(), so the title must have changed by itself in the round where
        // the notification is heard, and must still be the old one in the other.
        EXPECT_EQ(shown(ai),
                  c.heard ? QStringLiteral("ШІ-переклад…") : QStringLiteral("Налаштувати ШІ-переклад…"));

        settings->close();
        // The window reports its closing on a later turn of the event loop, so the new title is
        // waited for in both rounds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown(ai) == QStringLiteral("ШІ-переклад…"); }, 5000))
            << ai->text().toStdString();
        EXPECT_TRUE(workspace->aiConfigured());
        TearDown();
    }
}

// Triggers the menu bar's items and looks for the effect of each one in the workspace, the window
// or the fake platform. The table is first checked for completeness, so a new item with a handler
// fails the test until it gets a row. Each row then runs from a fresh start, described by
// setUpRow.
TEST_F(ShellMenuTest, EveryMenuItemReachesItsReceiverAndShowsItsEffect) {
    // Header in English, so the fields check spelling with the English dictionary.
    const std::string catalog =
        "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\nLanguage: en\\n\"\n\n"
        "msgid \"One\"\nmsgstr \"\"\n\n"
        "#, fuzzy\nmsgid \"Two\"\nmsgstr \"Two-ish\"\n\n"
        "msgid \"Three\"\nmsgstr \"This sentense\"\n\n"
        "msgid \"Four\"\nmsgstr \"\"\n\n"
        "#, fuzzy\nmsgid \"Five\"\nmsgstr \"Five-ish\"\n";
    // Spelling can be checked where an English dictionary is installed; without one, the row that
    // needs it is passed over with a message.
    const bool dictionary = SpellChecker::forLanguage(QStringLiteral("en"))->isAvailable();
    QClipboard *clipboard = QGuiApplication::clipboard();

    // The current document is b.po, between a.po and c.po; "Three" is selected and its field focused.
    WorkspaceModel::DocumentPtr a, b;
    // Posted work and Qt events can each bring about more of the other, so one pass might leave
    // something behind. Three rounds are run here.
    auto flush = [&] {
        for (int i = 0; i < 3; ++i) {
            scheduler.runPosted();
            QCoreApplication::processEvents();
        }
    };
    // Entries are found by their source text, as the ids differ from document to document. An
    // unknown text fails the test and gives a default Uuid.
    auto id = [&](const WorkspaceModel::DocumentPtr &document, const std::string &msgid) {
        for (const auto &entry : document->catalog().entries)
            if (entry.msgid == msgid)
                return entry.id;
        ADD_FAILURE() << "no entry " << msgid;
        return VelaCore::Uuid();
    };
    // Returns a copy of an entry of b, so the value stays usable whatever happens to the catalog
    // afterwards.
    auto entry = [&](const std::string &msgid) -> VelaCore::POEntry { return *b->entry(id(b, msgid)); };
    // An empty text means the header, here as well as in selected, in keeping with the empty msgid
    // that a header has in a PO file.
    auto select = [&](const std::string &msgid) {
        b->setSelectedEntryID(msgid.empty() ? b->headerEntryID() : id(b, msgid));
        flush();
    };
    auto selected = [&](const std::string &msgid) {
        return b->selectedEntryID() == (msgid.empty() ? b->headerEntryID() : id(b, msgid));
    };
    auto field = [&] { return window->mainView().entryEditor()->forms().at(0).field->editor(); };
    auto focus = [&](QWidget *widget) {
        widget->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(QTest::qWaitFor([&] { return widget->hasFocus(); }, 5000));
    };
    // Puts the open and the save requests into one list. panel compares the whole list, so a row
    // fails when a second panel of either kind appears.
    auto panelTitles = [&] {
        std::vector<std::string> titles;
        for (const auto &request : platform.filePanels.openRequests)
            titles.push_back(request.title);
        for (const auto &request : platform.filePanels.saveRequests)
            titles.push_back(request.title);
        return titles;
    };
    // The title is captured by value, because the returned function is called long after this one
    // has returned.
    auto panel = [&](const char *title) {
        return [&, title] { return panelTitles() == std::vector<std::string>{title}; };
    };

    // One menu item with its test. prepare brings about what the item needs to be enabled and to
    // have a visible effect, and effect must be false until the item has acted.
    struct Row {
        std::string action; // the object name; "recent file" for an item of the recent-files list
        std::function<void()> prepare;
        std::function<bool()> effect;
    };
    auto none = [] {};
    auto aboutShown = [] {
        return AboutWindowController::shared() && AboutWindowController::shared()->isVisible();
    };
    // Rows that move start from "Three" unless they select something else: the entry before it is
    // "Two" and the next fuzzy one is "Five". From "Two" the next untranslated entry is "Four",
    // because "Three" already has a translation.
    const std::vector<Row> rows = {
        {"open", none, panel("Відкрити переклад")},
        {"recent file", [&] { preferences->addRecent(file("d.po", catalog)); },
         [&] { return workspace->documents().size() == 4; }},
        {"clearRecents", none, [&] { return preferences->recentFiles().isEmpty(); }},
        {"newFromTemplate", none, panel("Створити переклад із шаблону")},
        {"save", [&] { b->setTranslation(id(b, "One"), 0, "Один"); }, [&] { return !b->isDirty(); }},
        {"saveAll", [&] { a->setTranslation(id(a, "One"), 0, "Один"); }, [&] { return !a->isDirty(); }},
        {"saveAs", none, panel("Зберегти переклад як…")},
        {"revert",
         [&] {
             // The edit comes first because revert is disabled in an unchanged document. The
             // answer is stored too, since triggering the item asks a question.
             b->setTranslation(id(b, "One"), 0, "Один");
             platform.dialogs.answers = {1};
         },
         [&] {
             return platform.dialogs.asked.size() == 1 &&
                    platform.dialogs.asked[0].title == "Повернути «b.po» до відкритої версії?";
         }},
        {"compile", none, [&] { return fs::exists(dir / "b.mo") && !fs::exists(dir / "a.mo"); }},
        {"compileAll", none, [&] { return fs::exists(dir / "a.mo") && fs::exists(dir / "c.mo"); }},
        {"mergeTemplate", none, panel("Оновити з шаблону")},
        {"exportMO",
         [&] {
             // Opened last, the MO becomes the current document, and exportMO needs a compiled MO
             // to be enabled.
             workspace->open({file("m.mo", compiledMO(catalog))});
             flush();
         },
         panel("Експортувати MO як PO…")},
        {"closeFile", none,
         [&] { return workspace->documents().size() == 2 && !workspace->document(b->id()); }},
        {"closeWindow", [&] { platform.windowHelpers.focused = window.get(); },
         [&] { return platform.windowHelpers.closeRequests == std::vector<QObject *>{window.get()}; }},
        {"reveal", none, [&] { return platform.fileRevealer.revealed == std::vector<fs::path>{b->url()}; }},
        {"copyPath", none, [&] { return platform.clipboard.text == b->url().string(); }},
        {"quit", none, [&] { return platform.application.terminateCount == 1; }},
        {"undo",
         [&] {
             workspace->toggleFuzzy();
             flush();
         },
         [&] { return !entry("Three").isFuzzy(); }},
        {"redo",
         [&] {
             workspace->toggleFuzzy();
             flush();
             // Takes the toggle back, which gives redo its one step. Afterwards the entry is not
             // fuzzy, so the effect cannot show before the item has acted.
             b->undoManager().undo();
             flush();
         },
         [&] { return entry("Three").isFuzzy(); }},
        {"cut", [&] { field()->selectAll(); },
         [&] {
             return entry("Three").translation().empty() &&
                    clipboard->text() == QStringLiteral("This sentense");
         }},
        {"copy", [&] { field()->selectAll(); },
         [&] {
             return clipboard->text() == QStringLiteral("This sentense") &&
                    entry("Three").translation() == "This sentense";
         }},
        {"paste",
         [&] {
             clipboard->setText(QStringLiteral(" now"));
             field()->moveCursor(QTextCursor::End);
         },
         [&] { return entry("Three").translation() == "This sentense now"; }},
        {"selectAll", none,
         [&] { return field()->textCursor().selectedText() == QStringLiteral("This sentense"); }},
        {"showSpelling", none,
         [&] {
             auto *spelling = field()->findChild<SpellingPanel *>();
             return spelling && spelling->isVisible();
         }},
        // From the entry list: the translation of the entry shown is checked.
        {"checkSpelling", [&] { focus(window->mainView().entryList()->entryList()); },
         [&] {
             return field()->hasFocus() && field()->textCursor().selectedText() == QStringLiteral("sentense");
         }},
        {"spellCheckWhileTyping", none, [&] { return !preferences->spellCheckEnabled(); }},
        {"settings", none,
         [&] {
             // One element without a value means that the settings were asked for once and with no
             // particular tab. The aiTranslation row expects "ai" in the same place.
             return platform.windows.settingsShown == std::vector<std::optional<std::string>>{std::nullopt};
         }},
        {"properties", none,
         [&] { return workspace->propertiesDocument() == b && !workspace->propertiesSuggestSources(); }},
        // Without source paths the properties ask for them first.
        {"extract", none,
         [&] { return workspace->propertiesDocument() == b && workspace->propertiesSuggestSources(); }},
        {"nextEntry", [&] { select("One"); }, [&] { return selected("Two"); }},
        {"previousEntry", none, [&] { return selected("Two"); }},
        {"nextUntranslated", [&] { select("Two"); }, [&] { return selected("Four"); }},
        {"nextFuzzy", none, [&] { return selected("Five"); }},
        {"aiTranslation", none,
         [&] { return platform.windows.settingsShown == std::vector<std::optional<std::string>>{"ai"}; }},
        {"copySource", [&] { select("Four"); }, [&] { return entry("Four").translation() == "Four"; }},
        {"clearTranslation", none, [&] { return entry("Three").translation().empty(); }},
        {"toggleFuzzy", none, [&] { return entry("Three").isFuzzy(); }},
        {"selectHeader", none, [&] { return selected(""); }},
        {"find", none, [&] { return window->mainView().entryList()->searchField()->hasFocus(); }},
        {"nextFile", none, [&] { return workspace->currentDocument()->url().filename() == "c.po"; }},
        {"previousFile", none, [&] { return workspace->currentDocument() == a; }},
        {"help", none, [&] { return platform.windows.helpShown == 1; }},
        {"about", none, aboutShown},
    };

    // Items for recent files are told by the path in their data instead of an object name. The
    // ending "/d.po" picks the file that the row has added and not a.po, which setUpRow puts in
    // the same list.
    auto actionFor = [&](const std::string &name) -> QAction * {
        for (QAction *item : window->menuBar()->findChildren<QAction *>())
            if (name == "recent file" ? item->data().toString().endsWith(QStringLiteral("/d.po"))
                                      : item->objectName().toStdString() == name)
                return item;
        return nullptr;
    };
    // Starts each run from nothing: new platform records, no about window, an empty folder and
    // three newly written files. The rows depend on that, as they look at totals and at files on
    // disk. A b.mo left behind by an earlier run would make the compile row succeed without its
    // handler.
    auto setUpRow = [&] {
        TearDown();
        // Replaced while the fixture is down, so that the window and the workspace made by SetUp()
        // start out with the new platform and its empty records.
        platform = FakePlatform();
        if (AboutWindowController::shared())
            AboutWindowController::shared()->close();
        fs::remove_all(dir.path());
        // remove_all deletes the folder itself along with its contents, so it has to be made again
        // before files are written.
        fs::create_directories(dir.path());
        SetUp();
        preferences->setAutoSave(false);
        preferences->setSpellCheckEnabled(true);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 5000));
        a = open(file("a.po", catalog));
        b = open(file("b.po", catalog));
        open(file("c.po", catalog));
        preferences->addRecent(a->url());
        // c.po was opened last and is the current document. b.po is chosen so that there is a file
        // on either side for nextFile and previousFile to move to.
        workspace->setSelectedDocumentID(b->id());
        flush();
        select("Three");
        focus(field());
        // A known text that no row expects, so the cut and copy rows cannot pass on what an
        // earlier run left in the clipboard.
        clipboard->setText(QStringLiteral("untouched"));
    };

    // Every item of the menu bar that has a handler has a row.
    setUpRow();
    commands->refresh();
    for (QAction *item : window->menuBar()->findChildren<QAction *>()) {
        // Submenus and separators do nothing when triggered. An item with neither a name nor data
        // cannot be matched to a row, so it is left out too.
        if (item->menu() || item->isSeparator() || (item->objectName().isEmpty() && !item->data().isValid()))
            continue;
        const std::string name = item->data().isValid() ? "recent file" : item->objectName().toStdString();
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const Row &row) { return row.action == name; }))
            << "no row for the menu item " << item->text().toStdString() << " (" << name << ")";
    }

    for (const Row &row : rows) {
        if (row.action == "checkSpelling" && !dictionary) {
            std::cout << "no English Hunspell dictionary (hunspell-en-us): checkSpelling not tried\n";
            continue;
        }
        // Each row runs twice: with the item's signals blocked, as if no handler were connected, its effect
        // must not show (so the check can fail); then as the menu and the keys trigger it.
        for (const bool blocked : {true, false}) {
            SCOPED_TRACE(row.action + (blocked ? ", handlers cut off" : ""));
            setUpRow();
            row.prepare();
            // Has to follow prepare, which may have enabled the item or, in the case of a recent
            // file, given the menu a reason to create it. Looking the action up any earlier could
            // miss it.
            commands->refresh();
            // An item may go while it acts ("Очистити список" empties its own submenu).
            QPointer<QAction> action = actionFor(row.action);
            ASSERT_NE(action, nullptr);
            ASSERT_TRUE(action->isEnabled());
            action->blockSignals(blocked);
            action->trigger();
            if (action)
                action->blockSignals(false);
            flush();
            // This one line covers both runs: the effect must be missing while the signals are
            // blocked and present once they are not. A row whose effect holds from the start fails
            // in the first run.
            EXPECT_EQ(row.effect(), !blocked);
        }
    }
    // setUpRow closes this window at the start of the next run, and after the last row there is
    // none, so it is closed here.
    if (AboutWindowController::shared())
        AboutWindowController::shared()->close();
}

// Checks the underlined letters of the menus in both languages. Letters must differ within one
// menu but may come back in another, since one menu is open at a time. An item must also keep its
// letter when the state changes, apart from the two items that get a new title.
TEST_F(ShellMenuTest, EveryMenuAndItemHasAnAltLetterOfItsOwnInBothLanguages) {
    // The keys as Qt reads them from the title, as the menu bar does.
    auto keys = [](const QAction *action) { return QKeySequence::mnemonic(action->text()); };
    for (const char *language : {"uk", "en"}) {
        SCOPED_TRACE(language);
        // Must be in force before SetUp(), so that the menus are built with titles in this
        // language.
        ShellTest::LanguageScope scope(language);
        TearDown();
        platform.aiKeys.keys.clear();
        SetUp();
        preferences->addRecent(file("r.po"));
        preferences->addRecent(file("s&t.po"));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 5000));

        std::map<QString, QKeySequence> first; // the keys of each named item as first given
        // Called once for each state of the menus. first lives outside, so a letter seen in an
        // earlier state is compared with the letter in the later ones.
        auto check = [&](const char *state) {
            SCOPED_TRACE(state);
            commands->refresh();
            std::set<QKeySequence> bar;
            // An Alt key of the menu bar works throughout the window, so it must clash neither
            // with another menu, nor with the desktop, nor with a shortcut from the table.
            for (QAction *menu : window->menuBar()->actions()) {
                const QKeySequence alt = keys(menu);
                ASSERT_FALSE(alt.isEmpty()) << shown(menu).toStdString();
                EXPECT_TRUE(bar.insert(alt).second) << "two menus share " << alt.toString().toStdString();
                EXPECT_FALSE(Shortcuts::isReservedByDesktop(alt)) << shown(menu).toStdString();
                for (const Shortcuts::Shortcut &row : Shortcuts::table)
                    EXPECT_NE(Shortcuts::keys(row.command), alt) << row.keys;
            }
            // findChildren also goes into submenus, so the recent files list is checked like the
            // others. Each menu gets its own set of taken letters.
            for (QMenu *menu : window->menuBar()->findChildren<QMenu *>()) {
                std::set<QKeySequence> taken;
                for (QAction *item : menu->actions()) {
                    if (item->isSeparator())
                        continue;
                    const QKeySequence alt = keys(item);
                    ASSERT_FALSE(alt.isEmpty()) << shown(item).toStdString();
                    EXPECT_TRUE(taken.insert(alt).second)
                        << shown(menu->menuAction()).toStdString() << ": " << shown(item).toStdString()
                        << " has the letter of an item above it";
                    const QString name = item->objectName();
                    // Items without a name cannot be followed from state to state. The two named
                    // here change their titles, and their letters may change with them.
                    if (name.isEmpty() || name == QStringLiteral("closeFile") ||
                        name == QStringLiteral("aiTranslation"))
                        continue;
                    // Stores the letter the first time a name is met and otherwise returns the
                    // stored one, so a single comparison serves both cases.
                    auto [at, added] = first.emplace(name, alt);
                    EXPECT_EQ(at->second, alt) << name.toStdString() << " changed its letter";
                }
            }
        };
        check("no document");
        open(file("a.po"));
        check("a document, which retitles the close item");
        platform.aiKeys.keys["provider.openai"] = "key";
        workspace->refreshAIConfiguration();
        check("AI configured, which retitles its item");
        // A "&" of a file name is shown as it is.
        QStringList recentTitles;
        for (QAction *item : commands->menu("recent")->actions())
            recentTitles.push_back(shown(item));
        // Exactly one title must contain the name with a single "&". If the menu took the
        // character for a letter mark, shown() would remove it and the name would read "st.po".
        EXPECT_TRUE(recentTitles.filter(QStringLiteral("s&t.po — ")).size() == 1)
            << recentTitles.join(QStringLiteral(" | ")).toStdString();

        // The keys open the menu, as a user presses them.
        const QKeyCombination alt = keys(commands->menu("file")->menuAction())[0];
        // For a letter, Qt's key code is the code of the upper-case character, so the text of the
        // event can be made from it: Alt+F is sent as Key_F with the text "f".
        QTest::sendKeyEvent(QTest::Click, window.get(), alt.key(), QString(QChar(alt.key())).toLower(),
                            alt.keyboardModifiers());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return QApplication::activePopupWidget() == commands->menu("file"); }, 5000));
        // An open popup takes the keyboard, so it is closed before the next language builds its
        // window.
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    }
    // The window from the last round is still there after the loop, with the English titles it was
    // built with.
    EXPECT_EQ(keys(window->menuBar()->actions().front()), QKeySequence(QStringLiteral("Alt+F")))
        << "Alt+F opens File in English";
}
