/*
 * Checks both halves of a relaunch: the order in which the control asks, starts the helper and
 * quits, and the helper's wait for the old process to end. The first test puts recording callbacks
 * in place of the real actions and compares the sequence of calls. The second runs the real helper
 * with a sleeping process as the old instance and a small script as the new one.
 */
#include "app/facts/InterfaceLanguage.h"
#include "app/shell/ApplicationControlQt.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace VelaUI;

TEST(RelaunchTest, HelperStartsOnlyAfterAnApprovedQuitAndTheQuitAsksNothingMore) {
    std::vector<std::string> calls;
    bool approve = false;
    // The callbacks are, in order, the approval, the start of the helper, the quit and the report
    // of a failure. Each writes its name to the log, so one comparison checks both what ran and in
    // which order.
    ShellApplicationControl control({[&] {
                                         calls.push_back("approve");
                                         return approve;
                                     },
                                     [&](const std::string &, long long) {
                                         calls.push_back("helper");
                                         return true;
                                     },
                                     [&] { calls.push_back("quit"); }, [&] { calls.push_back("failed"); }});
    control.relaunch();
    EXPECT_EQ(calls, std::vector<std::string>{"approve"}) << "a refused quit leaves no helper behind";
    control.terminate();
    // The log was not cleared, so the second "approve" comes from terminate(), which also stops at
    // a refusal.
    EXPECT_EQ(calls, (std::vector<std::string>{"approve", "approve"}));

    calls.clear();
    approve = true;
    control.relaunch();
    // A single "approve" is expected: the quit that follows the helper must not ask the user
    // again.
    EXPECT_EQ(calls, (std::vector<std::string>{"approve", "helper", "quit"}));

    // A helper that cannot start leaves the application running: quitting would not restart it.
    calls.clear();
    ShellApplicationControl failing({[&] {
                                         calls.push_back("approve");
                                         return true;
                                     },
                                     [&](const std::string &, long long) {
                                         calls.push_back("helper");
                                         return false;
                                     },
                                     [&] { calls.push_back("quit"); }, [&] { calls.push_back("failed"); }});
    failing.relaunch();
    EXPECT_EQ(calls, (std::vector<std::string>{"approve", "helper", "failed"}));
}

TEST(RelaunchTest, HelperStartsTheExecutableOnceTheOldProcessHasEnded) {
    TestSupport::TempDir dir;
    // A path with a blank and a quote: it is an argument of the script, never part of its text.
    const auto marker = dir.path() / "started";
    const auto program = dir.path() / "new 'instance";
    TestSupport::writeFile(program, "#!/bin/sh\necho \"$$\" > '" + marker.string() + "'\n");
    ::chmod(program.c_str(), 0755);

    QProcess old;
    // Sleeps far longer than the test waits, so it ends only when it is killed below.
    old.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(old.waitForStarted(10000));
    ASSERT_TRUE(InterfaceLanguage::startRelaunchHelper(program.string(), old.processId()));
    QTest::qWait(400);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "nothing starts while the old process lives";

    old.kill();
    // This also collects the ended child. Until that happens its process ID still exists, so the
    // helper could go on waiting and the timer would start too early.
    ASSERT_TRUE(old.waitForFinished(10000));
    QElapsedTimer sinceExit;
    sinceExit.start();
    // The shell creates the file before echo writes into it, so the size is checked too.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::filesystem::exists(marker) && std::filesystem::file_size(marker) > 0; }, 10000));
    EXPECT_LT(sinceExit.elapsed(), 1000);
}
