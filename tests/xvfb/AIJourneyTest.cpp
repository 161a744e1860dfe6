// AI translation with the real program: the API key in a real Secret Service on the test's own bus, the
// program's requests sent to the fake service on this machine (a test build reads its origin from the
// environment), the run started with its menu key and clicked through, the answers on disk.

#include <gtest/gtest.h>

#if QUILLMARCH_HAVE_HTTPLIB && QUILLMARCH_AI_ORIGIN_OVERRIDE

#include "app/ai/AIKeychain.h"
#include "app/ai/AIProvider.h"
#include "app/platform/SettingsStore.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/FakeAIProvider.h"
#include "tests/support/app/KeyringDaemon.h"
#include "tests/xvfb/JourneyHarness.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gio/gio.h>

#include <cstdlib>
#include <string>

using namespace TestSupport;
using Journey::App;
using Journey::message;

namespace {

constexpr char sentinel[] = "sk-SENTINEL-journey-5c2e";

const std::string catalogText = "msgid \"\"\nmsgstr \"\"\n\"Language: uk\\n\"\n"
                                "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                "msgid \"Open\"\nmsgstr \"\"\n\nmsgid \"Close\"\nmsgstr \"\"\n";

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

TEST(AIJourneyTest, TranslateFromTheMenuKeyAgainstTheFakeService) {
    for (const char *tool : {"xdotool", "dbus-daemon", "gnome-keyring-daemon", "msgfmt", "msgunfmt"})
        if (!hasCommand(tool))
            GTEST_SKIP() << tool << " is not installed";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    Journey::SessionBus bus;
    ASSERT_FALSE(bus.address().empty());
    KeyringDaemon keyring;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(bus.address()));
    ASSERT_TRUE(keyring.start(bus.connection(), environment)) << keyring.output().toStdString();
    storeKey(bus.address());

    FakeAIProvider fake;
    fake.script({{200,
                  FakeAIProvider::answer(VelaUI::AIProvider::openai,
                                         R"({"translations":[{"id":"1","forms":["Відкрити"]},)"
                                         R"({"id":"2","forms":["Закрити"]}]})"),
                  {},
                  std::chrono::milliseconds(2000)}});

    TempDir dir;
    const auto po = dir / "uk.po";
    writeFile(po, catalogText);
    App app(bus, {po}, {{QStringLiteral("QUILLMARCH_AI_ORIGIN"), QString::fromStdString(fake.origin())}});
    ASSERT_TRUE(app.started());
    const std::string window = app.window("^Quillmarch — uk.po");
    ASSERT_FALSE(window.empty());

    // The key was stored before the start: the menu key opens the sheet, not the settings.
    const QString consent = QStringLiteral("Погоджуюся надсилати рядки каталогів до OpenAI");
    ASSERT_TRUE(app.keys(window, "ctrl+shift+t"));
    ASSERT_TRUE(app.waitFor({consent})) << "Ctrl+Shift+T opens the AI translation sheet";
    const std::string sheet = app.window("^ШІ-переклад$", 10);
    ASSERT_TRUE(app.click({consent}));
    ASSERT_TRUE(app.click({QStringLiteral("Перекласти 2"), App::Kind::button}));
    if (app.waitFor({QStringLiteral("Зупинити"), App::Kind::button}, 5000))
        Journey::screenshot(sheet.empty() ? "root" : sheet, "journey-ai-progress");
    ASSERT_TRUE(app.waitFor({QStringLiteral("Готово"), App::Kind::button})) << "the run ends";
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

    ASSERT_TRUE(app.click({QStringLiteral("Готово"), App::Kind::button}));
    EXPECT_TRUE(app.waitShows(QStringLiteral("Готово"), false)) << "the sheet closes";
    ASSERT_TRUE(app.keys(window, "ctrl+q"));
    EXPECT_EQ(app.finish(), 0);
}

TEST(AIJourneyTest, AnOriginOffThisMachineStopsTheStart) {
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
