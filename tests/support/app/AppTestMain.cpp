// The application tests' entry point: one QApplication for the whole run, and for every test fresh HOME and
// XDG folders, so a test never sees the user's settings, keyring or recent files, nor another test's.

#include "app/views/Accessibility.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

class FreshHomePerTest : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo &) override {
        home_ = std::make_unique<TestSupport::TempDir>();
        const auto &root = home_->path();
        for (const char *sub : {"home", "config", "data", "cache", "runtime"})
            std::filesystem::create_directories(root / sub);
        std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    }
    void OnTestEnd(const testing::TestInfo &) override { home_.reset(); }

private:
    std::unique_ptr<TestSupport::TempDir> home_;
};

} // namespace

int main(int argc, char **argv) {
    // Offscreen unless a runner chose a platform (the Xvfb suite runs on xcb).
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never reach the user's session bus, keyring or desktop from a test.
    if (!std::getenv("QUILLMARCH_TEST_KEEP_BUS"))
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("QT_LOGGING_RULES", "qt.qpa.*=false", 0);
    testing::InitGoogleTest(&argc, argv);
    // The first test replaces these; until then the application needs a private runtime folder too.
    TestSupport::TempDir startupRuntime;
    setenv("XDG_RUNTIME_DIR", startupRuntime.path().c_str(), 1);
    std::filesystem::permissions(startupRuntime.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    QApplication app(argc, argv);
    VelaUI::Accessibility::install();
    testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest);
    return RUN_ALL_TESTS();
}
