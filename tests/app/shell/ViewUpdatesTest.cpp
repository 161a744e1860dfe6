// The whole window over a real document: each view follows the signals of what it shows. A keystroke in the
// translation field redraws what it changed and nothing else, and every change still reaches every view that
// shows it, with no refresh asked for by the test.

#include "app/shell/QuillmarchCommands.h"
#include "app/shell/WindowChrome.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceController.h"
#include "app/state/WorkspaceModel.h"
#include "app/views/EntryEditorView.h"
#include "app/views/MainView.h"
#include "app/views/MultilineTextEditor.h"
#include "app/views/SharedComponents.h"
#include "app/views/SidebarView.h"
#include "app/views/StatusBarView.h"
#include "app/views/WrappingText.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/FakePlatform.h"
#include "tests/support/app/ManualScheduler.h"
#include "tests/support/app/QtPrinting.h"
#include "tests/support/app/WorkspaceEnv.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

using namespace VelaUI;
using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

// Three entries: One has no translation, Two and Three have theirs. The expected numbers below
// follow from this: two translated and one untranslated at the start, three and none once One is
// filled in.
const std::string poText = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                           "\"Language: uk\\n\"\n\n"
                           "msgid \"One\"\nmsgstr \"\"\n\n"
                           "msgid \"Two\"\nmsgstr \"Два\"\n\n"
                           "msgid \"Three\"\nmsgstr \"Три\"\n";

// Each test starts with the main window shown, a.po open and its entry Two selected, with nothing
// edited yet. The helpers come in two kinds: those that act through the document, the workspace or
// key events, and those that let the queued updates run. Tests act first, then settle, then look
// at the widgets or at their draw counts.
class ViewUpdatesTest : public ::testing::Test {
protected:
    // Stays first: the references and pointers below are initialised from it, and members are
    // built in the order they are declared.
    WorkspaceEnv env;
    ManualScheduler &scheduler = env.scheduler;
    FakePlatform &platform = env.platform;
    WorkspaceModel *workspace = env.workspace.get();
    WorkspaceController *controller = env.controller.get();
    std::unique_ptr<MainWindow> window;
    QuillmarchCommands *commands = nullptr;
    // The document the helpers work on. It need not be the one the window shows: after b.po is
    // opened it still refers to a.po.
    WorkspaceModel::DocumentPtr document;

    void SetUp() override {
        // Without automatic saving an edit stays unsaved until a test saves it, so the marks for
        // unsaved changes can be checked. Spell checking is off so that it adds no updates of its
        // own to the counts.
        env.preferences->setAutoSave(false);
        env.preferences->setSpellCheckEnabled(false);
        window = std::make_unique<MainWindow>(*controller);
        commands = new QuillmarchCommands(*controller, *window->menuBar(), window.get());
        // The window is up before a.po is opened, so the document has to reach the views through
        // their updates and not through their construction.
        window->show();
        document = open("a.po");
        // Leaves SetUp on failure, since selecting an entry would go through the null document.
        ASSERT_TRUE(document);
        select("Two");
    }
    void TearDown() override {
        // The document and the window are let go while the environment, whose controller the
        // window was built on, is still there.
        document.reset();
        window.reset();
    }

    MainView &main() const { return window->mainView(); }
    EntryEditorView &editor() const { return *main().entryEditor(); }
    // at throws for a row that does not exist, so a missing row shows up as a failed test and not
    // as a read past the end.
    SidebarRow &row(std::size_t index) const { return *main().sidebar()->rows().at(index); }

    // Writes the sample catalog under the given name, opens it and lets the views catch up. The
    // document is then found by its file name, not by its place in the list; the result is null
    // when none of that name is open.
    WorkspaceModel::DocumentPtr open(const std::string &name) {
        workspace->open({env.file(name, poText)});
        settle();
        for (const auto &open : workspace->documents())
            if (open->url().filename() == name)
                return open;
        return nullptr;
    }
    // The turns the views' updates wait for: Qt's queue and the scheduler's posted calls.
    void settle() {
        // A Qt event can post a call to the scheduler, and such a call can queue Qt events again,
        // so the two are emptied in turn. The number of rounds is fixed: a longer chain of
        // hand-overs would need more of them.
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            scheduler.runPosted();
        }
    }
    // Past the list's refresh, which follows 120 ms after the last edit.
    void settleAfterEdit() {
        settle();
        // 150 ms steps past the 120 ms delay. The settling before it runs the edit's queued work,
        // so that a delay started there is already counting; the one after it delivers what the
        // refresh caused.
        scheduler.advance(150);
        settle();
    }
    // Returns a reference into the document's catalog, so callers read the id or the text at once
    // and do not keep it across an edit. An unknown msgid throws, as there is no entry to refer
    // to.
    const VelaCore::POEntry &entry(const std::string &msgid) const {
        for (const auto &entry : document->catalog().entries)
            if (entry.msgid == msgid)
                return entry;
        throw std::runtime_error("no entry " + msgid);
    }
    void select(const std::string &msgid) {
        document->setSelectedEntryID(entry(msgid).id);
        // Settling here means the editor already shows the new entry when a test goes on to type.
        settle();
    }
    // Adds the text at the end of the first form's field: "!" typed into "Два" gives "Два!". The
    // events are sent straight to the field, so it does not need the keyboard focus. Nothing is
    // settled here; that is left to the caller.
    void type(const QString &text) {
        ASSERT_FALSE(editor().forms().empty());
        MultilineTextEditor *field = editor().forms().front().field->editor();
        field->moveCursor(QTextCursor::End);
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &release);
        }
    }

    // How often each part of each view has been drawn.
    std::map<std::string, std::int64_t> draws() const {
        // A snapshot of running totals, keyed by names such as "row0.progress". One snapshot says
        // little by itself; the difference between two shows what was redrawn in between.
        std::map<std::string, std::int64_t> counts;
        using M = MainView::Part;
        // The first pair is spelled out to give the list its element type; the braces after it are
        // then read as the same type.
        for (auto [name, part] : {std::pair{"main.document", M::document},
                                  {"main.banners", M::banners},
                                  {"main.toolbar", M::toolbar},
                                  {"main.statusBar", M::statusBar},
                                  {"main.chrome", M::chrome}})
            counts[name] = main().draws(part);
        for (auto [name, part] : {std::pair{"sidebar.list", SidebarView::Part::list},
                                  {"sidebar.selection", SidebarView::Part::selection}})
            counts[name] = main().sidebar()->draws(part);
        using R = SidebarRow::Part;
        // Rows are numbered by their place at the time of the call, so two snapshots match up only
        // if no document was opened or closed between them.
        for (std::size_t i = 0; i < main().sidebar()->rows().size(); ++i)
            for (auto [name, part] : {std::pair{".kind", R::kind},
                                      {".dirty", R::dirty},
                                      {".detail", R::detail},
                                      {".progress", R::progress},
                                      {".spoken", R::spoken}})
                counts["row" + std::to_string(i) + name] = row(i).draws(part);
        using S = StatusBarView::Part;
        for (auto [name, part] : {std::pair{"status.document", S::document},
                                  {"status.statusLine", S::statusLine},
                                  {"status.counts", S::counts},
                                  {"status.path", S::path},
                                  {"status.compile", S::compile}})
            counts[name] = main().statusBar()->draws(part);
        using C = QuillmarchCommands::Part;
        for (auto [name, part] :
             {std::pair{"menu.items", C::items}, {"menu.undo", C::undo}, {"menu.recent", C::recent}})
            counts[name] = commands->draws(part);
        using E = EntryEditorView::Part;
        for (auto [name, part] : {std::pair{"editor.entry", E::entry},
                                  {"editor.forms", E::forms},
                                  {"editor.status", E::status},
                                  {"editor.comment", E::comment}})
            counts[name] = editor().draws(part);
        return counts;
    }
    // The parts drawn since `before`, with how often.
    std::map<std::string, std::int64_t> drawnSince(const std::map<std::string, std::int64_t> &before) const {
        std::map<std::string, std::int64_t> drawn;
        // Parts with an unchanged count are left out, so comparing the result with an expected map
        // also catches a redraw nobody expected. A count going from 4 to 6 is reported as 2. A
        // part the earlier snapshot lacks makes at throw.
        for (const auto &[name, count] : draws())
            if (count != before.at(name))
                drawn[name] = count - before.at(name);
        return drawn;
    }
};

TEST_F(ViewUpdatesTest, AKeystrokeRedrawsOnlyWhatItChanged) {
    // The first letter makes the document edited and gives Undo something to do.
    type(QStringLiteral("x"));
    // Waits past the delayed list refresh as well, so that it is not counted in the first case.
    settleAfterEdit();
    ASSERT_TRUE(document->isDirty());

    struct Case {
        const char *keystroke;
        std::function<void()> before;
        std::map<std::string, std::int64_t> drawn;
    };
    // The cases run in order on one document. The first goes on typing in Two, which is already
    // translated and edited; the second moves to One, whose first letter turns it from
    // untranslated into translated.
    const Case cases[] = {
        // The entry's field and status show the text; nothing else shows it.
        {"in a translated entry, the counts unchanged", [] {}, {{"editor.forms", 1}, {"editor.status", 1}}},
        // The entry becomes translated: the counts, the progress ring and what the row says follow. Undo
        // had nothing left to undo: the other entry's typing went with its field.
        {"the first in an untranslated entry",
         [&] { select("One"); },
         {{"editor.forms", 1},
          {"editor.status", 1},
          {"menu.undo", 1},
          {"status.counts", 1},
          {"row0.progress", 1},
          {"row0.spoken", 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keystroke);
        // Runs before the snapshot, and selecting an entry settles by itself, so the redraws it
        // causes are not charged to the keystroke.
        c.before();
        const auto before = draws();
        type(QStringLiteral("y"));
        settleAfterEdit();
        // The maps must be equal: a missing redraw, an extra one and a part drawn twice all fail.
        EXPECT_EQ(drawnSince(before), c.drawn);
    }
    // The letter also reached the catalog: One began empty and was typed into only in the second
    // case.
    EXPECT_EQ(entry("One").translation(), "y");
}

// Runs one long session in steps. Each step makes a change through the document, the workspace or
// a menu command, and then reads the widgets that show it.
TEST_F(ViewUpdatesTest, EveryViewShowsEachChangeOfWhatItShows) {
    auto modified = [&] { return window->isWindowModified(); };
    auto count = [&](CountLabel *label) { return label->text().toStdString(); };
    StatusBarView &status = *main().statusBar();
    struct Case {
        const char *change;
        std::function<void()> act;
        std::function<void()> check;
    };
    // The order matters: each step starts from what the ones before it left behind. The save, for
    // example, clears the marks of all the edits above it, and the fuzzy flag set early on is
    // counted again near the end.
    const Case cases[] = {
        {"a translation typed into an untranslated entry",
         [&] {
             select("One");
             type(QStringLiteral("Один"));
         },
         [&] {
             EXPECT_TRUE(row(0).showsDirtyMark());
             // All three entries now have a translation, hence 100 percent, 3 translated and 0
             // untranslated.
             EXPECT_EQ(row(0).ring()->value().percent, 100);
             EXPECT_TRUE(modified());
             EXPECT_EQ(count(status.translatedCount()), "3");
             EXPECT_EQ(count(status.untranslatedCount()), "0");
             EXPECT_TRUE(editor().allGoodLine()->isVisibleTo(&editor()));
             EXPECT_TRUE(commands->action("revert")->isEnabled());
             EXPECT_TRUE(commands->action("undo")->isEnabled());
         }},
        {"the translation cleared from the menu", [&] { commands->action("clearTranslation")->trigger(); },
         [&] {
             EXPECT_EQ(count(status.translatedCount()), "2");
             EXPECT_EQ(count(status.untranslatedCount()), "1");
             EXPECT_EQ(editor().forms().front().field->editor()->toPlainText(), QString());
             EXPECT_FALSE(editor().allGoodLine()->isVisibleTo(&editor()));
             // Two of three entries remain translated. Only a value below 100 is asked for, so the
             // check does not depend on how that share is rounded.
             EXPECT_LT(row(0).ring()->value().percent, 100);
         }},
        {"another entry selected", [&] { select("Three"); },
         [&] {
             EXPECT_EQ(editor().sourceLabel()->text(), QStringLiteral("Three"));
             EXPECT_EQ(editor().forms().front().field->editor()->toPlainText(), QStringLiteral("Три"));
             EXPECT_TRUE(commands->action("copySource")->isEnabled());
         }},
        {"the fuzzy flag toggled from the menu", [&] { commands->action("toggleFuzzy")->trigger(); },
         [&] {
             // The flag lands on Three, selected in the step before, and makes the count 1 because
             // the sample has no fuzzy entries. It is not toggled back in later steps.
             EXPECT_TRUE(editor().fuzzyChip()->isVisibleTo(&editor()));
             EXPECT_EQ(count(status.fuzzyCount()), "1");
             EXPECT_TRUE(modified());
         }},
        {"the header selected",
         [&] {
             document->selectHeader();
             settle();
         },
         [&] {
             EXPECT_EQ(editor().page(), EntryEditorView::Page::header);
             // The header is not an entry with a source text to copy, so the command has to be off
             // while it is selected.
             EXPECT_FALSE(commands->action("copySource")->isEnabled());
         }},
        {"the catalog's language changed in its header", [&] { document->setHeaderValue("pl", "Language"); },
         [&] {
             // The file starts out as "uk". In the call above, the new value comes first and the
             // header's name second.
             EXPECT_TRUE(row(0).secondLine().startsWith(QStringLiteral("pl")));
             EXPECT_TRUE(row(0).showsDirtyMark());
         }},
        {"compiled", [&] { workspace->compile(*document); },
         [&] { EXPECT_EQ(status.compileSymbol(), "checkmark.seal.fill"); }},
        {"an edit after compiling",
         [&] {
             // The header is still selected from an earlier step, and typing needs an entry's
             // field, so an entry is selected first.
             select("Two");
             type(QStringLiteral("!"));
         },
         [&] { EXPECT_EQ(status.compileSymbol(), "exclamationmark.circle.fill"); }},
        {"saved", [&] { controller->save(*document); },
         [&] {
             EXPECT_FALSE(row(0).showsDirtyMark());
             EXPECT_FALSE(modified());
         }},
        {"a filter that lists no entry", [&] { document->setFilter(EntryFilter::obsolete); },
         [&] {
             // The sample has no obsolete entries, so the list is empty: there is no next entry to
             // go to, and the editor shows its placeholder instead of an entry.
             EXPECT_FALSE(main().action(MainView::Item::next)->isEnabled());
             EXPECT_EQ(editor().page(), EntryEditorView::Page::placeholder);
             EXPECT_FALSE(commands->action("copySource")->isEnabled());
         }},
        {"a status line", [&] { workspace->showStatus("Готово"); },
         [&] { EXPECT_EQ(status.statusLabel()->text(), QStringLiteral("Готово")); }},
        {"a second document opened", [&] { open("b.po"); },
         [&] {
             // Checked with ASSERT because the lines below ask for the second row, which would
             // throw if it were missing.
             ASSERT_EQ(main().sidebar()->rows().size(), 2u);
             EXPECT_TRUE(row(1).isSelected());
             EXPECT_FALSE(row(0).isSelected());
             EXPECT_EQ(main().sidebar()->countLabel()->text(), QStringLiteral("2"));
             EXPECT_TRUE(status.shownPath().endsWith(QStringLiteral("b.po")));
             EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("b.po")));
             EXPECT_TRUE(commands->action("nextFile")->isEnabled());
             // Compares addresses: the editor has to hold the very document that is current, not
             // one with equal content, which a.po and b.po began with.
             EXPECT_EQ(editor().document(), workspace->currentDocument().get());
             // The first one's edits no longer mark the window: it was saved.
             EXPECT_FALSE(modified());
         }},
        {"an edit in the document not shown", [&] { document->setTranslation(entry("Three").id, 0, "Три!"); },
         [&] {
             EXPECT_TRUE(row(0).showsDirtyMark());
             EXPECT_FALSE(row(1).showsDirtyMark());
             // The window counts as modified although the edited document is not the one it shows,
             // while the row marks tell which of the two it is.
             EXPECT_TRUE(modified());
         }},
        {"the first document selected again", [&] { workspace->setSelectedDocumentID(document->id()); },
         [&] {
             EXPECT_TRUE(row(0).isSelected());
             EXPECT_TRUE(status.shownPath().endsWith(QStringLiteral("a.po")));
             EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("a.po")));
             EXPECT_EQ(editor().document(), document.get());
             // This is the flag set on Three earlier, which the later edit of its translation did
             // not clear. The sample text in b.po has no fuzzy entry, so the 1 also shows that the
             // counts are those of a.po again.
             EXPECT_EQ(count(status.fuzzyCount()), "1");
         }},
        {"the first document closed",
         [&] {
             // The local copy keeps the first document alive during the close, while the member
             // moves on to b.po, the last in the list, so that the fixture no longer holds the
             // closed one.
             const auto closing = document;
             document = workspace->documents().back();
             // Queued before the close, since the question about the unsaved edit in a.po comes up
             // during that call.
             platform.dialogs.answers.push_back(2); // don't save
             controller->close(*closing);
         },
         [&] {
             ASSERT_EQ(main().sidebar()->rows().size(), 1u);
             EXPECT_TRUE(status.shownPath().endsWith(QStringLiteral("b.po")));
             // The only unsaved edit was in a.po and went with it. With one document left there is
             // no next file either.
             EXPECT_FALSE(modified());
             EXPECT_FALSE(commands->action("nextFile")->isEnabled());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        c.act();
        // Every step gets the full wait, past the delayed list refresh, so a step's action need
        // not settle at its end. The checks only read what has arrived by then and ask no view to
        // refresh.
        settleAfterEdit();
        c.check();
    }
}

} // namespace
