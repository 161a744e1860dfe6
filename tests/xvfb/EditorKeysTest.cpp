// Real key presses from the X server (xdotool) into the entry editor's translation field: typing writes
// through to the document, Return breaks the line, Tab and Shift+Tab move the focus without typing, Ctrl+Z
// undoes through the document's undo manager and Ctrl+Return moves to the next entry.

#include "app/facts/SettingsStore.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/platform/Notifications.h"
#include "app/state/platform/QtScheduler.h"
#include "app/state/platform/UndoManager.h"
#include "app/views/EntryEditorView.h"
#include "app/views/MultilineTextEditor.h"
#include "core/po/POParser.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace VelaUI;
using TestSupport::run;

namespace {

class EditorKeysTest : public testing::Test {
protected:
    void SetUp() override {
        if (!TestSupport::hasCommand("xdotool"))
            GTEST_SKIP() << "xdotool is not installed";
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "not on an X server";
        preferences = std::make_shared<Preferences>(std::make_shared<MemorySettingsStore>());
        preferences->setAutoSave(false);
        const auto catalog = VelaCore::POParser::parse(std::string_view(
            "msgid \"\"\nmsgstr \"\"\n\"Language: en\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
            "msgid \"Close\"\nmsgstr \"\"\n\nmsgid \"Open\"\nmsgstr \"\"\n"));
        document = std::make_unique<PODocument>(dir.path() / "en.po", catalog, preferences, scheduler);
        document->rebuildNow(false);
        for (const auto &entry : document->catalog().entries)
            (entry.msgid == "Close" ? close : open) = entry.id;
        document->setSelectedEntryID(close);
        view = new EntryEditorView(document.get(), nullptr, notifications, &window);
        window.resize(700, 900);
        view->resize(700, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        field = view->forms().at(0).field->editor();
        // Without a window manager the X input focus is given to the window directly.
        ASSERT_EQ(xdotool("windowfocus --sync " + std::to_string(window.winId())), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }, 10000));
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 10000));
    }

    int xdotool(const std::string &arguments) {
        auto result = run("xdotool " + arguments);
        EXPECT_EQ(result.status, 0) << arguments << ": " << result.err;
        return result.status;
    }

    std::string translation() const {
        const auto *entry = document->entry(close);
        return entry && !entry->translations.empty() ? entry->translations[0] : std::string();
    }

    TestSupport::TempDir dir;
    QtScheduler scheduler;
    Notifications notifications;
    std::shared_ptr<Preferences> preferences;
    std::unique_ptr<PODocument> document;
    VelaCore::Uuid close, open;
    QWidget window;
    EntryEditorView *view = nullptr;
    MultilineTextEditor *field = nullptr;
};

TEST_F(EditorKeysTest, KeysFromTheServerTypeUndoMoveAndSubmit) {
    xdotool("type --delay 30 Close");
    ASSERT_TRUE(QTest::qWaitFor([&] { return translation() == "Close"; }, 10000)) << translation();
    xdotool("key Return");
    xdotool("type --delay 30 it");
    ASSERT_TRUE(QTest::qWaitFor([&] { return translation() == "Close\nit"; }, 10000)) << translation();

    // Tab moves on and Shift+Tab back; neither types anything.
    xdotool("key Tab");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !field->hasFocus(); }, 10000));
    EXPECT_EQ(QApplication::focusWidget(), view->commentField()->editor());
    xdotool("key shift+Tab");
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 10000));
    EXPECT_EQ(translation(), "Close\nit");
    EXPECT_TRUE(document->entry(close)->translatorComments.empty());

    // The findings of the edit shown and laid out before the picture is taken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !document->hasPendingRefresh(); }, 10000));
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    const auto saved = TestSupport::artifactsDir() / "xvfb-entry-editor.png";
    std::filesystem::remove(saved);
    if (TestSupport::hasCommand("import"))
        EXPECT_EQ(run("import -window " + std::to_string(window.winId()) + " " +
                      TestSupport::shellQuote(saved.string()))
                      .status,
                  0);

    // Ctrl+Z takes the typing back through the document's manager, newest first.
    for (int presses = 0; presses < 6 && !translation().empty(); ++presses) {
        const std::string before = translation();
        xdotool("key ctrl+z");
        ASSERT_TRUE(QTest::qWaitFor([&] { return translation() != before; }, 10000)) << before;
        EXPECT_TRUE(before.starts_with(translation())) << "undo takes back the latest typing first";
    }
    EXPECT_EQ(translation(), "");
    EXPECT_TRUE(document->undoManager().canRedo());
    EXPECT_EQ(field->viewText(), QString());

    // Ctrl+Return moves to the next entry and types nothing.
    xdotool("key ctrl+Return");
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->selectedEntryID() == open; }, 10000));
    EXPECT_EQ(translation(), "");
}

} // namespace
