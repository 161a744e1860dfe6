/*
 * Checks what the test program's main promises each test: private folders named by the
 * environment, no session bus, and an application object that can draw widgets without a screen.
 */
#include "tests/support/TestSupport.h"
#include "tests/support/app/Screenshot.h"

#include <QApplication>
#include <QLabel>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(AppHarnessTest, EachTestGetsFreshHomeAndConfigFolders) {
    // Static so that it outlives the test body: with repeated runs in one process, each compares
    // its folder with the one before. On the first run it is empty.
    static std::string previousConfig;
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    EXPECT_NE(config, previousConfig);
    previousConfig = config;
    EXPECT_TRUE(std::filesystem::is_directory(config));
    EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString(), config);
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
}

TEST(AppHarnessTest, SecondTestSeesAnotherHome) {
    // Runs after the first in the same process and must not see its folders.
    EXPECT_TRUE(std::filesystem::is_empty(std::getenv("HOME")));
}

TEST(AppHarnessTest, OffscreenWidgetsRenderAndScreenshotsLandInArtifacts) {
    ASSERT_NE(qApp, nullptr);
    QLabel label(QStringLiteral("Переклад"));
    label.resize(200, 40);
    label.show();
    auto file = TestSupport::saveScreenshot(label, "harness-label");
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_GT(std::filesystem::file_size(file), 100u);
}

} // namespace
