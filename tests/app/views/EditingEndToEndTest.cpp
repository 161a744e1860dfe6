// One edit the whole way: a catalog file opened through the workspace, an entry chosen in the list, a
// translation typed into the editor, the autosave writing the file and compiling the MO file beside it, and
// Ctrl+Z in the field taking it back on disk too. Real files, the real scheduler and event loop.

#include "app/facts/SettingsStore.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/platform/Notifications.h"
#include "app/state/platform/QtScheduler.h"
#include "app/views/EntryEditorView.h"
#include "app/views/EntryList.h"
#include "app/views/MultilineTextEditor.h"
#include "app/views/WrappingText.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/FakePlatform.h"
#include "tests/support/app/QtPrinting.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace VelaUI;

namespace {

std::string contentOf(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What GNU msgunfmt reads from the MO file, as PO text.
std::string decompiled(const std::filesystem::path &mo) {
    auto result = TestSupport::run("msgunfmt " + TestSupport::shellQuote(mo.string()));
    return result.status == 0 ? result.out : "(msgunfmt failed: " + result.err + ")";
}

TEST(EditingEndToEndTest, TypedTranslationIsSavedCompiledAndUndoneOnDisk) {
    for (const char *tool : {"msgunfmt", "msgfmt"})
        if (!TestSupport::hasCommand(tool))
            GTEST_SKIP() << tool << " (GNU gettext) is not installed";
    TestSupport::TempDir dir;
    const auto po = dir.path() / "uk.po";
    {
        std::ofstream out(po, std::ios::binary);
        out << "msgid \"\"\nmsgstr \"\"\n\"Language: uk\\n\"\n\"Content-Type: text/plain; "
               "charset=UTF-8\\n\"\n"
               "\"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
               "(n%100<10 || n%100>=20) ? 1 : 2);\\n\"\n\n"
               "msgid \"File\"\nmsgstr \"Файл\"\n\n"
               "msgid \"Hello\"\nmsgstr \"\"\n\n"
               "msgid \"Close\"\nmsgstr \"\"\n";
    }

    QtScheduler scheduler;
    auto preferences = std::make_shared<Preferences>(std::make_shared<MemorySettingsStore>());
    preferences->setAutoSave(true);
    preferences->setAutoSaveDelay(0.2);
    preferences->setCompileOnSave(true);
    TestSupport::FakePlatform platform;
    Notifications notifications;
    WorkspaceModel workspace(preferences, scheduler, platform.services(), notifications);
    workspace.open({po});
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.currentDocument() != nullptr; }, 20000));
    std::shared_ptr<PODocument> document = workspace.currentDocument();

    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *list = new EntryListView(document.get(), &workspace, notifications, &window);
    auto *editor = new EntryEditorView(document.get(), &workspace, notifications, &window);
    row->addWidget(list);
    row->addWidget(editor, 1);
    window.resize(1100, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // A click on the row of "Hello" in the list.
    std::optional<int> hello;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int i = 0; i < list->model()->rowCount() && !hello; ++i)
                if (list->model()->row(i)->source() == "Hello")
                    hello = i;
            return hello.has_value();
        },
        10000));
    QListView *rows = list->entryList();
    const QRect rect = rows->visualRect(list->model()->index(*hello));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return editor->page() == EntryEditorView::Page::entry &&
                   editor->sourceLabel()->text() == QStringLiteral("Hello");
        },
        10000));

    MultilineTextEditor *field = editor->forms().at(0).field->editor();
    // The list follows the edit row by row: never a reset, which would lose its place and selection.
    QSignalSpy resets(list->model(), &QAbstractItemModel::modelAboutToBeReset);
    for (QChar c : QStringLiteral("Привіт")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &release);
        QApplication::processEvents();
    }
    const auto mo = dir.path() / "uk.mo";
    const std::string saved = "msgid \"Hello\"\nmsgstr \"Привіт\"\n";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return contentOf(po).find(saved) != std::string::npos && std::filesystem::exists(mo) &&
                   decompiled(mo).find(saved) != std::string::npos;
        },
        20000))
        << contentOf(po) << "\n--- MO:\n"
        << decompiled(mo);
    EXPECT_EQ(TestSupport::run("msgfmt -c -o /dev/null " + TestSupport::shellQuote(po.string())).status, 0);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(rows->currentIndex().row(), *hello);
    EXPECT_EQ(list->model()->row(*hello)->translation(), "Привіт");

    // Ctrl+Z in the field empties it, and the next autosave writes the empty translation back.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->viewText(), QString());
    const std::string emptied = "msgid \"Hello\"\nmsgstr \"\"\n";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return contentOf(po).find(emptied) != std::string::npos &&
                   decompiled(mo).find("Привіт") == std::string::npos && !document->isDirty();
        },
        20000))
        << contentOf(po);
    EXPECT_NE(contentOf(po).find("msgid \"File\"\nmsgstr \"Файл\"\n"), std::string::npos);
}

} // namespace
