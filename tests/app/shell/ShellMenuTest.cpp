#include "app/shell/QuillmarchCommands.h"

#include "app/platform/Notifications.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/WindowChrome.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceModel.h"
#include "app/views/MainView.h"
#include "app/views/Shortcuts.h"
#include "app/views/SidebarView.h"
#include "app/views/EntryEditorView.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/FakePlatform.h"
#include "tests/support/app/ManualScheduler.h"
#include "tests/support/app/Palettes.h"
#include "tests/support/app/QtPrinting.h"
#include "tests/support/app/Screenshot.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <set>

using namespace VelaUI;
using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

const std::string poText = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                           "msgid \"One\"\nmsgstr \"\"\n\nmsgid \"Two\"\nmsgstr \"Два\"\n";

class ShellFixture : public ::testing::Test {
protected:
    TempDir dir;
    std::shared_ptr<MemorySettingsStore> store = std::make_shared<MemorySettingsStore>();
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(store);
    ManualScheduler scheduler;
    FakePlatform platform;
    Notifications notifications;
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<MainWindow> window;
    QuillmarchCommands *commands = nullptr;

    void SetUp() override {
        preferences->setRestoreSession(false);
        workspace =
            std::make_unique<WorkspaceModel>(preferences, scheduler, platform.services(), notifications);
        window = std::make_unique<MainWindow>(*workspace);
        commands = new QuillmarchCommands(*workspace, *window->menuBar(), window.get());
    }
    void TearDown() override {
        window.reset();
        workspace.reset();
    }

    fs::path file(const std::string &name, const std::string &bytes = poText) {
        fs::path path = dir / name;
        writeFile(path, bytes);
        return path;
    }
    WorkspaceModel::DocumentPtr open(const fs::path &path) {
        workspace->open({path});
        scheduler.runPosted();
        for (const auto &document : workspace->documents())
            if (document->url().filename() == path.filename())
                return document;
        ADD_FAILURE() << "not opened: " << path;
        return nullptr;
    }
    bool enabled(const char *name) {
        QAction *action = commands->action(name);
        EXPECT_NE(action, nullptr) << name;
        return action && action->isEnabled();
    }
};

const std::vector<std::string> governed = {
    "save",         "saveAll",       "saveAs",     "revert",           "compile",
    "compileAll",   "mergeTemplate", "exportMO",   "reveal",           "copyPath",
    "properties",   "extract",       "nextEntry",  "previousEntry",    "nextUntranslated",
    "nextFuzzy",    "aiTranslation", "copySource", "clearTranslation", "toggleFuzzy",
    "selectHeader", "find",          "nextFile",   "previousFile"};

} // namespace

using ShellMenuTest = ShellFixture;

TEST_F(ShellMenuTest, EnablingRulesFollowTheState) {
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
    Case cases[] = {
        {"no document", [] {}, {"aiTranslation"}, "Закрити вікно", "Налаштувати ШІ-переклад…"},
        {"PO with an entry selected",
         [&] {
             auto document = open(file("a.po"));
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
             workspace->setPropertiesDocument(document);
         },
         {"save", "saveAll", "saveAs", "compile", "compileAll", "reveal", "copyPath"},
         "Закрити файл",
         "Налаштувати ШІ-переклад…"},
        {"template, AI configured",
         [&] {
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
             open(file("t.pot"));
         },
         plus(minus(withDocument, {"compile", "aiTranslation"}), {"nextFile", "previousFile"}),
         "Закрити файл", "ШІ-переклад…"},
        {"AI configured, no document",
         [&] {
             platform.aiKeys.keys["provider.openai"] = "key";
             workspace->refreshAIConfiguration();
         },
         {},
         "Закрити вікно",
         "ШІ-переклад…"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.state);
        TearDown();
        platform.aiKeys.keys.clear();
        SetUp();
        c.setUp();
        commands->refresh();
        for (const std::string &name : governed)
            EXPECT_EQ(enabled(name.c_str()), c.enabled.count(name) > 0) << name;
        EXPECT_EQ(commands->action("closeFile")->text(), QString::fromUtf8(c.closeTitle));
        EXPECT_EQ(commands->action("aiTranslation")->text(), QString::fromUtf8(c.aiTitle));
    }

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
    const std::set<std::string> mo = {"save",          "saveAll",          "saveAs",     "exportMO",
                                      "reveal",        "copyPath",         "properties", "nextEntry",
                                      "previousEntry", "nextUntranslated", "nextFuzzy",  "aiTranslation",
                                      "copySource",    "selectHeader",     "find"};
    for (const std::string &name : governed)
        EXPECT_EQ(enabled(name.c_str()), mo.count(name) > 0) << "MO document: " << name;
}

TEST_F(ShellMenuTest, KeysAreUniqueAndNoneBelongsToTheDesktop) {
    std::map<QString, QString> seen;
    for (QAction *action : window->menuBar()->findChildren<QAction *>()) {
        if (action->shortcut().isEmpty())
            continue;
        const QString keys = action->shortcut().toString(QKeySequence::PortableText);
        EXPECT_FALSE(Shortcuts::isReservedByDesktop(action->shortcut())) << keys.toStdString();
        auto [at, inserted] = seen.emplace(keys, action->objectName());
        EXPECT_TRUE(inserted) << keys.toStdString() << ": " << at->second.toStdString() << " and "
                              << action->objectName().toStdString();
    }
    EXPECT_EQ(commands->action("nextFile")->shortcut(), QKeySequence(QStringLiteral("Ctrl+PgDown")));
    EXPECT_EQ(commands->action("aiTranslation")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+T")));
}

TEST_F(ShellMenuTest, RecentFilesShowNameAndFolderAndClearEmptiesTheList) {
    commands->refresh();
    QMenu *recent = commands->menu("recent");
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_EQ(recent->actions().front()->text(), QStringLiteral("Немає останніх файлів"));
    EXPECT_FALSE(recent->actions().front()->isEnabled());

    fs::create_directories(dir / "uk" / "LC_MESSAGES");
    const fs::path kept = file("uk/LC_MESSAGES/app.po");
    const fs::path gone = file("gone.po");
    preferences->addRecent(gone);
    preferences->addRecent(kept);
    fs::remove(gone);
    commands->refresh();
    QStringList titles;
    for (QAction *action : recent->actions())
        if (!action->isSeparator())
            titles.push_back(action->text());
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("app.po — LC_MESSAGES"), QStringLiteral("Очистити список")}));

    recent->actions().front()->trigger();
    scheduler.runPosted();
    ASSERT_EQ(workspace->documents().size(), 1u);
    EXPECT_EQ(workspace->documents().front()->url().filename(), "app.po");

    recent->findChild<QAction *>(QStringLiteral("clearRecents"))->trigger();
    EXPECT_TRUE(preferences->recentFiles().isEmpty());
    EXPECT_TRUE(store->stringList(QStringLiteral("recentFiles")).isEmpty());
    EXPECT_TRUE(store->contains(QStringLiteral("recentFiles")));
    EXPECT_EQ(platform.recentDocuments.clearCount, 1);
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_EQ(recent->actions().front()->text(), QStringLiteral("Немає останніх файлів"));
}

TEST_F(ShellMenuTest, UndoAndRedoActOnTheCurrentDocumentsManager) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 5000));
    commands->refresh();
    EXPECT_FALSE(enabled("undo"));
    EXPECT_FALSE(enabled("redo"));
    auto document = open(file("a.po"));
    auto fuzzy = [&] { return document->catalog().entries[1].isFuzzy(); };
    workspace->toggleFuzzy();
    scheduler.runPosted();
    ASSERT_TRUE(fuzzy());
    commands->refresh();
    ASSERT_TRUE(enabled("undo"));
    commands->action("undo")->trigger();
    EXPECT_FALSE(fuzzy());
    commands->refresh();
    ASSERT_TRUE(enabled("redo"));
    commands->action("redo")->trigger();
    EXPECT_TRUE(fuzzy());
}

TEST_F(ShellMenuTest, FilesBeforeTheWindowOpenOnceInOrderAfterAttach) {
    AppDelegate delegate;
    delegate.open({file("b.po"), file("a.po")});
    delegate.open({file("c.po")});
    scheduler.runPosted();
    EXPECT_TRUE(workspace->documents().empty());
    delegate.attach(*workspace);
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

TEST_F(WindowChromeTest, TitleModifiedMarkToolbarAndSidebar) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 5000));
    EXPECT_EQ(window->windowTitle().remove(QStringLiteral("[*]")), QStringLiteral("Quillmarch"));
    EXPECT_EQ(window->size(), QSize(1320, 860));
    auto document = open(file("file.po"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return window->windowTitle().remove(QStringLiteral("[*]")) == QStringLiteral("Quillmarch — file.po");
        },
        5000))
        << window->windowTitle().toStdString();
    EXPECT_FALSE(window->isWindowModified());
    preferences->setAutoSave(false);
    document->setTranslation(document->catalog().entries[1].id, 0, "Один");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isWindowModified(); }, 5000));

    // The toolbar shows text under its icons and offers no way to hide it.
    EXPECT_EQ(window->toolBar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_FALSE(window->toolBar()->isMovable());
    EXPECT_FALSE(window->toolBar()->toggleViewAction()->isVisible());
    EXPECT_EQ(window->createPopupMenu(), nullptr);

    // The window shows the main view, whose sidebar keeps its width however the window is sized: there is
    // no handle that could collapse it.
    EXPECT_EQ(window->centralWidget(), &window->mainView());
    EXPECT_EQ(window->findChild<QSplitter *>(), nullptr);
    window->resize(window->minimumSizeHint());
    QTest::qWait(0);
    EXPECT_EQ(window->mainView().sidebar()->width(), MainView::sidebarWidth);
}

TEST_F(WindowChromeTest, DividerLinesInLightAndDarkPalettes) {
    open(file("file.po"));
    for (auto [name, palette] : {std::pair{"light", lightPalette()}, std::pair{"dark", darkPalette()}}) {
        window->setPalette(palette);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->mainView().entryEditor()->isVisible(); }, 5000));
        saveScreenshot(*window, std::string("main-window-") + name);
        const QColor expected = std::string(name) == "dark" ? QColor(Qt::black) : QColor(199, 199, 199);
        const QImage shot = window->grab().toImage();
        for (const char *divider : {"sidebarDivider", "editorDivider"}) {
            auto *line = window->findChild<QFrame *>(QString::fromLatin1(divider));
            ASSERT_NE(line, nullptr) << divider;
            ASSERT_TRUE(line->isVisible()) << divider;
            const QPoint middle = line->mapTo(window.get(), line->rect().center());
            const QColor seen = shot.pixelColor(middle * shot.devicePixelRatio());
            EXPECT_LE(std::abs(seen.red() - expected.red()), 2) << name << " " << divider;
        }
    }
}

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
    scheduler.runPosted();
    EXPECT_EQ(platform.application.terminateCount, 0);

    // The refused close stopped nothing: a later change on disk is still noticed.
    writeFile(document->url(), poText + "\nmsgid \"Three\"\nmsgstr \"\"\n");
    document->watcherFired(FileEvents{.write = true});
    scheduler.advance(250);
    EXPECT_TRUE(document->externalChange());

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
    translation->popup(window->mapToGlobal(QPoint(150, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(translation, 5000));
    EXPECT_TRUE(commands->action("nextEntry")->isEnabled());
    EXPECT_EQ(commands->action("nextEntry")->shortcut().toString(QKeySequence::NativeText),
              QKeySequence(QStringLiteral("Ctrl+Return")).toString(QKeySequence::NativeText));
    saveScreenshot(*translation, "menu-translation");
    translation->close();
}
