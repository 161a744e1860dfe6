// AI translation as the workspace runs it: the session its maker gives, the sheet shown over it, quitting
// during a run through the application's quit, and documents that get no session.

#include "app/facts/SettingsStore.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/ApplicationControlQt.h"
#include "app/shell/QuillmarchCommands.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceController.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/ai/AITranslationSession.h"
#include "app/state/platform/Notifications.h"
#include "app/views/ai/AITranslationSheet.h"
#include "core/mo/MOCompiler.h"
#include "core/po/POParser.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/FakePlatform.h"
#include "tests/support/app/ManualScheduler.h"
#include "tests/support/app/QtPrinting.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

using namespace VelaUI;
namespace fs = std::filesystem;
using Phase = AITranslationSession::Phase;

namespace {

// Builds a catalog with entries numbered from 1 and all untranslated: catalogText("uk", 3) holds
// "Entry 1" to "Entry 3". An empty language leaves the Language line out of the header altogether,
// which is how the test without a language gets its document.
std::string catalogText(const std::string &language, int entries) {
    std::string text = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    if (!language.empty())
        text += "\"Language: " + language + "\\n\"\n";
    text += "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n";
    for (int i = 1; i <= entries; ++i)
        text += "msgid \"Entry " + std::to_string(i) + "\"\nmsgstr \"\"\n\n";
    return text;
}

// Reads in binary mode, so the bytes come back unchanged. A file that cannot be opened gives an
// empty string, not an error.
std::string readFile(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Joins a real workspace, controller and sheet to a fake platform. Posted work waits in the
// scheduler until a helper runs it, and provider requests wait in a list until the test answers
// them, so each test decides when a run moves on.
class AITranslationWorkspaceTest : public testing::Test {
protected:
    // One batch handed to the provider. While done has not been called the batch counts as in
    // flight, which keeps the session running for as long as a test needs.
    struct Request {
        std::vector<AITranslationRequestItem> items;
        AITranslationSession::TranslateCompletion done;
    };

    // Gives the session what it needs to start without asking: consent for the provider and a key
    // for the same one. Restoring a session and compiling on save are off, so the documents and
    // files are just those the test makes.
    AITranslationWorkspaceTest() {
        preferences->setRestoreSession(false);
        preferences->setCompileOnSave(false);
        preferences->setAiConsentedProviders({QStringLiteral("openai")});
        platform.aiKeys.keys[keychainAccount(AIProvider::openai)] = "sk-test";
        workspace = std::make_unique<WorkspaceModel>(preferences, scheduler, platform.services(&application),
                                                     notifications);
        controller = std::make_unique<WorkspaceController>(*workspace);
        delegate.attach(*controller);
        // As the application installs it, with the provider played by the test.
        workspace->makeAISession =
            [this](const WorkspaceModel::DocumentPtr &document) -> std::shared_ptr<AISheetSession> {
            // The application's own maker is called only for its verdict. The session it returns
            // is dropped, and a refusal is passed on as null, so the fixture refuses the same
            // documents as the application.
            if (!AITranslationSession::maker(preferences, platform.aiKeys)(document))
                return nullptr;
            return std::make_shared<AITranslationSession>(
                document, preferences, platform.aiKeys, std::nullopt,
                [this](std::vector<AITranslationRequestItem> items,
                       AITranslationSession::TranslateCompletion done) {
                    // Storing the completion without calling it leaves the batch unanswered until
                    // answer() is given its index.
                    requests.push_back({std::move(items), std::move(done)});
                });
        };
        // The main view's part: the sheet while a session is published.
        QObject::connect(workspace.get(), &WorkspaceModel::aiSessionChanged, &guard, [this] {
            // A null session, or one of another type, leaves the cast empty, and the sheet is then
            // destroyed.
            auto published = std::dynamic_pointer_cast<AITranslationSession>(workspace->aiSession());
            if (!published) {
                sheet.reset();
                return;
            }
            // Closing the sheet only asks the workspace to clear its session. The sheet itself
            // goes when the change signal comes back here with no session, so a refused clear
            // leaves it standing.
            sheet = std::make_unique<AITranslationSheet>(published, [this] { workspace->clearAISession(); });
            sheet->show();
        });
    }

    // Writes the bytes into the temporary folder, opens the file and runs the posted work before
    // asking for the document. The result can be null, so a caller that depends on it asserts it.
    WorkspaceModel::DocumentPtr open(const std::string &name, const std::string &bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        workspace->open({path});
        scheduler.runPosted();
        return workspace->currentDocument();
    }
    // Null both when no session is published and when the published one has another type.
    std::shared_ptr<AITranslationSession> session() {
        return std::dynamic_pointer_cast<AITranslationSession>(workspace->aiSession());
    }
    // A failed ASSERT here leaves only this helper, and the test itself goes on. The posted work
    // has to run before the phase is checked.
    void startRun() {
        ASSERT_TRUE(session());
        session()->start();
        scheduler.runPosted();
        ASSERT_EQ(session()->phase(), Phase::running);
    }
    // Answers the batch at this index, counted from 0 in the order of sending; an index not yet
    // sent makes at() throw. Each translation is the source text plus " uk", so "Entry 3" becomes
    // "Entry 3 uk", and is keyed by the item's id. The posted work then runs, so the effects are
    // visible on return.
    void answer(std::size_t index) {
        AITranslations translations;
        for (const auto &item : requests.at(index).items)
            translations[item.id] = {item.msgid + " uk"};
        requests.at(index).done(Outcome<AITranslations>::success(std::move(translations)));
        scheduler.runPosted();
    }

    TestSupport::TempDir dir;
    // Settings live in memory, so preferences set by one test do not reach another.
    std::shared_ptr<MemorySettingsStore> store = std::make_shared<MemorySettingsStore>();
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(store);
    TestSupport::ManualScheduler scheduler;
    TestSupport::FakePlatform platform;
    Notifications notifications;
    // The application's quit: the controller's quit check, then the end of the event loop (counted).
    AppDelegate delegate;
    int quits = 0;
    // The first callback is the quit check and the last only counts, so a confirmed quit shows as
    // a number while the test process keeps running. The lambdas read the fixture when called, not
    // when built.
    ShellApplicationControl application{{[this] { return delegate.shouldTerminate(); },
                                         [](const std::string &, long long) { return false; },
                                         [this] { ++quits; }}};
    // Declared after the preferences, scheduler, platform and notifications it is given, so it is
    // destroyed before them. The controller refers to the workspace and follows it for the same
    // reason.
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<WorkspaceController> controller;
    std::vector<Request> requests;
    std::unique_ptr<AITranslationSheet> sheet;
    // Goes first, ending the connection above before the sheet and the workspace go.
    QObject guard;
};

// Quits twice during one run, first declining and then confirming. Of 20 entries the first answer
// covers 15, so another batch is still out when quit is chosen.
TEST_F(AITranslationWorkspaceTest, QuittingDuringARunAsksAndStoppingKeepsWhatWasApplied) {
    auto document = open("uk.po", catalogText("uk", 20));
    ASSERT_TRUE(document);
    ASSERT_TRUE(workspace->aiConfigured());
    workspace->presentAITranslation();
    startRun();
    answer(0); // 15 of 20 written
    ASSERT_EQ(session()->applied(), 15);

    QMenuBar menuBar;
    auto *commands = new QuillmarchCommands(*controller, menuBar, nullptr);
    // Triggering the menu's action takes the same route as a user's quit, through the controller
    // and the application's quit check.
    QAction *quit = commands->action("quit");

    // "Скасувати": the run goes on.
    platform.dialogs.answers = {1};
    quit->trigger();
    EXPECT_EQ(quits, 0);
    ASSERT_EQ(platform.dialogs.asked.size(), 1u);
    EXPECT_EQ(platform.dialogs.asked[0].title, "Триває ШІ-переклад");
    EXPECT_EQ(platform.dialogs.asked[0].message,
              "Зупинити його й вийти? Уже застосовані переклади залишаться у файлі.");
    // The dialog answers are indexes into this list: 0 stops and quits, 1 cancels. Reordering the
    // buttons would turn the meaning of both answers around.
    EXPECT_EQ(platform.dialogs.asked[0].buttons, (std::vector<std::string>{"Зупинити й вийти", "Скасувати"}));
    EXPECT_EQ(session()->phase(), Phase::running);
    EXPECT_TRUE(sheet && sheet->isVisible());

    // "Зупинити й вийти": the run ends as cancelled and the applied translations reach the file.
    platform.dialogs.answers = {0};
    quit->trigger();
    EXPECT_EQ(quits, 1);
    // One more question than before: the applied translations are saved without a second dialog
    // about unsaved changes.
    EXPECT_EQ(platform.dialogs.asked.size(), 2u);
    EXPECT_EQ(session()->phase(), Phase::finished);
    EXPECT_TRUE(session()->wasCancelled());
    // A depth of 0 shows that stopping also closed the batch edit.
    EXPECT_EQ(document->batchEditDepth(), 0);
    EXPECT_FALSE(document->isDirty());
    // The file is parsed again from disk, because the document in memory would not show whether
    // the save took place.
    const auto saved = VelaCore::POParser::parseText(readFile(document->url()));
    int written = 0;
    for (const auto &entry : saved.entries)
        if (!entry.isHeader() && entry.translations[0] == entry.msgid + " uk")
            ++written;
    EXPECT_EQ(written, 15);
    // The answer of the batch in flight when the run stopped changes nothing.
    answer(1);
    EXPECT_FALSE(document->isDirty());
}

// The only batch stays unanswered, so the session is running while each way of dismissing it is
// tried. Escape has two meanings here: the first press stops the run, the second closes the sheet.
TEST_F(AITranslationWorkspaceTest, ARunningSessionCannotBeDismissed) {
    open("uk.po", catalogText("uk", 3));
    workspace->presentAITranslation();
    ASSERT_TRUE(sheet);
    startRun();
    workspace->clearAISession();
    EXPECT_TRUE(workspace->aiSession());
    sheet->close(); // the window manager's close
    EXPECT_TRUE(workspace->aiSession());
    EXPECT_TRUE(sheet->isVisible());

    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    // The stop is completed by posted work, so the phase is read only after that has run.
    scheduler.runPosted();
    EXPECT_EQ(session()->phase(), Phase::finished);
    EXPECT_TRUE(workspace->aiSession()) << "Escape stops the run, it does not close the sheet";

    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    // Lets pending events run before the session and the sheet are expected to be gone.
    QCoreApplication::processEvents();
    EXPECT_FALSE(workspace->aiSession());
    EXPECT_FALSE(sheet);
}

// The bytes come from the real compiler, so the document is recognised as compiled by its content
// as well as its name.
TEST_F(AITranslationWorkspaceTest, ACompiledMODocumentGetsNoSession) {
    const auto compiled = VelaCore::MOCompiler::compile(VelaCore::POParser::parseText(catalogText("uk", 2)));
    auto document = open("uk.mo", std::string(compiled.data.begin(), compiled.data.end()));
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->isCompiledMO());
    workspace->presentAITranslation();
    EXPECT_FALSE(workspace->aiSession());
    EXPECT_FALSE(sheet);
    // A key and consent are present, so the refusal is about the document and must not send the
    // user to the settings.
    EXPECT_TRUE(platform.windows.settingsShown.empty());
    // The application's own maker refuses it too.
    EXPECT_EQ(AITranslationSession::maker(preferences, platform.aiKeys)(document), nullptr);
}

// A missing language does not prevent a session: the sheet opens and offers a way to the header,
// where the language can be set.
TEST_F(AITranslationWorkspaceTest, WithoutALanguageTheHeaderCanBeOpenedFromTheSheet) {
    auto document = open("none.po", catalogText("", 2));
    workspace->presentAITranslation();
    ASSERT_TRUE(sheet);
    QPushButton *openHeader = nullptr;
    // The button is found by its caption, so changing that text means changing it here too.
    for (QPushButton *button : sheet->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Відкрити заголовок файлу"))
            openHeader = button;
    ASSERT_TRUE(openHeader && openHeader->isVisible());
    QTest::mouseClick(openHeader, Qt::LeftButton);
    QCoreApplication::processEvents();
    // One click does both things: it selects the header entry and ends the session, which takes
    // the sheet with it.
    EXPECT_EQ(document->selectedEntryID(), document->headerEntryID());
    EXPECT_FALSE(workspace->aiSession());
    EXPECT_FALSE(sheet);
}

// Consent from the fixture stays in place, so the missing key alone leads to the settings.
TEST_F(AITranslationWorkspaceTest, WithoutAKeyTheSettingsOpenOnTheAITab) {
    platform.aiKeys.keys.clear();
    // The key store was changed directly, so the change has to be announced before the workspace
    // is asked for a session.
    notifications.postAIConfigurationChanged();
    open("uk.po", catalogText("uk", 1));
    workspace->presentAITranslation();
    EXPECT_FALSE(workspace->aiSession());
    // Comparing the whole list also checks that the settings were opened once, not repeatedly.
    EXPECT_EQ(platform.windows.settingsShown, (std::vector<std::optional<std::string>>{std::string("ai")}));
}

} // namespace
