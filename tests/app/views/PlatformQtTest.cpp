/*
 * Drives the Qt versions of message boxes, file panels, clipboard and window helpers through real
 * widgets, as a user would. Calls that show a modal box or panel return only once it closes, so
 * each test first arms a whenModal callback, then makes the call. The callback inspects the
 * widget, acts on it and leaves its findings in locals, which the test checks afterwards together
 * with the returned answer. Boxes that open from within a panel are handled by callbacks armed
 * inside the outer one. The last test runs the workspace's close commands over fakes, with real
 * windows and the real window helpers.
 */
#include "app/views/PlatformQt.h"

#include "app/facts/SettingsStore.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceController.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/platform/Notifications.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/FakePlatform.h"
#include "tests/support/app/ManualScheduler.h"
#include "tests/support/app/QtPrinting.h"
#include "tests/support/app/Screenshot.h"
#include "tests/support/app/WhenModal.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

using namespace VelaUI;
namespace fs = std::filesystem;
using TestSupport::whenModal;

namespace {

// Chooses a file or folder as a user does, by its path in the panel's name field. (selectFile would leave
// that field alone while it has the focus, and whether the panel has been activated by then is timing.)
void choose(QFileDialog &dialog, const fs::path &path) {
    // The lookup goes by the object name inside Qt's own widget dialog, so a native panel would
    // fail the assertion. A failed ASSERT returns from this helper alone; the calling callback
    // carries on.
    auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(path.string()));
}

// The match is on the exact text, mnemonic ampersands included, so a title holding "&" has to be
// given as "&&". Without a match the result is null.
QPushButton *buttonTitled(QMessageBox &box, const QString &title) {
    for (QAbstractButton *button : box.buttons())
        if (button->text() == title)
            return qobject_cast<QPushButton *>(button);
    return nullptr;
}

// Positions in the button list are what ask() answers with: 0 saves, 1 cancels, 2 drops the
// changes. Tests that change a button or its role alter the returned request.
AlertRequest unsavedChanges(const std::string &title, const std::string &message) {
    AlertRequest request;
    request.title = title;
    request.message = message;
    request.buttons = {"Зберегти", "Скасувати", "Не зберігати"};
    request.defaultButton = 0;
    request.cancelButton = 1;
    request.destructiveButton = 2;
    return request;
}

TEST(PlatformQtTest, AMessageBoxAnswersWithThePositionOfTheButtonChosen) {
    struct Case {
        const char *name;
        std::optional<std::size_t> cancelButton;
        std::function<void(QMessageBox &)> act;
        std::size_t answer;
    };
    // The answers are positions in the helper's button list. With cancelButton unset, Escape is
    // expected to give 2, the last of three buttons, and not 1, although the button titled as
    // cancel is still there.
    const std::vector<Case> cases{
        {"Return chooses the default", 1u, [](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Return); },
         0},
        {"Escape chooses the cancel button", 1u,
         [](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Escape); }, 1},
        {"Escape without one chooses the last", std::nullopt,
         [](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Escape); }, 2},
        {"closing the box is Escape", 1u, [](QMessageBox &box) { box.close(); }, 1},
        {"a click", 1u, [](QMessageBox &box) { buttonTitled(box, QStringLiteral("Не зберігати"))->click(); },
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AlertRequest request =
            unsavedChanges("Зберегти зміни у «a.po»?", "Якщо не зберегти, зміни буде втрачено.");
        // Replaces the helper's 1, so that the one case with nullopt runs without a cancel button.
        request.cancelButton = c.cancelButton;
        // Starts false, so a callback that never ran fails the check below just as wrong roles do.
        bool roles = false;
        // Has to be armed before ask(), which doesn't return until the box is closed.
        whenModal<QMessageBox>([&](QMessageBox &box) {
            QPushButton *save = buttonTitled(box, QStringLiteral("Зберегти"));
            QPushButton *cancel = buttonTitled(box, QStringLiteral("Скасувати"));
            QPushButton *drop = buttonTitled(box, QStringLiteral("Не зберігати"));
            // The null checks come first to guard the rest. With a cancel button, Escape belongs
            // to it and the third button has the destructive role. Without one, the third button
            // takes over Escape and needs RejectRole instead, yet it keeps its "destructive"
            // property, so that mark can't be derived from the role.
            roles = save && cancel && drop && box.defaultButton() == save &&
                    box.escapeButton() == (c.cancelButton ? cancel : drop) &&
                    box.buttonRole(drop) ==
                        (c.cancelButton ? QMessageBox::DestructiveRole : QMessageBox::RejectRole) &&
                    drop->property("destructive").toBool() && !save->property("destructive").toBool();
            // Acts last, since it closes the box whose buttons were just examined.
            c.act(box);
        });
        QtDialogs dialogs;
        EXPECT_EQ(dialogs.ask(request), c.answer);
        EXPECT_TRUE(roles);
    }
}

TEST(PlatformQtTest, TextsFromFilesShowLiterallyInAlerts) {
    // Both texts hold tags and a bare ampersand, which a label left to detect its format would
    // render as rich text.
    const std::string title = "Зберегти зміни у «<b>Tom & Jerry</b>.po»?";
    const std::string message = "Помилка: <i>диск</i> & <a href=\"x\">повний</a>";
    AlertRequest request = unsavedChanges(title, message);
    request.buttons[0] = "Save & <b>go</b>";
    bool literal = false;
    whenModal<QMessageBox>([&](QMessageBox &box) {
        bool sawTitle = false, sawMessage = false;
        // Labels are found by their unaltered text and must also be set to PlainText. Escaping the
        // text instead would change it, the label would not be found, and the flag would stay
        // false.
        for (QLabel *label : box.findChildren<QLabel *>()) {
            if (label->text() == QString::fromStdString(title))
                sawTitle = label->textFormat() == Qt::PlainText;
            if (label->text() == QString::fromStdString(message))
                sawMessage = label->textFormat() == Qt::PlainText;
        }
        // In a button text a single "&" marks the shortcut letter and vanishes, so the "Save &
        // <b>go</b>" of the request must arrive with the ampersand doubled to show one.
        QPushButton *first = buttonTitled(box, QStringLiteral("Save && <b>go</b>"));
        literal = sawTitle && sawMessage && first;
        box.adjustSize();
        TestSupport::saveScreenshot(box, "alert-plain-texts");
        first->click();
    });
    QtDialogs dialogs;
    EXPECT_EQ(dialogs.ask(request), 0u);
    EXPECT_TRUE(literal);

    // inform: one button, the style's icon.
    bool informed = false;
    // The request's title is expected as the box's main text. Return presses the only button,
    // which ends inform().
    whenModal<QMessageBox>([&](QMessageBox &box) {
        informed = box.buttons().size() == 1 && box.icon() == QMessageBox::Critical &&
                   box.text() == QStringLiteral("Не вдалося зберегти «a.po»");
        QTest::keyClick(&box, Qt::Key_Return);
    });
    dialogs.inform("Не вдалося зберегти «a.po»", "Невідома помилка запису.", AlertStyle::critical);
    EXPECT_TRUE(informed);
}

TEST(PlatformQtTest, PanelFiltersNameEveryCatalogTypeInBothLetterCases) {
    const QStringList single = panelNameFilters({"pot"});
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(single.isEmpty());
    for (const QString &filter : single)
        EXPECT_TRUE(filter.endsWith(QStringLiteral("(*.pot *.POT)"))) << filter.toStdString();

    const QStringList all = panelNameFilters({"po", "pot", "mo"});
    // Three extensions need at least four filters: one that joins them all, and one for each type.
    ASSERT_GE(all.size(), 4);
    // The joint filter has to come first because a file dialog starts with its first filter, and
    // so shows files of all three types at once.
    EXPECT_EQ(all.front(), QStringLiteral("*.po, *.pot, *.mo (*.po *.PO *.pot *.POT *.mo *.MO)"));
    // filter() keeps the entries containing the glob. The joint entry can't satisfy this: it has
    // "(*.po *.PO *.pot", with no parenthesis closing after "*.PO", so each match proves a filter
    // of its own.
    for (const char *glob : {"(*.po *.PO)", "(*.pot *.POT)", "(*.mo *.MO)"})
        EXPECT_TRUE(all.filter(QString::fromLatin1(glob)).size() >= 1) << glob;
}

TEST(PlatformQtTest, FilePanelsReturnWhatTheUserChoseAndNothingOnCancel) {
    TestSupport::TempDir dir;
    TestSupport::writeFile(dir / "a.po", "");
    TestSupport::writeFile(dir / "b.pot", "");
    // One object serves the whole test, as later steps depend on the folder that earlier panels
    // were left in.
    QtFilePanels panels;

    OpenPanelRequest open;
    open.title = "Відкрити переклад";
    open.message = "Виберіть файли .po, .pot або .mo";
    open.allowedExtensions = {"po", "pot", "mo"};
    open.allowsMultipleSelection = true;
    bool shown = false;
    whenModal<QFileDialog>([&](QFileDialog &dialog) {
        // The object name "panelMessage" is a contract with the panel code; renaming the label
        // there makes this check fail.
        auto *message = dialog.findChild<QLabel *>(QStringLiteral("panelMessage"));
        shown = dialog.windowTitle() == QStringLiteral("Відкрити переклад") && message &&
                message->text() == QStringLiteral("Виберіть файли .po, .pot або .mo") &&
                dialog.fileMode() == QFileDialog::ExistingFiles;
        // Moves the panel into the temporary folder, which the save step further down expects to
        // find as the last one used.
        dialog.setDirectory(QString::fromStdString(dir.path().string()));
        choose(dialog, dir / "a.po");
        TestSupport::saveScreenshot(dialog, "open-panel");
        // accept() is protected in QFileDialog but public in QDialog. The cast gets access, and
        // the virtual call still runs the file dialog's own handling of the name.
        static_cast<QDialog &>(dialog).accept();
    });
    EXPECT_EQ(panels.chooseFilesToOpen(open), std::vector<fs::path>{dir / "a.po"});
    EXPECT_TRUE(shown);

    // Cancelling gives an empty list here and nullopt for the save panel below. It must not lose
    // the remembered folder either, as the next panel's suggestion shows.
    whenModal<QFileDialog>([](QFileDialog &dialog) { dialog.reject(); });
    EXPECT_TRUE(panels.chooseFilesToOpen(open).empty());

    // Save: the suggested name in the folder the last panel was in; a name without extension gets ".po".
    SavePanelRequest save;
    save.title = "Новий файл перекладу";
    save.suggestedFileName = "app.po";
    save.allowedExtensions = {"po"};
    QString suggested;
    whenModal<QFileDialog>([&](QFileDialog &dialog) {
        // value(0) yields an empty string when nothing is selected, so a missing suggestion fails
        // the comparison later instead of stopping inside the callback.
        suggested = dialog.selectedFiles().value(0);
        choose(dialog, dir / "fresh");
        static_cast<QDialog &>(dialog).accept();
    });
    EXPECT_EQ(panels.chooseSaveLocation(save), dir / "fresh.po");
    EXPECT_EQ(suggested.toStdString(), (dir / "app.po").string());

    whenModal<QFileDialog>([](QFileDialog &dialog) { dialog.reject(); });
    EXPECT_EQ(panels.chooseSaveLocation(save), std::nullopt);

    // Folders: the panel starts where it is asked to and answers the folder chosen.
    fs::create_directories(dir / "project/src");
    OpenPanelRequest folders;
    folders.chooseDirectories = true;
    folders.directory = dir / "project";
    QString startedIn;
    bool foldersOnly = false;
    whenModal<QFileDialog>([&](QFileDialog &dialog) {
        startedIn = dialog.directory().absolutePath();
        foldersOnly =
            dialog.fileMode() == QFileDialog::Directory && dialog.testOption(QFileDialog::ShowDirsOnly);
        choose(dialog, dir / "project/src");
        static_cast<QDialog &>(dialog).accept();
    });
    EXPECT_EQ(panels.chooseFilesToOpen(folders), std::vector<fs::path>{dir / "project/src"});
    EXPECT_EQ(startedIn.toStdString(), (dir / "project").string());
    EXPECT_TRUE(foldersOnly);

    // Save As of a document: in its folder, under its name, wherever the last panel was.
    fs::create_directories(dir / "po");
    SavePanelRequest saveAs;
    saveAs.suggestedFileName = "uk.po";
    saveAs.allowedExtensions = {"po"};
    saveAs.directory = dir / "po";
    // Accepts without typing, so the answer comes wholly from the request's folder and name. The
    // previous panel was opened in "project", which shows that an explicit directory wins over the
    // remembered one.
    whenModal<QFileDialog>([&](QFileDialog &dialog) {
        startedIn = dialog.directory().absolutePath();
        suggested = dialog.selectedFiles().value(0);
        static_cast<QDialog &>(dialog).accept();
    });
    EXPECT_EQ(panels.chooseSaveLocation(saveAs), dir / "po/uk.po");
    EXPECT_EQ(startedIn.toStdString(), (dir / "po").string());
    EXPECT_EQ(suggested.toStdString(), (dir / "po/uk.po").string());
}

TEST(PlatformQtTest, TheSavePanelRefusesALocationBeforeAskingToReplaceItAndStaysOpen) {
    TestSupport::TempDir dir;
    for (const char *name : {"open.po", "other.po"})
        std::ofstream(dir / name) << "msgid \"\"\nmsgstr \"\"\n";
    SavePanelRequest save;
    save.allowedExtensions = {"po"};
    save.directory = dir.path();
    std::vector<fs::path> asked;
    // Records each location it is asked about, in order. A returned value refuses the location
    // with its two texts; nullopt lets the panel go on.
    save.refusal = [&](const fs::path &chosen) -> std::optional<SaveRefusal> {
        asked.push_back(chosen);
        if (chosen == dir / "open.po")
            return SaveRefusal{"Файл уже відкрито", "Виберіть інший шлях."};
        return std::nullopt;
    };

    // The name without its extension is the open file too; the replace question comes only for the other.
    QStringList shown;
    bool stayedOpen = false;
    // The steps nest: accepting "open" brings up the refusal box, whose callback queues the second
    // attempt and closes the box. The second attempt then accepts "other.po" and answers the
    // replace question. Each inner watcher is armed before the accept() that opens its box,
    // because that call waits inside the box.
    whenModal<QFileDialog>([&](QFileDialog &dialog) {
        choose(dialog, dir / "open");
        whenModal<QMessageBox>([&](QMessageBox &refusal) {
            shown << refusal.text() << refusal.informativeText();
            // A zero timer runs once control is back in the event loop, after refusal.accept()
            // below has closed the box. Run directly, the check would still find the refusal box
            // as the active modal widget. Tying the timer to the dialog cancels it if the dialog
            // is gone.
            QTimer::singleShot(0, &dialog, [&] {
                stayedOpen = dialog.isVisible() && QApplication::activeModalWidget() == &dialog;
                // Typing in the name field unselects the file it picked before; here the field lacks the
                // focus.
                dialog.findChild<QListView *>(QStringLiteral("listView"))->clearSelection();
                choose(dialog, dir / "other.po");
                whenModal<QMessageBox>([&](QMessageBox &replace) {
                    shown << replace.text();
                    // Should the box lack a Yes button, rejecting it still closes it, so the test
                    // fails on its expectations instead of hanging.
                    if (QAbstractButton *yes = replace.button(QMessageBox::Yes))
                        yes->click();
                    else
                        replace.reject();
                });
                static_cast<QDialog &>(dialog).accept();
            });
            refusal.accept();
        });
        static_cast<QDialog &>(dialog).accept();
    });
    QtFilePanels panels;
    EXPECT_EQ(panels.chooseSaveLocation(save), dir / "other.po");
    // The first entry is "open.po" though only "open" was typed, so the extension is added before
    // the refusal is asked. Each attempt asks once.
    EXPECT_EQ(asked, (std::vector<fs::path>{dir / "open.po", dir / "other.po"}));
    EXPECT_TRUE(stayedOpen);
    // The order matters: both refusal texts come first, and the replace question, in Qt's own
    // untranslated wording, appears for "other.po" alone although both files exist.
    EXPECT_EQ(shown, QStringList({QStringLiteral("Файл уже відкрито"), QStringLiteral("Виберіть інший шлях."),
                                  QStringLiteral("other.po already exists.\nDo you want to replace it?")}));
}

// Panels show a name that is not UTF-8 with U+FFFD in place of its bytes. Choosing it answers that file, also
// in a folder so named; when another file of the folder shows the same, the panel cannot tell which one was
// meant: it says so and answers none (the save panel stays for another choice).
TEST(PlatformQtTest, APanelChoiceShownWithUFFFDIsTheOneFileShownSoOrNone) {
    // The byte E9 is "é" in Latin-1 but not valid UTF-8 before a dot. EF BF BD is the UTF-8 form
    // of U+FFFD, so the second name is how the first one looks in a panel and also a valid file
    // name itself.
    const std::string latin = "caf\xE9.po", replaced = "caf\xEF\xBF\xBD.po";
    // Files are created relative to a fresh folder for each case. An answer of nullopt means that
    // the choice is ambiguous and the panel must say so.
    const struct {
        const char *name;
        bool save;
        std::vector<std::string> files;
        std::string chosen; // as the panel shows it
        std::optional<std::string> answer;
    } cases[] = {
        {"save over the Latin-1 name", true, {latin}, replaced, latin},
        {"save in a folder named in Latin-1",
         true,
         {"d\xE9/" + latin},
         "d\xEF\xBF\xBD/" + replaced,
         "d\xE9/" + latin},
        {"save where both show so", true, {latin, replaced}, replaced, std::nullopt},
        {"open where both show so", false, {latin, replaced}, replaced, std::nullopt},
        {"open the name with U+FFFD", false, {replaced}, replaced, replaced},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        for (const auto &file : c.files) {
            fs::create_directories((dir / file).parent_path());
            TestSupport::writeFile(dir / file, "");
        }
        // Held by the watcher too: a message that never comes leaves it waiting past this case.
        const auto told = std::make_shared<QString>();
        whenModal<QFileDialog>([&](QFileDialog &dialog) {
            // The files of the save cases already exist, so the panel would otherwise ask about
            // replacing them, and that box would get in the way of the message awaited here.
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
            choose(dialog, dir / c.chosen);
            // The callback may outlive this case, so it holds the string by shared ownership and
            // the dialog through a QPointer, which turns null when the dialog is destroyed.
            if (!c.answer)
                whenModal<QMessageBox>([told, panel = QPointer<QFileDialog>(&dialog)](QMessageBox &box) {
                    *told = box.text();
                    box.accept();
                    // The save panel stays for another choice.
                    if (panel && panel->acceptMode() == QFileDialog::AcceptSave)
                        QTimer::singleShot(0, panel, [panel] { panel->reject(); });
                });
            static_cast<QDialog &>(dialog).accept();
        });
        QtFilePanels panels;
        std::optional<fs::path> answer;
        if (c.save) {
            answer = panels.chooseSaveLocation(SavePanelRequest{});
        } else {
            // An empty list becomes nullopt, so that both kinds of panel are compared in the same
            // way.
            const auto chosen = panels.chooseFilesToOpen(OpenPanelRequest{});
            if (!chosen.empty())
                answer = chosen.front();
        }
        EXPECT_EQ(answer, c.answer ? std::optional(dir / *c.answer) : std::nullopt);
        EXPECT_EQ(*told, c.answer ? QString() : QStringLiteral("Панель не розрізняє ці файли"));
    }
}

TEST(PlatformQtTest, ClipboardAndWindows) {
    QtClipboard clipboard;
    // Puts a different text there first, so the check can't pass on something left from before.
    QApplication::clipboard()->setText(QStringLiteral("earlier"));
    clipboard.setText("/tmp/a «b».po");
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("/tmp/a «b».po"));

    QtWindowHelpers windows;
    QWidget main;
    QDialog sheet(&main);
    sheet.setWindowModality(Qt::WindowModal);
    QDialog modal(&main);
    modal.setWindowModality(Qt::ApplicationModal);
    // Only the window-modal dialog counts as a sheet. An application-modal one, a plain window and
    // null do not.
    EXPECT_TRUE(windows.isSheet(&sheet));
    EXPECT_FALSE(windows.isSheet(&modal));
    EXPECT_FALSE(windows.isSheet(&main));
    EXPECT_FALSE(windows.isSheet(nullptr));

    // Shown centred on its screen, then in front with the focus.
    main.resize(400, 300);
    bringForward(main);
    // Activation arrives from the window system some time after the request, so the test waits up
    // to ten seconds. Without it, the key window check below would mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main, 10000));
    EXPECT_EQ(windows.keyWindow(), &main);
    const QPoint centre = main.screen()->availableGeometry().center();
    // The tolerance is the sum of both offsets, in pixels: 2 across and 2 down pass, 3 and 2 fail.
    // The frame is included, and the screen area leaves out space reserved for panels or docks.
    EXPECT_LE((main.frameGeometry().center() - centre).manhattanLength(), 4);

    // Closing is the normal request: a window may refuse it.
    class Refusing : public QWidget {
    protected:
        // An ignored close event keeps the widget visible. Helpers that hid or destroyed the
        // window directly would bypass this and fail the check below.
        void closeEvent(QCloseEvent *event) override { event->ignore(); }
    } refusing;
    refusing.show();
    windows.close(&refusing);
    EXPECT_TRUE(refusing.isVisible());
    windows.close(&main);
    EXPECT_FALSE(main.isVisible());
}

TEST(PlatformQtTest, CloseCommandsActOnTheRealWindowInFront) {
    TestSupport::FakePlatform fakes;
    QtWindowHelpers windows;
    // Everything is faked except the last member, so the commands see which window is really in
    // front.
    PlatformServices services{fakes.filePanels,   fakes.dialogs,         fakes.clipboard,
                              fakes.fileRevealer, fakes.recentDocuments, fakes.application,
                              fakes.windows,      fakes.aiKeys,          windows};
    auto preferences = std::make_shared<Preferences>(std::make_shared<MemorySettingsStore>());
    TestSupport::ManualScheduler scheduler;
    Notifications notifications;
    // Declared after the scheduler, services and notifications it is given, and so destroyed
    // before them.
    WorkspaceModel workspace(preferences, scheduler, services, notifications);
    WorkspaceController controller(workspace);

    QWidget main;
    main.resize(300, 200);
    bringForward(main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main, 10000));
    // The model has to know its main window before the close commands run, to tell it from other
    // windows such as the one below.
    workspace.setMainWindow(&main);
    // A bare widget is enough here: the workspace is never told about it, and what matters is that
    // it is the active window and not the main one.
    QWidget settings;
    bringForward(settings);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings, 10000));

    // The settings window in front is closed, the main window stays.
    controller.closeCurrentFile();
    EXPECT_FALSE(settings.isVisible());
    EXPECT_TRUE(main.isVisible());

    // A sheet in front is never closed by Close Window: the main window is, through its normal request.
    QDialog sheet(&main);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet, 10000));
    // Confirms the starting point: the real helpers see the sheet as the key window, so the close
    // below can't succeed merely because the main window was in front.
    EXPECT_TRUE(windows.isSheet(windows.keyWindow()));
    workspace.closeWindow();
    EXPECT_FALSE(main.isVisible());
}

} // namespace
