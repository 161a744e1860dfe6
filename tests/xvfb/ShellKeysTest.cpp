// Real key events on a real X server reach the menu bar's actions while the focus is in the main window:
// each key's effect is seen from outside (the window's title, a new window, the file on disk).

#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace TestSupport;

namespace {

// The visible windows of the process whose name matches the pattern, first one. Without --all the search
// would take any window of the process, whatever its name.
std::string findWindow(qint64 pid, const std::string &pattern, int seconds = 30) {
    auto found =
        run("timeout " + std::to_string(seconds) + " xdotool search --all --sync --onlyvisible --pid " +
            std::to_string(pid) + " --name " + shellQuote(pattern));
    return found.status == 0 ? found.out.substr(0, found.out.find('\n')) : std::string();
}

} // namespace

TEST(ShellKeysTest, MenuKeysReachTheirActionsFromTheMainWindow) {
    if (!hasCommand("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    TempDir dir;
    const auto a = dir / "a.po";
    const auto b = dir / "b.po";
    const std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                           "msgid \"One\"\nmsgstr \"\"\n\nmsgid \"Two\"\nmsgstr \"Два\"\n";
    writeFile(a, po);
    writeFile(b, po);

    QProcess app;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("uk"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QString::fromStdString(quillmarchBinary().string()),
              {QString::fromStdString(a.string()), QString::fromStdString(b.string())});
    ASSERT_TRUE(app.waitForStarted(30000));
    const std::string window = findWindow(app.processId(), "^Quillmarch — b.po$");
    ASSERT_FALSE(window.empty()) << "the main window shows the last opened file";
    auto key = [&](const char *keys) {
        auto r = run("xdotool windowfocus --sync " + window + " key --clearmodifiers " + keys);
        EXPECT_EQ(r.status, 0) << keys << r.err;
    };

    // Ctrl+PgDown: the next file, wrapping around.
    key("ctrl+Next");
    EXPECT_FALSE(findWindow(app.processId(), "^Quillmarch — a.po$", 10).empty()) << "Ctrl+PgDown";

    // From the header (Ctrl+Shift+H), Ctrl+Return twice selects "Two"; Ctrl+Shift+Backspace clears it and
    // the automatic save writes the file without its translation. A slow start may still be choosing the
    // first selection when the keys arrive: the sequence is sent again then (clearing twice is harmless).
    bool cleared = false;
    for (int attempt = 0; attempt < 3 && !cleared; ++attempt) {
        key("ctrl+shift+h");
        key("ctrl+Return");
        key("ctrl+Return");
        key("ctrl+shift+BackSpace");
        cleared = QTest::qWaitFor([&] { return readFile(a).find("Два") == std::string::npos; }, 15000);
    }
    EXPECT_TRUE(cleared) << "Ctrl+Shift+H, Ctrl+Return, Ctrl+Shift+Backspace: " << readFile(a);
    EXPECT_NE(readFile(b).find("Два"), std::string::npos) << "the other file is untouched";

    // Ctrl+Shift+T without AI set up opens the settings on the AI tab.
    key("ctrl+shift+t");
    EXPECT_FALSE(findWindow(app.processId(), "^ШІ$", 10).empty()) << "Ctrl+Shift+T";

    // Ctrl+Alt+P opens the properties sheet of the current file over the main window.
    key("ctrl+alt+p");
    EXPECT_FALSE(findWindow(app.processId(), "^Властивості перекладу$", 10).empty()) << "Ctrl+Alt+P";

    app.terminate();
    EXPECT_TRUE(app.waitForFinished(30000));
}
