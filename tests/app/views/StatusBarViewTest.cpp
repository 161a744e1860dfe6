#include "app/views/StatusBarView.h"

#include "app/state/CompileState.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"
#include "tests/support/app/DocumentEnv.h"
#include "tests/support/app/Palettes.h"
#include "tests/support/app/QtPrinting.h"
#include "tests/support/app/Screenshot.h"
#include "tests/support/app/WorkspaceEnv.h"
#include "tests/support/app/WriteFault.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

using namespace VelaUI;
using TestSupport::WorkspaceEnv;

namespace {

// Builds a catalog with the given number of entries of each kind after a Ukrainian header. The
// counter n runs on across the kinds, which keeps the msgids distinct: entries(2, 1, 1, 0) gives
// "Entry 0", "Entry 1", "Fuzzy 2" and "Empty 3".
std::string entries(int translated, int fuzzy, int untranslated, int errors) {
    std::string text;
    int n = 0;
    auto add = [&](const std::string &flags, const std::string &msgid, const std::string &msgstr) {
        text += flags + "msgid \"" + msgid + std::to_string(n) + "\"\nmsgstr \"" + msgstr + "\"\n\n";
        ++n;
    };
    for (int i = 0; i < translated; ++i)
        add("", "Entry ", "Запис");
    for (int i = 0; i < fuzzy; ++i)
        add("#, fuzzy\n", "Fuzzy ", "Нечіткий");
    for (int i = 0; i < untranslated; ++i)
        add("", "Empty ", "");
    // The c-format flag promises that %d is in the translation too, but it is left out, which
    // makes the error. The entry has a text and is not fuzzy, so it is also counted as translated.
    for (int i = 0; i < errors; ++i)
        add("#, c-format\n", "%d apples ", "яблука");
    return TestSupport::ukrainianHeaderPO() + text;
}

// Runs the scheduler's queue first, because that work may post Qt events, which the second call
// then delivers. The manual clock does not move, so nothing that waits for a time falls due here.
void settle(WorkspaceEnv &env) {
    env.scheduler.runPosted();
    QCoreApplication::sendPostedEvents();
}

const std::string locale() {
    return VelaCore::Localization::interfaceLanguage();
}

TEST(StatusBarViewTest, CountsProgressAndPathFollowTheCurrentDocument) {
    // The percentage is the translated share of the entries: uk.po has 2 of 4, so 50, and
    // errors.po has 1 plain and 1 faulty entry, both translated, so 100. A catalog with no entries
    // shows 100, and a template shows no progress at all, so its 0 is not compared.
    struct Case {
        std::string name;
        int translated, fuzzy, untranslated, errors;
        bool progressShown;
        int percent;
    } cases[] = {
        {"uk.po", 2, 1, 1, 0, true, 50},
        {"errors.po", 1, 0, 0, 1, true, 100}, // an entry with an error counts as translated
        {"empty.po", 0, 0, 0, 0, true, 100},
        {"messages.pot", 0, 0, 3, 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceEnv env;
        // The bar is made before the document is opened, so it has to follow the change of the
        // current document and not just read it once.
        StatusBarView bar(*env.workspace);
        // Without a document only the status line can show.
        EXPECT_TRUE(bar.translatedCount()->isHidden() || !bar.translatedCount()->isVisibleTo(&bar));
        env.open({env.file(c.name, entries(c.translated, c.fuzzy, c.untranslated, c.errors))});
        settle(env);
        const auto &stats = env.document(c.name).stats();
        ASSERT_EQ(stats.errors, c.errors);
        // Compared with the document's own count and not with the case: errors.po has 1 in the
        // case but 2 in the statistics, as the faulty entry is added.
        EXPECT_EQ(bar.translatedCount()->text(),
                  qs(VelaCore::tr("%lld", static_cast<long long>(stats.translated))));
        EXPECT_EQ(bar.fuzzyCount()->text(), qs(VelaCore::tr("%lld", static_cast<long long>(c.fuzzy))));
        EXPECT_EQ(bar.untranslatedCount()->text(),
                  qs(VelaCore::tr("%lld", static_cast<long long>(c.untranslated))));
        EXPECT_EQ(bar.errorCount()->isVisibleTo(&bar), c.errors >= 1);
        if (c.errors >= 1) {
            // The number is fixed at 1 because the one case with errors has a single one.
            EXPECT_EQ(bar.errorCount()->toolTip(), qs(VelaCore::tr("Помилки: %lld", 1LL)));
            EXPECT_EQ(bar.errorCount()->colour(), Color::problem(bar.palette()));
        }
        EXPECT_EQ(bar.translatedCount()->toolTip(),
                  qs(VelaCore::tr("Перекладено: %lld", static_cast<long long>(stats.translated))));
        EXPECT_EQ(bar.progressBar()->isVisibleTo(&bar), c.progressShown);
        EXPECT_EQ(bar.percentLabel()->isVisibleTo(&bar), c.progressShown);
        if (c.progressShown) {
            EXPECT_EQ(bar.percentLabel()->text(),
                      qs(VelaCore::tr("%lld%%", static_cast<long long>(c.percent))));
            // The progress bar counts in tenths of a percent, so 50 percent is the value 500.
            EXPECT_EQ(bar.progressBar()->value(), c.percent * 10);
        }
        EXPECT_EQ(bar.shownPath(), qs((env.dir.path() / c.name).string()));
    }
}

TEST(StatusBarViewTest, CompileStateShowsItsSymbolLabelAndDetails) {
    WorkspaceEnv env;
    StatusBarView bar(*env.workspace);
    env.open({env.file("uk.po", entries(1, 0, 1, 0)), env.file("t.pot", entries(0, 0, 1, 0))});
    PODocument &po = env.document("uk.po");
    PODocument &pot = env.document("t.pot");
    // Lets the change reach the bar, then compares it with the symbol and colour given and with
    // the label and details of the document's own compile state. Pass the document that is
    // selected, or the texts will not match.
    auto expectShown = [&](const std::string &symbol, QColor colour, const PODocument &document) {
        settle(env);
        EXPECT_EQ(bar.compileSymbol(), symbol);
        EXPECT_EQ(bar.compileColour(), colour);
        EXPECT_EQ(bar.compileLabel(), qs(document.compileState().shortLabel(locale())));
        EXPECT_EQ(bar.popoverDetails()->text(), qs(document.compileState().details(locale())));
    };
    const QPalette palette = bar.palette();

    env.workspace->setSelectedDocumentID(pot.id());
    expectShown("minus.circle", Color::secondary(palette), pot);
    // isVisibleTo asks whether the button would show if the popover did, so the check works while
    // the popover is still closed.
    EXPECT_FALSE(bar.compileNowButton()->isVisibleTo(bar.popover())) << "a template has no MO target";

    env.workspace->setSelectedDocumentID(po.id());
    expectShown("seal", Color::secondary(palette), po);
    EXPECT_TRUE(bar.compileNowButton()->isVisibleTo(bar.popover()));

    // The popover opens from the button and stays open while the state changes under it.
    bar.resize(900, StatusBarView::height);
    bar.show();
    bar.compileButton()->click();
    EXPECT_TRUE(bar.ui().isPresented());
    EXPECT_TRUE(bar.popover()->isVisible());
    bar.compileNowButton()->click();
    // The click only starts the compilation; its result is in once the posted work has run, and
    // the next line reads the state straight from the document.
    env.scheduler.runPosted();
    ASSERT_EQ(po.compileState().kind(), CompileState::Kind::success);
    expectShown("checkmark.seal.fill", Color::translated(palette), po);
    EXPECT_TRUE(bar.popover()->isVisible());

    // An edit after a successful compilation makes the MO file older than the catalog's text, so
    // the state turns stale without another compile.
    po.setTranslation(po.rows()[0]->id, 0, "Інше");
    ASSERT_EQ(po.compileState().kind(), CompileState::Kind::stale);
    expectShown("exclamationmark.circle.fill", Color::fuzzy(palette), po);

    // A folder for MO files that cannot be made: the compilation fails.
    env.file("blocker", "not a folder");
    // "blocker" is an ordinary file, so no folder can be created beneath it.
    env.preferences->setExtraMODirectory(qs((env.dir.path() / "blocker" / "mo").string()));
    po.compile();
    env.scheduler.runPosted();
    ASSERT_EQ(po.compileState().kind(), CompileState::Kind::failure);
    expectShown("xmark.octagon.fill", Color::problem(palette), po);
    EXPECT_EQ(bar.compileLabel(), QStringLiteral("Помилка компіляції"));

    // The compile button closes what it opened.
    bar.compileButton()->click();
    EXPECT_FALSE(bar.ui().isPresented());
    EXPECT_FALSE(bar.popover()->isVisible());
}

// A save that could not write the catalog compiled nothing: the bar names the save's failure, the details say
// what was not written.
TEST(StatusBarViewTest, AFailedSaveIsToldAsTheSaveNotAsACompilation) {
    // One way to make saving fail. What apply returns is held while the save runs, so a fault that
    // needs undoing ends when that handle is destroyed.
    struct Fault {
        const char *name;
        std::function<std::unique_ptr<TestSupport::WriteFault>(const std::filesystem::path &po)> apply;
    };
    const Fault faults[] = {
        {"a full disk",
         [](const std::filesystem::path &po) {
             return std::make_unique<TestSupport::WriteFault>(TestSupport::WriteFault::Kind::fullDisk,
                                                              po.parent_path());
         }},
        {"the file replaced by a folder",
         [](const std::filesystem::path &po) {
             // A folder now stands where the catalog was, so the file cannot be written under that
             // name. The change lasts on disk by itself, so there is no handle to return.
             std::filesystem::remove(po);
             std::filesystem::create_directory(po);
             return nullptr;
         }},
    };
    for (const Fault &fault : faults) {
        SCOPED_TRACE(fault.name);
        WorkspaceEnv env;
        // Leaves the explicit save below as the one that meets the fault, rather than an automatic
        // one after the edit.
        env.preferences->setAutoSave(false);
        StatusBarView bar(*env.workspace);
        const auto path = env.file("uk.po", entries(1, 0, 1, 0));
        env.open({path});
        PODocument &po = env.document("uk.po");
        // Gives the save something to write.
        po.setTranslation(po.rows()[0]->id, 0, "Нове");
        {
            // Must live until save has returned. The inner block then ends the fault before the
            // bar is read.
            const auto applied = fault.apply(path);
            EXPECT_FALSE(po.save());
        }
        settle(env);
        // Stops the test here if there is no error, since the text is dereferenced below.
        ASSERT_TRUE(po.lastError().has_value());
        EXPECT_EQ(bar.compileLabel(), QStringLiteral("Помилка збереження"));
        EXPECT_EQ(bar.compileSymbol(), "xmark.octagon.fill");
        EXPECT_EQ(bar.compileColour(), Color::problem(bar.palette()));
        EXPECT_EQ(bar.popoverDetails()->text(),
                  QStringLiteral("Не вдалося записати PO: ") + qs(*po.lastError()));
    }
}

TEST(StatusBarViewTest, StatusTextGoesAfterItsTimeAndTheFileMenuActsOnTheCurrentDocument) {
    WorkspaceEnv env;
    StatusBarView bar(*env.workspace);
    settle(env);
    EXPECT_TRUE(bar.statusLabel()->isHidden());
    const std::string longText(300, 'x');
    env.workspace->showStatus(longText);
    settle(env);
    EXPECT_FALSE(bar.statusLabel()->isHidden());
    EXPECT_EQ(bar.statusLabel()->text(), qs(longText)) << "never shortened";
    // The text must still show 4400 ms after it was set and be gone at 4600 ms, so its time ends
    // between the two. The manual clock makes this exact without any waiting.
    env.scheduler.advance(4400);
    settle(env);
    EXPECT_FALSE(bar.statusLabel()->isHidden());
    env.scheduler.advance(200);
    settle(env);
    EXPECT_TRUE(bar.statusLabel()->isHidden());

    // The folder has an ampersand, which Qt can take for a mnemonic marker, and the file name has
    // a tag, which it can take for rich text. The path must come through both unchanged.
    env.open({env.file("a&b/<i>uk.po", entries(1, 0, 0, 0))});
    settle(env);
    const auto path = env.document("<i>uk.po").url();
    bar.fileButton()->click();
    EXPECT_EQ(env.platform.fileRevealer.revealed, (std::vector<std::filesystem::path>{path}));
    EXPECT_EQ(bar.fileButton()->accessibleName(), qs(VelaCore::tr("Шлях до файлу: %@", path.string())));
    // The caller owns the menu, so it is kept in a unique_ptr.
    std::unique_ptr<QMenu> menu(bar.createFileMenu());
    ASSERT_EQ(menu->actions().size(), 2);
    menu->actions()[0]->trigger();
    menu->actions()[1]->trigger();
    // The button click gave the first reveal. The two actions together add one more and put the
    // path on the clipboard.
    EXPECT_EQ(env.platform.fileRevealer.revealed.size(), 2u);
    EXPECT_EQ(env.platform.clipboard.text, path.string());
}

TEST(BannersTest, ReloadAsksOnlyForUnsavedChangesAndNeedsTheFileSaveAsOnlyTheCurrentDocument) {
    WorkspaceEnv env;
    env.open({env.file("a.po", entries(1, 0, 1, 0)), env.file("b.po", entries(1, 0, 1, 0))});
    PODocument &a = env.document("a.po");
    // Save As works on the current document, so a.po is selected before the banners are made. The
    // banner for b.po, which is not current, then has the button disabled.
    env.workspace->setSelectedDocumentID(a.id());
    ExternalChangeBanner banner(a, *env.controller);
    EXPECT_EQ(banner.messageLabel()->text(), qs(VelaCore::tr("Файл змінено ззовні.")));
    EXPECT_TRUE(banner.saveAsButton()->isEnabled());
    banner.saveAsButton()->click();
    EXPECT_EQ(env.platform.filePanels.saveRequests.size(), 1u);
    ExternalChangeBanner other(env.document("b.po"), *env.controller);
    EXPECT_FALSE(other.saveAsButton()->isEnabled());

    // Clean: reloads without a question.
    TestSupport::writeFile(a.url(), entries(3, 0, 0, 0));
    banner.reloadButton()->click();
    EXPECT_TRUE(env.platform.dialogs.asked.empty());
    // The count comes from the file just written, which has 3 translated entries where the old one
    // had 1.
    EXPECT_EQ(a.stats().translated, 3);

    // Dirty: Escape (the cancel button) keeps the edits; the first button reloads.
    a.setTranslation(a.rows()[0]->id, 0, "Моє");
    TestSupport::writeFile(a.url(), entries(1, 0, 1, 0));
    // Answers are button indexes: 1 is the cancel button and 0 the one that discards the edits, as
    // the request checked below states.
    env.platform.dialogs.answers = {1};
    banner.reloadButton()->click();
    ASSERT_EQ(env.platform.dialogs.asked.size(), 1u);
    // A reference into the list of requests. It is read before the second click, which may add to
    // that list.
    const AlertRequest &asked = env.platform.dialogs.asked[0];
    EXPECT_EQ(asked.title, VelaCore::tr("Перезавантажити файл із диска?"));
    EXPECT_EQ(asked.cancelButton, std::optional<std::size_t>(1));
    EXPECT_EQ(asked.destructiveButton, std::optional<std::size_t>(0));
    EXPECT_TRUE(a.isDirty());
    // Entry 0 of the catalog is the header, so the first row, which was edited above, is entry 1.
    EXPECT_EQ(a.catalog().entries[1].translations[0], "Моє");
    env.platform.dialogs.answers = {0};
    banner.reloadButton()->click();
    EXPECT_FALSE(a.isDirty());
    // The file on disk has 1 translated and 1 empty entry, so the count falls from 3 to 1 and the
    // edit is gone.
    EXPECT_EQ(a.stats().translated, 1);

    // A missing file can't be reloaded.
    std::filesystem::remove(a.url());
    // The banner is told to look again, as deleting the file is not announced to it here.
    banner.refresh();
    EXPECT_FALSE(banner.reloadButton()->isEnabled());
    EXPECT_TRUE(banner.keepButton()->isEnabled());

    int dismissed = 0;
    ErrorBanner error(QStringLiteral("<b>Disk full</b>"), [&] { ++dismissed; });
    // As plain text, the tag in an error message is shown as it is written and not turned into
    // bold type.
    EXPECT_EQ(error.messageLabel()->textFormat(), Qt::PlainText);
    error.closeButton()->click();
    EXPECT_EQ(dismissed, 1);
}

// `top` laid over `bottom` as the screen shows it.
QColor over(const QColor &top, const QColor &bottom) {
    // Mixes each channel by the alpha of the upper colour: black at 0.25 over white gives 0.75 in
    // each. The lower colour is taken as opaque, and so is the result.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// Allows 3 steps of 255 in each channel for rounding when colours are blended and painted: 200
// matches 203 but not 204. Alpha is not compared.
bool near(const QColor &seen, const QColor &expected) {
    return std::abs(seen.red() - expected.red()) <= 3 && std::abs(seen.green() - expected.green()) <= 3 &&
           std::abs(seen.blue() - expected.blue()) <= 3;
}

TEST(StatusBarViewTest, AHairlineInTheSeparatorColourRunsAlongTheTopEdge) {
    for (auto [name, palette] :
         {std::pair{"light", TestSupport::lightPalette()}, std::pair{"dark", TestSupport::darkPalette()}}) {
        SCOPED_TRACE(name);
        // Set before the bar is built, so that the bar takes its colours from this palette from
        // the start.
        TestSupport::ApplicationPalette applied(palette);
        WorkspaceEnv env;
        env.open({env.file("project/po/uk.po", entries(5, 2, 2, 1))});
        env.workspace->showStatus("Збережено");
        // The order matters: the first pass needs the open document, and the second closes it for
        // good.
        for (bool withDocument : {true, false}) {
            SCOPED_TRACE(withDocument ? "a document" : "no document");
            if (!withDocument)
                env.controller->close(env.document("uk.po"));
            StatusBarView bar(*env.workspace);
            bar.resize(1000, StatusBarView::height);
            bar.show();
            settle(env);
            // The pixels are read after the window is really on screen. If it does not get there
            // in time, the test stops here.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
            const QImage shot = bar.grab().toImage();
            // The image is in device pixels while positions in the bar are logical, so they are
            // multiplied by the ratio: at 2, the point (8, 0) is read at (16, 0).
            const qreal ratio = shot.devicePixelRatio();
            const QColor background = palette.color(QPalette::Window);
            // The separator colour may be partly transparent, so what the screen shows is that
            // colour mixed with the window's.
            const QColor line = over(Color::separator(palette), background);
            // Across the whole width, over the items as well as between them.
            for (int x = 1; x < bar.width() - 1; x += 7)
                ASSERT_TRUE(near(shot.pixelColor(QPoint(x, 0) * ratio), line))
                    << "x " << x << ": " << shot.pixelColor(QPoint(x, 0) * ratio).name().toStdString()
                    << " instead of " << line.name().toStdString();
            // Two rows down, in the middle of the bar, the plain window colour must be back. This
            // also needs that spot to be free of items, which holds at the width of 1000 set
            // above.
            EXPECT_TRUE(near(shot.pixelColor(QPoint(bar.width() / 2, 2) * ratio), background))
                << "the line is one pixel high";
        }
    }
}

TEST(StatusBarViewTest, Screenshot) {
    TestSupport::ApplicationPalette light(TestSupport::lightPalette());
    WorkspaceEnv env;
    env.open({env.file("project/po/uk.po", entries(5, 2, 2, 1))});
    env.workspace->showStatus("Збережено");
    StatusBarView bar(*env.workspace);
    bar.resize(1000, StatusBarView::height);
    bar.show();
    settle(env);
    // Only checks that a picture was written. What it looks like is not compared with anything.
    EXPECT_TRUE(std::filesystem::exists(TestSupport::saveScreenshot(bar, "status-bar")));
    ExternalChangeBanner banner(env.document("uk.po"), *env.controller);
    banner.resize(760, 40);
    banner.show();
    EXPECT_TRUE(std::filesystem::exists(TestSupport::saveScreenshot(banner, "external-change-banner")));
}

} // namespace
