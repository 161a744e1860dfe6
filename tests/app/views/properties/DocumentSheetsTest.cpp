/*
 * Drives the presenter that turns workspace state into sheets over a window, using a hand-run
 * scheduler and a fake platform. A test changes the workspace, calls settle() and then checks
 * which sheet is up and what the workspace still records. The cases follow a request to extract
 * through the properties sheet into a scan and a merge, and then the routes that must end without
 * a scan. Since the presenter reacts while the scheduler and the Qt event loop are pumped,
 * settle() has to come between a state change and the check of its sheet.
 */
#include "app/views/properties/DocumentSheets.h"

#include "app/facts/SettingsStore.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/platform/Notifications.h"
#include "app/state/properties/SourceExtractionSession.h"
#include "app/state/properties/TranslationPropertiesDraft.h"
#include "app/views/properties/SourceExtractionSheet.h"
#include "app/views/properties/TranslationPropertiesSheet.h"
#include "core/extraction/SourceSettings.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/DocumentEnv.h"
#include "tests/support/app/FakePlatform.h"
#include "tests/support/app/ManualScheduler.h"
#include "tests/support/app/QtPrinting.h"

#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using VelaUI::DocumentSheets;
using VelaUI::PODocument;
using VelaUI::SourceExtractionSession;
using VelaUI::WorkspaceModel;

namespace {

class DocumentSheetsTest : public testing::Test {
protected:
    TestSupport::TempDir dir;
    std::shared_ptr<VelaUI::Preferences> preferences =
        std::make_shared<VelaUI::Preferences>(std::make_shared<VelaUI::MemorySettingsStore>());
    TestSupport::ManualScheduler scheduler;
    TestSupport::FakePlatform platform;
    VelaUI::Notifications notifications;
    std::unique_ptr<WorkspaceModel> workspace;
    QWidget window;
    // Declared last so that it is destroyed first, while the workspace and window it was given
    // still exist.
    std::unique_ptr<DocumentSheets> sheets;

    void SetUp() override {
        preferences->setRestoreSession(false);
        workspace =
            std::make_unique<WorkspaceModel>(preferences, scheduler, platform.services(), notifications);
        // No engine is passed to the session, so a scan in these tests reads the source files that
        // the test wrote.
        workspace->makeExtractionSession = [](const WorkspaceModel::DocumentPtr &document) {
            return std::make_shared<SourceExtractionSession>(document);
        };
        window.resize(900, 700);
        window.show();
        sheets = std::make_unique<DocumentSheets>(*workspace, platform.filePanels, &window);
    }

    // Writes a catalog with one untranslated message, opens it and finds the resulting document by
    // its canonical path, since the temporary directory may be reached through a symbolic link.
    // ADD_FAILURE is used because a fatal assertion cannot appear in a function that returns a
    // value.
    WorkspaceModel::DocumentPtr open(const std::string &name) {
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        TestSupport::writeFile(path, TestSupport::ukrainianHeaderPO() + "msgid \"Welcome\"\nmsgstr \"\"\n");
        workspace->open({path});
        scheduler.runPosted();
        for (const auto &document : workspace->documents())
            if (document->url() == fs::weakly_canonical(path))
                return document;
        ADD_FAILURE() << name << " did not open";
        return nullptr;
    }

    // Lets the presenter follow the workspace and the workers deliver.
    void settle() {
        // A posted task may queue a Qt event, and handling that event may post another task, so
        // the two queues are emptied in turn several times.
        for (int turn = 0; turn < 3; ++turn) {
            scheduler.runPosted();
            QCoreApplication::processEvents();
        }
    }
};

} // namespace

TEST_F(DocumentSheetsTest, ApplyAndScanStartsTheExtractionForTheSheetsOwnDocument) {
    fs::create_directories(dir / "project/src");
    TestSupport::writeFile(dir / "project/src/app.php", "<?php echo __('Welcome'); echo __('New');\n");
    const auto first = open("project/languages/uk.po");
    const auto second = open("other/uk.po");
    // The request below names no document and acts on the selected one, so the first is selected
    // again after the second was opened.
    workspace->setSelectedDocumentID(first->id());

    // No scan paths yet: the properties sheet asks for them first.
    workspace->extractFromSources();
    settle();
    auto *properties = sheets->propertiesSheet();
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(properties->document(), first);
    EXPECT_EQ(properties->findChild<QPushButton *>(QStringLiteral("apply"))->text(),
              QStringLiteral("Застосувати й сканувати"));
    EXPECT_FALSE(workspace->extractionSession());

    // Another document is selected while the sheet is up (an open request from the desktop).
    workspace->setSelectedDocumentID(second->id());
    // No path is typed before applying, so the scan can only use folders the sheet proposed
    // itself. With the second document selected by now, a sheet that looked up the selection here
    // would scan for the wrong one.
    properties->apply();
    settle();
    // The whole request must be cleared, or a later properties sheet would inherit the suggestions
    // or the follow-up scan.
    EXPECT_FALSE(workspace->propertiesDocument());
    EXPECT_FALSE(workspace->propertiesSuggestSources());
    EXPECT_FALSE(workspace->extractAfterProperties());
    ASSERT_TRUE(workspace->extractionSession());
    EXPECT_EQ(&workspace->extractionSession()->document(), first.get());
    EXPECT_EQ(VelaCore::SourceSettings(second->catalog().header()).paths, std::vector<std::string>{})
        << "the other document is untouched";

    auto *extraction = sheets->extractionSheet();
    ASSERT_NE(extraction, nullptr);
    // The scan finishes in its own time and its result arrives through the scheduler, so the
    // condition itself has to keep pumping.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return extraction->session().result().has_value();
        },
        10000))
        << extraction->session().errorMessage().value_or("");
    QTest::mouseClick(extraction->findChild<QPushButton *>(QStringLiteral("update")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(workspace->extractionSession()) << "the closed sheet lets the session go";
    std::vector<std::string> msgids;
    for (const auto &entry : first->catalog().entries)
        if (!entry.isHeader())
            msgids.push_back(entry.msgid);
    // The existing message keeps its place and the one found only in app.php follows it.
    EXPECT_EQ(msgids, (std::vector<std::string>{"Welcome", "New"}));
}

TEST_F(DocumentSheetsTest, CancelAndAPlainApplyStartNoExtraction) {
    const auto document = open("project/languages/uk.po");
    workspace->extractFromSources();
    settle();
    ASSERT_NE(sheets->propertiesSheet(), nullptr);
    QTest::keyClick(sheets->propertiesSheet(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(sheets->propertiesSheet(), nullptr);
    EXPECT_FALSE(workspace->propertiesDocument());
    EXPECT_FALSE(workspace->extractionSession());
    // Folders suggested in the cancelled sheet must not reach the header.
    EXPECT_EQ(VelaCore::SourceSettings(document->catalog().header()).paths, std::vector<std::string>{});

    // Opened from the menu: no suggestions, a plain "Застосувати", no extraction afterwards.
    workspace->showTranslationProperties(false);
    settle();
    ASSERT_NE(sheets->propertiesSheet(), nullptr);
    EXPECT_EQ(sheets->propertiesSheet()->findChild<QPushButton *>(QStringLiteral("apply"))->text(),
              QStringLiteral("Застосувати"));
    sheets->propertiesSheet()->draft().setPaths("src");
    // The earlier cancelled request had asked for a scan after the properties. This apply also
    // shows that the wish did not outlive the cancel: the path is stored, yet no session starts.
    sheets->propertiesSheet()->apply();
    settle();
    EXPECT_EQ(VelaCore::SourceSettings(document->catalog().header()).paths, std::vector<std::string>{"src"});
    EXPECT_FALSE(workspace->extractionSession());
}
