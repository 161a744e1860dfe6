// An AI translation from the menu to the file on disk: the main window's menu item, its sheet, the real
// client and transport against the fake provider on the loopback address, on the real event loop.

#if QUILLMARCH_HAVE_HTTPLIB

#include "app/facts/SettingsStore.h"
#include "app/shell/QuillmarchCommands.h"
#include "app/shell/WindowChrome.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceController.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/ai/AITranslationSession.h"
#include "app/state/platform/Notifications.h"
#include "app/state/platform/QtScheduler.h"
#include "app/views/ai/AITranslationSheet.h"
#include "app/views/ai/AITranslationSheetHost.h"
#include "core/po/POParser.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/FakeAIProvider.h"
#include "tests/support/app/FakePlatform.h"
#include "tests/support/app/Palettes.h"
#include "tests/support/app/QtPrinting.h"
#include "tests/support/app/Screenshot.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

using namespace VelaUI;
using TestSupport::FakeAIProvider;
using Phase = AITranslationSession::Phase;

namespace {

// A distinctive value, so the search through the request body in the first test can't match it by
// chance.
constexpr char sentinel[] = "sk-SENTINEL-e2e-91d0";

// Five active entries in different states: two empty, one plural with a single empty form although
// the header declares three, one fuzzy and one translated. In the raw string each \n in the header
// stays a backslash and a letter, as the PO format wants it.
const std::string catalogText = R"(msgid ""
msgstr ""
"Language: uk\n"
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\n"

msgid "Open"
msgstr ""

msgid "<b>Bold</b> text"
msgstr ""

#, c-format
msgid "%d file"
msgid_plural "%d files"
msgstr[0] ""

#, fuzzy
msgid "Save"
msgstr "Зберегти?"

msgid "Close"
msgstr "Закрити"
)";

// The model's answer to the five entries in file order (the client numbers them 1 to 5).
const std::string answerText = R"({"translations":[
{"id":"1","forms":["Відкрити"]},
{"id":"2","forms":["Жирний текст"]},
{"id":"3","forms":["%d файл","%d файли","%d файлів"]},
{"id":"4","forms":["Зберегти"]},
{"id":"5","forms":["Закрити"]}]})";

// Holds the application's parts wired as one window. A test calls startFake, scripts the
// provider's answer and then calls present. The order matters because the session's client asks
// the fake for its origin.
class AITranslationEndToEndTest : public testing::Test {
protected:
    AITranslationEndToEndTest()
        : preferences(std::make_shared<Preferences>(std::make_shared<MemorySettingsStore>())),
          palette(TestSupport::lightPalette()) {
        preferences->setRestoreSession(false);
        // Short enough for the autosave to land well inside the ten-second wait that ends the
        // first test.
        preferences->setAutoSaveDelay(0.2);
        preferences->setCompileOnSave(false);
        // Stored under the account name the application derives for OpenAI; present relies on it
        // when it asserts that AI is configured.
        platform.aiKeys.keys[keychainAccount(AIProvider::openai)] = sentinel;
        path = dir / "uk.po";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the workspace opens it. Binary mode keeps the line ends as written.
        std::ofstream(path, std::ios::binary) << catalogText;
        workspace =
            std::make_unique<WorkspaceModel>(preferences, scheduler, platform.services(), notifications);
        // The application's maker, with the client sent to the fake.
        workspace->makeAISession =
            AITranslationSession::maker(preferences, platform.aiKeys, [this](AITranslationClient client) {
                // Reads fake and authority when it is called, not when it is installed. Both are
                // still unset while the constructor runs, so startFake has to come before the
                // session is made.
                return AITranslationClient::forLoopback(std::move(client), fake->origin(),
                                                        AIHTTPTransport::shared(), authority);
            });
        controller = std::make_unique<WorkspaceController>(*workspace);
        window = std::make_unique<MainWindow>(*controller);
        commands = new QuillmarchCommands(*controller, *window->menuBar(), window.get());
        window->show();
    }

    // Opens the catalog and chooses "ШІ-переклад…" in the main window's menu.
    void present() {
        // The ASSERT macros below return from this method alone. A caller that must not go on
        // after a failure has to ask HasFatalFailure itself.
        workspace->open({path});
        // The wait keeps the event loop turning until the document appears, and gives up after ten
        // seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->currentDocument() != nullptr; }, 10000));
        document = workspace->currentDocument();
        // Set before the run starts, so that statuses.back() is the run's closing message once it
        // has finished.
        document->onStatus = [this](const std::string &text) { statuses.push_back(text); };
        ASSERT_TRUE(workspace->aiConfigured());
        commands->refresh();
        QAction *item = commands->action("aiTranslation");
        // text() returns a copy, so removing the ampersand leaves the action's own label alone.
        ASSERT_EQ(item->text().remove(QLatin1Char('&')),
                  QStringLiteral("ШІ-переклад…")); // without its mnemonic
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
        ASSERT_TRUE(sheet());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet(), 5000));
        // The tests need the concrete session for its phase and error message. The shared pointer
        // also keeps the session alive after the workspace lets go of it.
        session = std::dynamic_pointer_cast<AITranslationSession>(workspace->aiSession());
        ASSERT_TRUE(session);
    }
    // The sheet the main window shows while the workspace holds the session.
    AITranslationSheet *sheet() const { return window->aiSheetHost().sheet(); }

    // Searches the whole widget tree, hidden widgets included. A missing name records a failure
    // and returns null, which click turns into a fatal failure of its own.
    template <typename T = QWidget> T *find(const char *name) {
        auto *widget = sheet()->findChild<T *>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Matches the complete label text and finds hidden boxes too, so visibility has to be checked
    // separately.
    QCheckBox *checkBox(const QString &text) {
        for (QCheckBox *box : sheet()->findChildren<QCheckBox *>())
            if (box->text() == text)
                return box;
        ADD_FAILURE() << "no check box " << text.toStdString();
        return nullptr;
    }
    QString text(const char *name) {
        QWidget *w = find(name);
        // The name may belong to the label itself or to a container, in which case the first label
        // inside is read.
        auto *label = qobject_cast<QLabel *>(w) ? qobject_cast<QLabel *>(w) : w->findChild<QLabel *>();
        return label->text();
    }
    // Clicks the middle of the widget, as a user would, then brings the sheet up to date. The
    // sheet is looked up again after the events have run, because a click on the closing button
    // takes it away.
    void click(QWidget *widget) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
        QCoreApplication::processEvents();
        if (sheet())
            sheet()->refresh();
    }
    // The tests expect page 1 during a run and page 2 once it has finished.
    int page() { return sheet()->findChild<QStackedWidget *>()->currentIndex(); }

    // Over TLS with the test authority when openssl can make one, else plain HTTP.
    void startFake() {
        // An empty error means the certificates were made. The authority is filled in just for the
        // TLS case, and the client's maker hands it on either way.
        certificates = TestSupport::TestCertificates::make(certificateFolder.path());
        if (certificates.error.empty()) {
            fake = std::make_unique<FakeAIProvider>(certificates.certificate, certificates.key);
            authority = certificates.authority.string();
        } else {
            fake = std::make_unique<FakeAIProvider>();
        }
    }

    // Members are destroyed in reverse order, so the order here is a rule: the window goes before
    // the controller it refers to, the controller before the workspace, and the workspace before
    // the fake provider, the preferences and the scheduler.
    QtScheduler scheduler;
    TestSupport::TempDir dir;
    TestSupport::TempDir certificateFolder;
    TestSupport::TestCertificates certificates;
    std::string authority;
    std::unique_ptr<FakeAIProvider> fake;
    std::shared_ptr<Preferences> preferences;
    TestSupport::ApplicationPalette palette;
    TestSupport::FakePlatform platform;
    Notifications notifications;
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<WorkspaceController> controller;
    std::filesystem::path path;
    std::shared_ptr<PODocument> document;
    std::shared_ptr<AITranslationSession> session;
    std::unique_ptr<MainWindow> window;
    QuillmarchCommands *commands = nullptr;
    std::vector<std::string> statuses;
};

TEST_F(AITranslationEndToEndTest, TranslatesEveryActiveEntryAndTheSavedFileHoldsTheAnswers) {
    startFake();
    // The 400 ms delay holds the answer back long enough to see the progress page and take its
    // screenshot.
    fake->script(
        {{200, FakeAIProvider::answer(AIProvider::openai, answerText), {}, std::chrono::milliseconds(400)}});
    present();

    // Consent first: its box shows and the reason names it.
    EXPECT_TRUE(checkBox(QStringLiteral("Погоджуюся надсилати рядки каталогів до OpenAI"))->isVisible());
    // This scope takes in the translated entry "Close" as well, which makes the count five and
    // calls for the overwrite confirmation.
    click(find("aiScope-all"));
    QCheckBox *overwrite = checkBox(QStringLiteral("Я розумію, що наявні переклади буде перетерто"));
    EXPECT_TRUE(overwrite->isVisible());
    // While the overwrite box is unticked no reason is given in words. Ticking it leaves consent
    // as the remaining obstacle, and the reason line then names it.
    EXPECT_FALSE(find("aiBlockedReason")->isVisible());
    click(overwrite);
    EXPECT_TRUE(find("aiBlockedReason")->isVisible());
    EXPECT_EQ(text("aiBlockedReason"), QStringLiteral("Підтвердьте згоду на надсилання рядків до OpenAI."));
    EXPECT_TRUE(std::filesystem::exists(TestSupport::saveScreenshot(*sheet(), "ai-e2e-options")));
    click(checkBox(QStringLiteral("Погоджуюся надсилати рядки каталогів до OpenAI")));
    auto *start = find<QPushButton>("aiStart");
    EXPECT_EQ(start->text(), QStringLiteral("Перекласти 5"));
    ASSERT_TRUE(start->isEnabled());
    click(start);

    // Once the fake has counted the request the run is under way, and the scripted delay keeps it
    // there for the page check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake->requestCount() == 1; }, 10000));
    sheet()->refresh();
    EXPECT_EQ(page(), 1);
    EXPECT_TRUE(std::filesystem::exists(TestSupport::saveScreenshot(*sheet(), "ai-e2e-progress")));

    ASSERT_TRUE(QTest::qWaitFor([&] { return session->phase() == Phase::finished; }, 15000))
        << session->errorMessage().value_or("");
    sheet()->refresh();
    EXPECT_EQ(session->errorMessage(), std::nullopt);
    EXPECT_EQ(page(), 2);
    EXPECT_EQ(text("aiResultTitle"), QStringLiteral("Готово"));
    // The one fuzzy entry is "<b>Bold</b> text": its answer came back without the tags, so it is
    // applied but marked for checking.
    EXPECT_EQ(text("aiSummary"),
              QStringLiteral("Перекладено записів: 5. Пропущено: 0.\n\nПозначено нечіткими: 1. "
                             "Теги або посилання в перекладі відрізняються від оригіналу. "
                             "Перевірте їх — нечіткі переклади не потрапляють у MO."));
    EXPECT_TRUE(std::filesystem::exists(TestSupport::saveScreenshot(*sheet(), "ai-e2e-result")));
    EXPECT_EQ(statuses.back(), "ШІ-переклад завершено. Записів: 5");

    // What went out: the target language as the prompt names it, the key only in its header.
    const auto request = fake->requests().at(0);
    EXPECT_NE(request.body.find("Ukrainian (uk)"), std::string::npos);
    EXPECT_EQ(request.body.find(sentinel), std::string::npos);

    // The autosave the run scheduled writes the answers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !document->isDirty(); }, 10000));
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    // Parsed afresh from the bytes on disk, so the checks below don't depend on the document in
    // memory.
    const auto saved = VelaCore::POParser::parseText(bytes.str());
    struct Expected {
        std::string msgid;
        std::vector<std::string> forms;
        bool fuzzy;
    };
    // "%d file" grows from one form to the three the header declares, "Save" gets a new text and
    // loses its fuzzy mark, and the entry whose tags were dropped gains one.
    const Expected expected[] = {
        {"Open", {"Відкрити"}, false},
        {"<b>Bold</b> text", {"Жирний текст"}, true},
        {"%d file", {"%d файл", "%d файли", "%d файлів"}, false},
        {"Save", {"Зберегти"}, false},
        {"Close", {"Закрити"}, false},
    };
    for (const Expected &e : expected) {
        const auto found =
            std::find_if(saved.entries.begin(), saved.entries.end(),
                         [&](const VelaCore::POEntry &entry) { return entry.msgid == e.msgid; });
        ASSERT_NE(found, saved.entries.end()) << e.msgid;
        EXPECT_EQ(std::vector<std::string>(found->translations.begin(), found->translations.end()), e.forms)
            << e.msgid;
        EXPECT_EQ(found->isFuzzy(), e.fuzzy) << e.msgid;
    }

    // Leaving the result page makes the workspace drop the session and the window drop the sheet;
    // the fixture's own pointer to the session doesn't count here.
    click(find("aiDone"));
    EXPECT_FALSE(workspace->aiSession());
    EXPECT_FALSE(sheet());
}

TEST_F(AITranslationEndToEndTest, StoppingDuringAStalledAnswerEndsAsCancelled) {
    startFake();
    // A delay of 60 seconds outlasts the waits in this test, so the run can't end by being
    // answered.
    fake->script(
        {{200, FakeAIProvider::answer(AIProvider::openai, answerText), {}, std::chrono::seconds(60)}});
    // Consent given beforehand lets the start button work without a click on the consent box.
    preferences->setAiConsentedProviders({QStringLiteral("openai")});
    present();
    // A failed ASSERT in present returns from present alone; without this check the test would go
    // on with a null session.
    ASSERT_FALSE(HasFatalFailure());
    click(find("aiStart"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake->requestCount() == 1; }, 10000));
    sheet()->refresh();
    ASSERT_EQ(page(), 1);

    // Started before the click, so the limit below covers the click as well as the winding down of
    // the request.
    QElapsedTimer timer;
    timer.start();
    click(find("aiStop"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->phase() == Phase::finished; }, 10000));
    // Far below the 60 seconds of the stall: the stop has to break off the pending request, not
    // wait for it.
    EXPECT_LT(timer.elapsed(), 5000);
    sheet()->refresh();
    EXPECT_EQ(text("aiResultTitle"), QStringLiteral("Переклад скасовано"));
    EXPECT_EQ(statuses.back(), "ШІ-переклад скасовано. Застосовано записів: 0");
    // No answer arrived, so nothing was applied and there is nothing to save.
    EXPECT_FALSE(document->isDirty());
    EXPECT_TRUE(sheet() && sheet()->isVisible());
}

} // namespace

#endif
