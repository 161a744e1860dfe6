// AI translation with the real program: the API key in a real Secret Service on the test's own bus, the
// program's requests sent to the fake service on this machine (a test build reads its origin from the
// environment), the run started with its menu key and clicked through, the answers on disk; quitting while
// the sheet is up, idle or with a run under way.

#include <gtest/gtest.h>

#if QUILLMARCH_HAVE_HTTPLIB && QUILLMARCH_AI_ORIGIN_OVERRIDE

#include "app/facts/SettingsStore.h"
#include "app/state/ai/AIKeychain.h"
#include "app/state/ai/AIProvider.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/FakeAIProvider.h"
#include "tests/support/app/KeyringDaemon.h"
#include "tests/xvfb/JourneyHarness.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gio/gio.h>

#include <csignal>
#include <cstdlib>
#include <string>

using namespace TestSupport;
using Journey::App;
using Journey::message;

namespace {

constexpr char sentinel[] = "sk-SENTINEL-journey-5c2e";

const std::string header = "msgid \"\"\nmsgstr \"\"\n\"Language: uk\\n\"\n"
                           "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
const std::string catalogText = header + "msgid \"Open\"\nmsgstr \"\"\n\nmsgid \"Close\"\nmsgstr \"\"\n";

// Untranslated entries "Entry 1" to "Entry <count>".
std::string entries(int count) {
    std::string text = header;
    for (int i = 1; i <= count; ++i)
        text += "msgid \"Entry " + std::to_string(i) + "\"\nmsgstr \"\"\n\n";
    return text;
}

// The service's answer to the batch of `count` entries that begins with entry `first`: "Запис N" for entry
// N, after `delay` (a long one holds the batch until the fake stops).
FakeAIProvider::Reply batch(int first, int count, std::chrono::milliseconds delay = {}) {
    std::string items;
    for (int id = 1; id <= count; ++id)
        items += std::string(id > 1 ? "," : "") + R"({"id":")" + std::to_string(id) +
                 R"(","forms":["Запис )" + std::to_string(first + id - 1) + "\"]}";
    return {200,
            FakeAIProvider::answer(VelaUI::AIProvider::openai, R"({"translations":[)" + items + "]}"),
            {},
            delay};
}

constexpr std::chrono::seconds held(60);

// Stores the key as the settings' AI tab does, through this process's libsecret on the test's bus.
void storeKey(const std::string &busAddress) {
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
    // The bus ends with the test: its end must not stop this process (glib's shared connection would).
    if (GDBusConnection *connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        g_object_unref(connection);
    }
    VelaUI::AIKeychain().save(sentinel, VelaUI::keychainAccount(VelaUI::AIProvider::openai));
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace

// The program with the API key stored, its AI requests sent to the fake service.
class AIJourneyTest : public testing::Test {
protected:
    // One bus and key store for the suite, in folders of their own that outlive each test's: this process's
    // libsecret keeps its connection to the first bus it reached.
    struct KeyService {
        TempDir home;
        QProcessEnvironment environment = homeIn(home);
        Journey::SessionBus bus{environment};
        KeyringDaemon keyring;
        bool ready = false;
        static QProcessEnvironment homeIn(const TempDir &home) {
            auto environment = QProcessEnvironment::systemEnvironment();
            for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
                environment.insert(QString::fromLatin1(name), QString::fromStdString(home.path().string()));
            return environment;
        }
        KeyService() {
            if (bus.address().empty())
                return;
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QString::fromStdString(bus.address()));
            ready = keyring.start(bus.connection(), environment);
            if (ready)
                storeKey(bus.address());
        }
    };
    static inline std::unique_ptr<KeyService> service;
    static void TearDownTestSuite() { service.reset(); }

    void SetUp() override {
        for (const char *tool : {"xdotool", "dbus-daemon", "gnome-keyring-daemon", "msgfmt", "msgunfmt"})
            if (!hasCommand(tool))
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_NE(std::getenv("DISPLAY"), nullptr);
        if (!service)
            service = std::make_unique<KeyService>();
        ASSERT_TRUE(service->ready) << service->keyring.output().toStdString();
    }

    // The program on `text` as uk.po, once its main window shows.
    void start(const std::string &text) {
        writeFile(po, text);
        app = std::make_unique<App>(
            service->bus, std::vector<std::filesystem::path>{po},
            std::vector<std::pair<QString, QString>>{
                {QStringLiteral("QUILLMARCH_AI_ORIGIN"), QString::fromStdString(fake.origin())}});
        ASSERT_TRUE(app->started());
        window = app->window("^Quillmarch — uk.po");
        ASSERT_FALSE(window.empty());
    }

    // The menu key opens the sheet (the key was stored before the start, so not the settings).
    void openSheet() {
        const QString consent = QStringLiteral("Погоджуюся надсилати рядки каталогів до OpenAI");
        EXPECT_TRUE(app->keys(window, "ctrl+shift+t"));
        EXPECT_TRUE(app->waitFor({consent})) << "Ctrl+Shift+T opens the AI translation sheet";
        sheet = app->window("^ШІ-переклад$", 10);
        EXPECT_FALSE(sheet.empty());
        EXPECT_TRUE(app->click({consent}));
    }

    FakeAIProvider fake;
    TempDir dir;
    const std::filesystem::path po = dir / "uk.po";
    std::unique_ptr<App> app;
    std::string window;
    std::string sheet;

    // Waits until the program has sent `count` requests: the last one is in flight.
    bool sent(std::size_t count) {
        return QTest::qWaitFor([&] { return fake.requestCount() >= count; }, 30000);
    }

    // Entries 1 to `applied` hold their answers on disk, and no other entry is translated.
    void expectOnDisk(int applied) {
        std::string error;
        const std::string text = Journey::decompiled(po, &error);
        for (int i = 1; i <= applied; ++i)
            EXPECT_NE(text.find(message("Entry " + std::to_string(i), "Запис " + std::to_string(i))),
                      std::string::npos)
                << i << error;
        std::size_t translated = 0;
        for (auto at = text.find("msgid \"Entry "); at != std::string::npos;
             at = text.find("msgid \"Entry ", at + 1))
            ++translated;
        EXPECT_EQ(translated, std::size_t(applied)) << text;
    }

    // The quit question about the run shows; `button` answers it.
    void answerRunQuestion(const char *button) {
        const QString question = QStringLiteral("Триває ШІ-переклад");
        ASSERT_TRUE(app->click({QString::fromUtf8(button), App::Kind::button, question}, 15000))
            << "no question about the run";
        ASSERT_TRUE(app->waitShows(question, false));
    }
};

TEST_F(AIJourneyTest, TranslateFromTheMenuKeyAgainstTheFakeService) {
    fake.script({{200,
                  FakeAIProvider::answer(VelaUI::AIProvider::openai,
                                         R"({"translations":[{"id":"1","forms":["Відкрити"]},)"
                                         R"({"id":"2","forms":["Закрити"]}]})"),
                  {},
                  std::chrono::milliseconds(2000)}});
    start(catalogText);
    openSheet();
    ASSERT_TRUE(app->click({QStringLiteral("Перекласти 2"), App::Kind::button}));
    if (app->waitFor({QStringLiteral("Зупинити"), App::Kind::button}, 5000))
        Journey::screenshot(sheet.empty() ? "root" : sheet, "journey-ai-progress");
    ASSERT_TRUE(app->waitFor({QStringLiteral("Готово"), App::Kind::button})) << "the run ends";
    Journey::screenshot(sheet.empty() ? "root" : sheet, "journey-ai-result");

    // The automatic save after the run writes the answers.
    std::string saved, error;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            saved = Journey::decompiled(po, &error);
            return saved.find(message("Open", "Відкрити")) != std::string::npos &&
                   saved.find(message("Close", "Закрити")) != std::string::npos;
        },
        30000))
        << saved << error;

    // One request, the key only in its header.
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body.find(sentinel), std::string::npos);
    bool inHeader = false;
    for (const auto &[name, value] : requests[0].headers)
        inHeader = inHeader || value.find(sentinel) != std::string::npos;
    EXPECT_TRUE(inHeader);

    // Nowhere else on disk.
    for (const auto &file : {po, std::filesystem::path(VelaUI::IniSettingsStore::defaultFile())})
        EXPECT_EQ(readFile(file).find(sentinel), std::string::npos) << file;

    ASSERT_TRUE(app->click({QStringLiteral("Готово"), App::Kind::button}));
    EXPECT_TRUE(app->waitShows(QStringLiteral("Готово"), false)) << "the sheet closes";
    ASSERT_TRUE(app->keys(window, "ctrl+q"));
    EXPECT_EQ(app->finish(), 0);
}

// A termination signal during a run asks; stopping quits at once and keeps on disk what the run had applied.
TEST_F(AIJourneyTest, StoppingTheRunToQuitEndsTheProgramWithTheAppliedEntriesSaved) {
    fake.script({batch(1, 15), batch(16, 15, held)});
    start(entries(40));
    openSheet();
    ASSERT_TRUE(app->click({QStringLiteral("Перекласти 40"), App::Kind::button}));
    ASSERT_TRUE(sent(2)) << "the second batch is in flight";
    ASSERT_EQ(::kill(static_cast<pid_t>(app->pid()), SIGTERM), 0);
    answerRunQuestion("Зупинити й вийти");
    EXPECT_EQ(app->finish(5000), 0) << "the program ends";
    expectOnDisk(15);
}

// With the sheet open and no run, a termination signal quits as it does without the sheet.
TEST_F(AIJourneyTest, ATerminationSignalQuitsWithTheSheetIdle) {
    struct Case {
        const char *name;
        int translate; // entries translated before the signal; none: the sheet stays on its first page
    };
    for (const Case &c : {Case{"the scope page", 0}, Case{"a finished run's result", 2}}) {
        SCOPED_TRACE(c.name);
        start(entries(2));
        openSheet();
        if (c.translate) {
            fake.script({batch(1, 2)});
            ASSERT_TRUE(app->click({QStringLiteral("Перекласти 2"), App::Kind::button}));
            ASSERT_TRUE(app->waitFor({QStringLiteral("Готово"), App::Kind::button})) << "the run ends";
        } else {
            ASSERT_TRUE(app->waitFor({QStringLiteral("Перекласти 2"), App::Kind::button}));
        }
        ASSERT_EQ(::kill(static_cast<pid_t>(app->pid()), SIGTERM), 0);
        EXPECT_EQ(app->finish(5000), 0) << "the program ends";
        expectOnDisk(c.translate);
    }
}

// Ctrl+Q and the main window's close button during a run ask; "Скасувати" lets the run go on, and "Зупинити
// й вийти" quits with what was applied.
TEST_F(AIJourneyTest, QuittingDuringARunAsksAndCancellingLetsItGoOn) {
    fake.script({batch(1, 15), batch(16, 15, std::chrono::milliseconds(1500)),
                 batch(31, 15, std::chrono::milliseconds(1500)), batch(46, 15, held)});
    start(entries(60));
    openSheet();
    ASSERT_TRUE(app->click({QStringLiteral("Перекласти 60"), App::Kind::button}));
    ASSERT_TRUE(sent(2));

    ASSERT_TRUE(app->keys(sheet, "ctrl+q"));
    answerRunQuestion("Скасувати");
    ASSERT_TRUE(sent(3)) << "the run goes on";
    ASSERT_TRUE(App::closeButton(window));
    answerRunQuestion("Скасувати");
    ASSERT_TRUE(sent(4)) << "the run goes on";
    EXPECT_TRUE(app->waitFor({QStringLiteral("Зупинити"), App::Kind::button}, 5000)) << "the sheet stays";

    ASSERT_TRUE(app->keys(sheet, "ctrl+q"));
    answerRunQuestion("Зупинити й вийти");
    EXPECT_EQ(app->finish(5000), 0) << "the program ends";
    expectOnDisk(45);
}

// A file handed over by a second start during a run opens beside the sheet's document, which stays current
// until the sheet closes; the keys stay with the sheet: Escape stops the run, Return closes its result.
TEST_F(AIJourneyTest, ASecondStartDuringARunLeavesTheSheetTheKeyboardAndItsDocument) {
    fake.script({batch(1, 15), batch(16, 15, held)});
    start(entries(40));
    openSheet();
    ASSERT_TRUE(app->click({QStringLiteral("Перекласти 40"), App::Kind::button}));
    ASSERT_TRUE(sent(2)) << "the second batch is in flight";
    const std::filesystem::path other = dir / "b.po";
    writeFile(other, entries(1));
    {
        App second(service->bus, {other},
                   {{QStringLiteral("QUILLMARCH_AI_ORIGIN"), QString::fromStdString(fake.origin())}});
        EXPECT_EQ(second.finish(), 0) << "the second start hands its file over and ends";
    }
    ASSERT_TRUE(app->waitShows(QStringLiteral("b.po, "), true, 30000)) << "b.po opens in the sidebar";
    // The title names the current document (and marks it unsaved while the run's answers are not).
    const auto showsTheSheetsDocument = [&] { return App::title(window).starts_with("Quillmarch — uk.po"); };
    EXPECT_TRUE(showsTheSheetsDocument()) << "the sheet's document stays current";

    ASSERT_TRUE(App::keysToFocus("Escape"));
    ASSERT_TRUE(app->waitFor({QStringLiteral("Готово"), App::Kind::button}, 15000)) << "Escape stops the run";
    EXPECT_TRUE(showsTheSheetsDocument());
    ASSERT_TRUE(App::keysToFocus("Return"));
    EXPECT_TRUE(app->windowGone("^ШІ-переклад$")) << "Return closes the result";
    EXPECT_TRUE(showsTheSheetsDocument()) << "what the run changed stays in front";

    ASSERT_EQ(::kill(static_cast<pid_t>(app->pid()), SIGTERM), 0);
    EXPECT_EQ(app->finish(5000), 0);
    expectOnDisk(15);
}

TEST(AIOriginTest, AnOriginOffThisMachineStopsTheStart) {
    QProcess app;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLMARCH_AI_ORIGIN"), QStringLiteral("https://api.openai.com"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    app.setProcessEnvironment(environment);
    app.start(QString::fromStdString(quillmarchBinary().string()), {});
    ASSERT_TRUE(app.waitForFinished(60000));
    EXPECT_EQ(app.exitCode(), 1);
    EXPECT_EQ(app.readAllStandardError().trimmed().toStdString(),
              "QUILLMARCH_AI_ORIGIN is not a loopback origin: https://api.openai.com");
}

#else

TEST(AIJourneyTest, NeedsTheFakeServiceAndATestBuild) {
    GTEST_SKIP() << "built without cpp-httplib or without QUILLMARCH_AI_ORIGIN_OVERRIDE";
}

#endif
