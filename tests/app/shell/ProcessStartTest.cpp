// The real executable: files given as arguments open in order, a second start hands its files to the
// first over the session bus and ends, and SIGTERM quits through the workspace's check (which remembers the
// session). Every start has the test's own HOME and settings.

#include "app/facts/SettingsStore.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

const std::string poText = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                           "msgid \"One\"\nmsgstr \"\"\n";

// Builds a new store on every call, so a polling test does not go on using one that was made
// before the child process wrote its settings.
QStringList stored(const char *key) {
    return VelaUI::IniSettingsStore().stringList(QString::fromLatin1(key));
}

// Keeps the order given, so comparing with a stored list checks the order as well as the names.
QStringList paths(std::initializer_list<fs::path> files) {
    QStringList list;
    for (const auto &file : files)
        list.push_back(QString::fromStdString(file.string()));
    return list;
}

} // namespace

TEST(ProcessStartTest, ArgumentsOpenInOrderAndSigtermQuitsThroughTheCheck) {
    TempDir dir;
    // "b" is passed before "a" on purpose: a program that sorted its arguments would store the
    // reverse and fail the last check.
    const fs::path b = dir / "b.po", a = dir / "a.po";
    writeFile(b, poText);
    writeFile(a, poText);
    QProcess app;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Without the address this start does not find the bus named in the tester's environment,
    // where another instance could take over its files.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    app.setProcessEnvironment(environment);
    app.start(QString::fromStdString(quillmarchBinary().string()), paths({b, a}));
    ASSERT_TRUE(app.waitForStarted(30000));
    // Two recent files show that both arguments have been opened. A signal sent sooner could end
    // the program with a shorter session than the one expected below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored("recentFiles").size() == 2; }, 30000));
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(30000));
    // QProcess reports a process that died of a signal as a crash, so a normal exit shows that
    // SIGTERM was handled and did not simply kill the program.
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_EQ(stored("openFiles"), paths({b, a})) << "the session is remembered in argument order";
}

TEST(ProcessStartTest, ASecondStartHandsItsFilesToTheFirstOverTheSessionBus) {
    // The first command gives the test a bus of its own, and the script uses the second to ask
    // whether the name is taken.
    if (!hasCommand("dbus-run-session") || !hasCommand("dbus-send"))
        GTEST_SKIP() << "dbus-run-session is not installed";
    TempDir dir;
    const fs::path a = dir / "a.po", c = dir / "c.po";
    writeFile(a, poText);
    writeFile(c, poText);
    // The script polls up to 300 times, 0.1 s apart, for the bus name, so the second start cannot
    // race the first for it. It then times the second start, turning nanoseconds into
    // milliseconds, and polls as long again for c.po in the settings file before it stops the
    // first instance.
    const fs::path script = dir / "run.sh";
    // The first instance runs until it has opened c.po; the second must be done well within a second.
    writeFile(script,
              "set -u\n"
              "\"$1\" \"$2\" & first=$!\n"
              "for i in $(seq 300); do dbus-send --session --print-reply --dest=org.freedesktop.DBus "
              "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:io.quillmarch.Quillmarch "
              "2>/dev/null | grep -q true && break; sleep 0.1; done\n"
              "start=$(date +%s%N)\n"
              "\"$1\" \"$3\"; echo \"second $? $(( ($(date +%s%N) - start) / 1000000 ))\"\n"
              "for i in $(seq 300); do grep -q c.po \"$4\" 2>/dev/null && break; sleep 0.1; done\n"
              "kill -TERM $first; wait $first; echo \"first $?\"\n");
    QProcess session;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    session.setProcessEnvironment(environment);
    // What follows the script's path becomes its $1 to $4: the executable, the first file, the
    // second file and the settings file to search.
    session.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("sh"), QString::fromStdString(script.string()),
                   QString::fromStdString(quillmarchBinary().string()), QString::fromStdString(a.string()),
                   QString::fromStdString(c.string()),
                   QString::fromStdString(VelaUI::IniSettingsStore::defaultFile().string())});
    // The two polling loops can sleep for about 30 s each, so the limit lies well above their sum.
    ASSERT_TRUE(session.waitForFinished(120000));
    const std::string out = session.readAllStandardOutput().toStdString();
    int secondStatus = -1, secondMs = -1, firstStatus = -1;
    // All three numbers must be found: "second 0 140" followed by "first 0" gives 0, 140 and 0.
    // Any other text at the start of the output stops the match, and the output is then printed
    // with the failure.
    ASSERT_EQ(std::sscanf(out.c_str(), "second %d %d\nfirst %d", &secondStatus, &secondMs, &firstStatus), 3)
        << out << session.readAllStandardError().toStdString();
    EXPECT_EQ(secondStatus, 0);
    // Within a second; a sanitized build starts several times slower.
#ifdef __SANITIZE_ADDRESS__
    constexpr int limitMs = 15000;
#else
    constexpr int limitMs = 1000;
#endif
    EXPECT_LT(secondMs, limitMs) << "the second start ends quickly";
    EXPECT_EQ(firstStatus, 0);
    // The first instance was started with a.po alone, so c.po behind it can only have come from
    // the second start.
    EXPECT_EQ(stored("openFiles"), paths({a, c})) << "the first instance opened the second's file";
}

TEST(ProcessStartTest, WithoutASessionBusEachStartRunsOnItsOwn) {
    TempDir dir;
    const fs::path a = dir / "a.po";
    writeFile(a, poText);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess first, second;
    // Both processes get the same file and the same environment, so nothing but the missing bus
    // keeps the second from handing its file over.
    for (QProcess *app : {&first, &second}) {
        app->setProcessEnvironment(environment);
        app->start(QString::fromStdString(quillmarchBinary().string()), paths({a}));
        ASSERT_TRUE(app->waitForStarted(30000));
    }
    // One stored file is enough here, since both starts write the same path. It shows that at
    // least one of them has got as far as opening it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stored("recentFiles").isEmpty(); }, 30000));
    EXPECT_FALSE(second.waitForFinished(1500)) << "the second start did not end: it runs on its own";
    // Each process needs its own signal and must end with status 0, whether or not the other has
    // already gone.
    for (QProcess *app : {&first, &second}) {
        ::kill(static_cast<pid_t>(app->processId()), SIGTERM);
        EXPECT_TRUE(app->waitForFinished(30000));
        EXPECT_EQ(app->exitCode(), 0);
    }
}
