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
