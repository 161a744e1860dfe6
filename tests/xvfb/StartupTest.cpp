// The real executable on a real X server: it starts, shows its window in the interface language, and a
// screenshot of that window lands in the artifacts.

#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

    auto file = artifactsDir() / "xvfb-startup.png";
    std::filesystem::remove(file);
    auto shot = run("import -window " + shellQuote(window) + " " + shellQuote(file.string()));
    EXPECT_EQ(shot.status, 0) << shot.err;
    EXPECT_GT(std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0u, 1000u);

    EXPECT_EQ(app.state(), QProcess::Running);
    app.terminate();
    EXPECT_TRUE(app.waitForFinished(30000));
}
