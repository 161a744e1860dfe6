/*
 * Exercises the start page with its recent files and the sidebar of open documents against a test
 * workspace whose scheduler, clipboard, file panels and file revealer can be read back. A test
 * writes files, opens them or adds them to the recent list, builds a view on the controller, and
 * then checks both what the view shows and what reached the workspace. Changes to documents or
 * selection may reach the view through queued work, so settle comes between such a change and the
 * checks on the rows. Contrast and screenshots are taken from real renderings under test palettes.
 */
#include "app/views/SidebarView.h"

#include "app/facts/AppInfo.h"
#include "app/views/SharedComponents.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"
#include "tests/support/app/DocumentEnv.h"
#include "tests/support/app/Palettes.h"
#include "tests/support/app/QtPrinting.h"
#include "tests/support/app/Screenshot.h"
#include "tests/support/app/WorkspaceEnv.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace VelaUI;
using TestSupport::WorkspaceEnv;

namespace {

// One entry of two has a translation, which is where the 50% in the row tests comes from.
const std::string translatedPO = TestSupport::ukrainianHeaderPO() + "msgid \"One\"\nmsgstr \"Один\"\n\n"
                                                                    "msgid \"Two\"\nmsgstr \"\"\n";
// A header alone, with neither entries nor a language. Rows for it fall back to the folder on the
// second line, and having nothing to translate counts as 100%.
const std::string noLanguagePO = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";

// Puts the key through translation and plainActionText before comparing, so callers can use the
// bare text. Looks at the menu's own actions, not those of submenus, and gives null when none
// matches.
QAction *actionTitled(QMenu &menu, const std::string &key) {
    for (QAction *action : menu.actions())
        if (action->text() == ViewStyle::plainActionText(qs(VelaCore::tr(key))))
            return action;
    return nullptr;
}

// Runs the scheduler's queue first, then Qt's posted events, so that events posted by the first
// step are delivered by the second. In the other order they would stay queued while the checks
// run.
void settle(WorkspaceEnv &env) {
    env.scheduler.runPosted();
    QCoreApplication::sendPostedEvents();
}

TEST(EmptyStateViewTest, RecentFilesShowFiveRowsAndTheMenuOfAllFromSixOn) {
    // The cases sit on both sides of the limit: 5 files fill the rows without a menu, and the
    // sixth brings the menu, which lists all 6 while the rows stay at 5.
    struct Case {
        int files;
        int rows;
        int menuItems; // 0: no menu
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {5, 5, 0}, {6, 5, 6}, {12, 5, 12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.files);
        // Each case has its own environment, otherwise the recent files of earlier cases would add
        // up.
        WorkspaceEnv env;
        // The files share one name but lie in folders f0, f1 and so on, so they are different
        // recent entries.
        for (int i = 0; i < c.files; ++i)
            env.preferences->addRecent(env.file("f" + std::to_string(i) + "/uk.po", translatedPO));
        EmptyStateView view(*env.controller);
        // The view is not shown, so isVisible would be false for everything. isHidden tells
        // whether the widget itself was hidden.
        EXPECT_EQ(!view.recentSection()->isHidden(), c.files > 0);
        EXPECT_EQ(static_cast<int>(view.recentRows().size()), c.rows);
        EXPECT_EQ(!view.allRecentButton()->isHidden(), c.menuItems > 0);
        // Read for every case, including those without recent files, so the button must have a
        // menu even while it is hidden.
        EXPECT_EQ(view.allRecentButton()->menu()->actions().size(), c.menuItems);
        if (c.files > 0) {
            // Newest first.
            EXPECT_EQ(view.recentRows().front()->accessibleName(), QStringLiteral("uk.po"));
            EXPECT_EQ(view.recentRows().front()->findChildren<QWidget *>().size() >= 3, true);
        }
    }
}

TEST(EmptyStateViewTest, ARecentFileOpensAsItIsNamedAndTheVersionLineUsesItsKey) {
    WorkspaceEnv env;
    // An ampersand in both the folder and the file name tells plain text from text where it marks
    // a mnemonic.
    const auto ampersand = env.file("R&D/a&b.po", translatedPO);
    for (int i = 0; i < 5; ++i)
        env.preferences->addRecent(env.file("f" + std::to_string(i) + "/uk.po", translatedPO));
    // Added last and so listed first. With the five others it makes six, enough for the menu to
    // appear.
    env.preferences->addRecent(ampersand);
    EmptyStateView view(*env.controller);
    ASSERT_FALSE(view.recentRows().empty());
    QLabel *name = nullptr;
    // Matches the exact name, so a label holding the doubled form "a&&b.po" would not be found.
    for (QLabel *label : view.recentRows().front()->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("a&b.po"))
            name = label;
    ASSERT_NE(name, nullptr) << "the file name shows as it is";
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    const QAction *first = view.allRecentButton()->menu()->actions().front();
    // Menu texts take a single ampersand as a mnemonic mark, so here it is doubled, while the
    // plain label above keeps it single.
    EXPECT_EQ(first->text(), QStringLiteral("a&&b.po — R&&D"));

    // The menu runs newest first, so index 1 is f4, the last of the five added in the loop. The
    // row clicked next is the ampersand file, which gives the order expected below.
    view.allRecentButton()->menu()->actions()[1]->trigger();
    view.recentRows().front()->click();
    settle(env);
    std::vector<std::string> opened;
    for (const auto &document : env.workspace->documents())
        opened.push_back(document->url().parent_path().filename().string() + "/" +
                         document->url().filename().string());
    EXPECT_EQ(opened, (std::vector<std::string>{"f4/uk.po", "R&D/a&b.po"}));

    EXPECT_EQ(view.versionLabel()->text(), qs(VelaCore::tr("Quillmarch %@", AppInfo::displayVersion())));
}

TEST(EmptyStateViewTest, ControlOOpensThePanelOnceThroughTheWindowsCommand) {
    WorkspaceEnv env;
    QWidget window;
    auto *view = new EmptyStateView(*env.controller, &window);
    // The menu bar's command, as the window will carry it.
    auto *open = new QAction(&window);
    open->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    // Qt listens for an action's shortcut only once the action belongs to a widget, so setting the
    // key alone would not be enough.
    window.addAction(open);
    QSignalSpy triggered(open, &QAction::triggered);
    window.show();
    // Key handling needs a window that is really on screen. The wait lasts up to ten seconds and
    // ends the test if the window does not appear.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
    window.activateWindow();
    view->openButton()->setFocus();
    QTest::keyClick(view->openButton(), Qt::Key_O, Qt::ControlModifier);
    // If the view held the same shortcut too, Qt would find it ambiguous and trigger neither, so a
    // count of 1 also shows that the window's action is the only owner.
    EXPECT_EQ(triggered.size(), 1);
    EXPECT_TRUE(view->findChildren<QShortcut *>().isEmpty());
    view->openButton()->click();
    // The window's action is connected to nothing but the spy, so the one request comes from the
    // button's click and not from the key.
    EXPECT_EQ(env.platform.filePanels.openRequests.size(), 1u);
}

// The environment is built anew for each test and outlives the views made in the test body, which
// work on its controller.
class SidebarViewTest : public testing::Test {
protected:
    WorkspaceEnv env;
};

TEST_F(SidebarViewTest, RowsShowKindTagLanguageOrFolderUnsavedMarkAndProgress) {
    // Rows follow the order of opening, so indexes 0 to 3 below stand for uk.po, messages.pot,
    // de.mo and x.po.
    env.open({env.file("uk.po", translatedPO), env.file("src/messages.pot", noLanguagePO),
              env.file("mo/de.mo", TestSupport::compiledMO(translatedPO)),
              env.file("empty/x.po", noLanguagePO)});
    SidebarView view(*env.controller);
    ASSERT_EQ(view.rows().size(), 4u);
    // The second line is the language where the file has one and otherwise its folder. The same
    // source gives 50% as a PO file and 100% once compiled to MO.
    struct Expected {
        std::string symbol;
        QString tag;
        QString secondLine;
        QColor colour;
        std::int64_t percent;
    } expected[] = {
        {"doc.text.fill", {}, qs(*env.document("uk.po").languageLabel()), Color::accent(view.palette()), 50},
        {"doc.text", QStringLiteral("POT"), qs((env.dir.path() / "src").string()),
         Color::secondary(view.palette()), 100},
        {"shippingbox", QStringLiteral("MO"), qs(*env.document("de.mo").languageLabel()),
         Color::accent(view.palette()), 100},
        {"doc.text.fill", {}, qs((env.dir.path() / "empty").string()), Color::accent(view.palette()), 100},
    };
    // The selection is the last one opened; make it the template's so the others are drawn unselected.
    view.setSelection(env.document("messages.pot").id());
    settle(env);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const SidebarRow &row = *view.rows()[i];
        EXPECT_EQ(row.iconSymbol(), expected[i].symbol);
        EXPECT_EQ(row.tagText(), expected[i].tag);
        EXPECT_EQ(row.secondLine(), expected[i].secondLine);
        EXPECT_EQ(row.ring()->value().percent, expected[i].percent);
        EXPECT_FALSE(row.showsDirtyMark());
        // Selection replaces the colour of the file kind with the highlighted text colour, so the
        // selected row is checked apart from the table.
        if (i == 1) {
            EXPECT_TRUE(row.isSelected());
            EXPECT_EQ(row.iconColour(), view.palette().color(QPalette::HighlightedText));
            EXPECT_TRUE(row.ring()->value().isTemplate);
        } else {
            EXPECT_FALSE(row.isSelected());
            EXPECT_EQ(row.iconColour(), expected[i].colour);
        }
    }
    EXPECT_EQ(view.rows()[3]->ring()->value().progress, 1.0);
    EXPECT_EQ(view.countLabel()->text(), qs(VelaCore::tr("%lld", 4LL)));
    // A screen reader hears each file as one item of what its row shows, in that order.
    auto heard = [&] {
        QStringList names;
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view.list());
        for (int i = 0; i < list->childCount(); ++i)
            names << list->child(i)->text(QAccessible::Name);
        return names;
    };
    const QString ukLanguage = qs(*env.document("uk.po").languageLabel());
    EXPECT_EQ(
        heard(),
        (QStringList{
            QStringLiteral("uk.po, ") + ukLanguage + QStringLiteral(", Перекладено 50%"),
            QStringLiteral("messages.pot, POT, ") + expected[1].secondLine +
                QStringLiteral(", Шаблон без перекладу"),
            QStringLiteral("de.mo, MO, ") + expected[2].secondLine + QStringLiteral(", Перекладено 100%"),
            QStringLiteral("x.po, ") + expected[3].secondLine + QStringLiteral(", Перекладено 100%"),
        }));

    PODocument &po = env.document("uk.po");
    // Changing a header field makes the document unsaved without touching its entries, so the
    // progress stays at 50%. The spoken name gains the unsaved note right after the file name.
    po.setHeaderValue("Demo", "Project-Id-Version");
    settle(env);
    EXPECT_TRUE(view.rows()[0]->showsDirtyMark());
    EXPECT_EQ(heard().front(), QStringLiteral("uk.po, Є незбережені зміни, ") + ukLanguage +
                                   QStringLiteral(", Перекладено 50%"));
}

TEST_F(SidebarViewTest, SelectionFallsBackToTheFirstDocumentAndIsNeverEmptiedFromTheList) {
    SidebarView view(*env.controller);
    EXPECT_FALSE(view.emptyPage()->isHidden());
    env.open({env.file("a.po", translatedPO), env.file("b.po", translatedPO)});
    // Opening files stores a selection, so it is cleared again to reach the fallback.
    env.workspace->setSelectedDocumentID(std::nullopt);
    settle(env);
    EXPECT_TRUE(view.emptyPage()->isHidden());
    ASSERT_EQ(view.rows().size(), 2u);
    // The list points at the first row as a fallback of its own, while that row is not drawn as
    // selected because the workspace still has no selection.
    EXPECT_EQ(view.list()->currentRow(), 0);
    EXPECT_FALSE(view.rows()[0]->isSelected()) << "drawn unselected while nothing is stored";

    view.list()->setCurrentRow(1);
    // Checked before settle: choosing a row writes to the workspace at once, and only the drawing
    // of the rows waits.
    EXPECT_EQ(env.workspace->selectedDocumentID(), env.document("b.po").id());
    settle(env);
    EXPECT_TRUE(view.rows()[1]->isSelected());
    // Clearing through the view is ignored, so the workspace keeps b.po.
    view.setSelection(std::nullopt);
    EXPECT_EQ(env.workspace->selectedDocumentID(), env.document("b.po").id());
}

TEST_F(SidebarViewTest, ContextMenuActsOnTheRowsDocument) {
    env.open({env.file("a.po", translatedPO), env.file("t.pot", noLanguagePO)});
    // The template is made current so that the menu of a.po, used below, has to act on its own
    // row's document.
    env.workspace->setSelectedDocumentID(env.document("t.pot").id());
    SidebarView view(*env.controller);

    // The caller owns the returned menu, hence the unique_ptr.
    std::unique_ptr<QMenu> templateMenu(view.createContextMenu(env.document("t.pot")));
    // A template has no translations to compile, so only this command is off, while saving and
    // closing stay available.
    EXPECT_FALSE(actionTitled(*templateMenu, "Зібрати MO")->isEnabled());
    EXPECT_TRUE(actionTitled(*templateMenu, "Зберегти")->isEnabled());
    EXPECT_TRUE(actionTitled(*templateMenu, "Закрити файл")->isEnabled());

    PODocument &a = env.document("a.po");
    std::unique_ptr<QMenu> menu(view.createContextMenu(a));
    ASSERT_TRUE(actionTitled(*menu, "Зібрати MO")->isEnabled());
    env.scheduler.advance(5000); // the status line of the opening is gone
    ASSERT_TRUE(env.workspace->statusMessage().empty());
    // Copying the path leaves the status line empty, which is why the line had to be clear
    // beforehand.
    actionTitled(*menu, "Скопіювати шлях")->trigger();
    EXPECT_EQ(env.platform.clipboard.text, a.url().string()) << "the row's document, not the current one";
    EXPECT_TRUE(env.workspace->statusMessage().empty());
    actionTitled(*menu, "Показати в теці")->trigger();
    EXPECT_EQ(env.platform.fileRevealer.revealed, (std::vector<std::filesystem::path>{a.url()}));
    // Makes the document unsaved, so that saving has something to write and the new header can be
    // found in the file.
    a.setHeaderValue("Demo", "Project-Id-Version");
    actionTitled(*menu, "Зберегти")->trigger();
    EXPECT_FALSE(a.isDirty());
    EXPECT_NE(TestSupport::readFile(a.url()).find("Project-Id-Version: Demo"), std::string::npos);
    actionTitled(*menu, "Зібрати MO")->trigger();
    // Building the MO file is queued, unlike saving, whose result was checked straight after the
    // trigger. The file lands beside its source with the extension changed.
    env.scheduler.runPosted();
    EXPECT_TRUE(std::filesystem::exists(env.dir.path() / "a.mo"));
    // Comes last among the commands, since the document behind the menu leaves the workspace. The
    // checks that follow read the workspace and not the old reference.
    actionTitled(*menu, "Закрити файл")->trigger();
    settle(env);
    ASSERT_EQ(env.workspace->documents().size(), 1u);
    EXPECT_EQ(env.workspace->documents()[0]->url().filename(), "t.pot");
    EXPECT_EQ(view.rows().size(), 1u);

    // The footer's commands ask for panels.
    view.footerOpenButton()->click();
    // The first entry of the menu asks for a panel just as the button does, so the two together
    // make 2 requests.
    view.moreButton()->menu()->actions()[0]->trigger();
    EXPECT_EQ(env.platform.filePanels.openRequests.size(), 2u);
}

TEST_F(SidebarViewTest, TheSelectedRowIsReadableOnItsHighlightInBothPalettes) {
    env.open({env.file("uk.po", translatedPO), env.file("src/messages.pot", noLanguagePO)});
    for (const auto &[name, palette] : {std::pair{"sidebar-selected-light", TestSupport::lightPalette()},
                                        std::pair{"sidebar-selected-dark", TestSupport::darkPalette()}}) {
        SCOPED_TRACE(name);
        TestSupport::ApplicationPalette applied(palette);
        // A new view for each palette, created once the palette is applied, so no colour is
        // carried over from the previous round.
        SidebarView view(*env.controller);
        view.resize(240, 300);
        view.show();
        // The two files cover different contents: a language on one row, a tag and a folder on the
        // other.
        for (const char *file : {"uk.po", "messages.pot"}) {
            SCOPED_TRACE(file);
            view.setSelection(env.document(file).id());
            settle(env);
            // Looked up again after each change of selection, by state and not by index.
            const SidebarRow *row = nullptr;
            for (const SidebarRow *candidate : view.rows())
                if (candidate->isSelected())
                    row = candidate;
            ASSERT_NE(row, nullptr);
            const QImage shown = view.grab().toImage();
            // Name, language or folder, tag and kind symbol.
            for (QLabel *label : row->findChildren<QLabel *>()) {
                // A hidden label draws nothing, so its area would measure only the background.
                if (!label->isVisible())
                    continue;
                // The image covers the whole view, so the label's position has to be translated
                // from its own row to the view.
                const QRect area(label->mapTo(&view, QPoint()), label->size());
                // Takes the strongest contrast found in the area, because antialiased edges of
                // letters are always weaker than their strokes.
                EXPECT_GE(TestSupport::strongestContrast(shown, area, palette.color(QPalette::Highlight)),
                          3.0)
                    << label->text().toStdString();
            }
        }
        TestSupport::saveScreenshot(view, name);
    }
}

TEST_F(SidebarViewTest, Screenshots) {
    TestSupport::ApplicationPalette light(TestSupport::lightPalette());
    {
        EmptyStateView empty(*env.controller);
        env.preferences->addRecent(env.file("project/uk.po", translatedPO));
        env.preferences->addRecent(env.file("other/de.po", translatedPO));
        // The view was built before the recent files were added, so it has to be told to read
        // them.
        empty.refresh();
        empty.resize(900, 640);
        empty.show();
        EXPECT_TRUE(std::filesystem::exists(TestSupport::saveScreenshot(empty, "empty-state")));
    }
    env.open({env.file("uk.po", translatedPO), env.file("src/messages.pot", noLanguagePO),
              env.file("mo/de.mo", TestSupport::compiledMO(translatedPO))});
    // Gives the picture an unsaved mark on the first row, next to a template and a compiled file.
    env.document("uk.po").setHeaderValue("Demo", "Project-Id-Version");
    SidebarView view(*env.controller);
    view.resize(240, 500);
    view.show();
    settle(env);
    EXPECT_TRUE(std::filesystem::exists(TestSupport::saveScreenshot(view, "sidebar")));
}

} // namespace
