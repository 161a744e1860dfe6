// The real executable on a real X server: it starts, shows its window in the interface language, and a
// screenshot of that window lands in the artifacts.

#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using namespace TestSupport;

TEST(StartupTest, TheExecutableShowsItsWindowOnTheDisplay) {
    for (const char *tool : {"xdotool", "import"})
        if (!hasCommand(tool))
            GTEST_SKIP() << tool << " is not installed";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);

    QProcess app;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("uk"));
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QString::fromStdString(quillmarchBinary().string()), {});
    ASSERT_TRUE(app.waitForStarted(30000));

    // --sync waits until the window is mapped (--all: of this process and with this name); the timeout only
    // bounds a start that never shows one.
    auto found = run("timeout 60 xdotool search --all --sync --onlyvisible --pid " +
                     std::to_string(app.processId()) + " --name '^Quillmarch$'");
    ASSERT_EQ(found.status, 0) << found.err;
    const std::string window = found.out.substr(0, found.out.find('\n'));

    // A window is mapped a moment before its first paint, when a shot of it is one flat colour: a few
    // hundred bytes of PNG. Shots are taken again until the painted window shows or time runs out.
    auto file = artifactsDir() / "xvfb-startup.png";
    auto size = [&] { return std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0u; };
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::filesystem::remove(file);
        auto shot = run("import -window " + shellQuote(window) + " " + shellQuote(file.string()));
        EXPECT_EQ(shot.status, 0) << shot.err;
        if (shot.status != 0 || size() > 1000u)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_GT(size(), 1000u);

    EXPECT_EQ(app.state(), QProcess::Running);
    app.terminate();
    EXPECT_TRUE(app.waitForFinished(30000));
}

// A start with HOME unset (a service, `env -i`, a cron job) keeps the settings and the recent list in the
// account's home, as GLib's programs do, never in /. The program runs in a mount namespace of its own where
// / is read-only and the account's home is a folder of the test's, so neither the real / nor the real home
// is touched; the account's home is what the namespace's user (root inside it) has in the account entries.
TEST(StartupTest, WithoutHomeTheSettingsAndTheRecentListGoToTheAccountsHome) {
    if (!hasCommand("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    if (run("unshare -rm --propagation private true").status != 0)
        GTEST_SKIP() << "no mount namespace of our own (unshare -rm) on this system";
    TempDir dir;
    const auto catalog = dir / "good.po";
    writeFile(catalog, "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                       "msgid \"Hello\"\nmsgstr \"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD1\x96\xD1\x82\"\n");
    const auto home = dir / "home", runtime = dir / "runtime";
    const QString script = QStringLiteral(
        "home=$(getent passwd \"$(id -u)\" | cut -d: -f6); [ -d \"$home\" ] || exit 77; "
        "mount --bind \"$1\" \"$home\" && mount --bind \"$2\" \"$2\" && mount -o remount,bind,ro / || exit "
        "77; "
        "shift 2; exec env -u HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME XDG_RUNTIME_DIR=\"$runtime\" \"$@\"");
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

    QProcess app;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("uk"));
    // Without a session bus every start runs on its own.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("runtime"), QString::fromStdString(runtime.string()));
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral("unshare"),
              {QStringLiteral("-rm"), QStringLiteral("--propagation"), QStringLiteral("private"),
               QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
               QString::fromStdString(home.string()), QString::fromStdString(runtime.string()),
               QString::fromStdString(quillmarchBinary().string()),
               QString::fromStdString(catalog.string())});
    ASSERT_TRUE(app.waitForStarted(30000));
    // Every step execs the next, so the program keeps the started process's id.
    auto found = run("timeout 60 xdotool search --all --sync --onlyvisible --pid " +
                     std::to_string(app.processId()) + " --name 'good.po'");
    if (app.state() == QProcess::NotRunning && app.exitCode() == 77)
        GTEST_SKIP() << "the account's home could not be replaced in the namespace";
    ASSERT_EQ(found.status, 0) << found.err;

    // A quit request, as the desktop's log-out sends: the settings are written as the program ends.
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(60000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);

    EXPECT_TRUE(std::filesystem::is_regular_file(home / ".config" / "Quillmarch" / "Quillmarch.conf"));
    const auto recent = home / ".local" / "share" / "recently-used.xbel";
    ASSERT_TRUE(std::filesystem::is_regular_file(recent));
    EXPECT_NE(readFile(recent).find("good.po"), std::string::npos);
}
