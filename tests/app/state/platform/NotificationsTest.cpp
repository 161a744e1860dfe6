/*
 * Checks that the shared announcer is a single object, that each post reaches its connected
 * observers exactly once, and that dropped paths arrive unchanged and in order.
 */
#include "app/state/platform/Notifications.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using VelaUI::Notifications;

TEST(NotificationsTest, EachAnnouncementReachesItsObserversOnceWithItsPaths) {
    Notifications &shared = Notifications::shared();
    EXPECT_EQ(&shared, &Notifications::shared());

    int focus = 0, ai = 0;
    std::vector<std::vector<std::filesystem::path>> dropped;
    // Context of the three connections. Declared after the counters, it is destroyed before them,
    // so the connections end while the captured locals still exist.
    QObject observer;
    QObject::connect(&shared, &Notifications::focusPOSearch, &observer, [&] { ++focus; });
    QObject::connect(&shared, &Notifications::aiConfigurationChanged, &observer, [&] { ++ai; });
    QObject::connect(&shared, &Notifications::openDroppedFiles, &observer,
                     [&](const std::vector<std::filesystem::path> &paths) { dropped.push_back(paths); });

    shared.postFocusPOSearch();
    // Non-ASCII letters, a space and a comma would expose any splitting or re-encoding of the
    // paths.
    shared.postOpenDroppedFiles({"/tmp/а б.po", "/tmp/x,y.pot"});
    shared.postAIConfigurationChanged();
    EXPECT_EQ(focus, 1);
    EXPECT_EQ(ai, 1);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0], (std::vector<std::filesystem::path>{"/tmp/а б.po", "/tmp/x,y.pot"}));

    // A separate object (as a test hands over) does not reach the shared one's observers.
    Notifications own;
    own.postFocusPOSearch();
    EXPECT_EQ(focus, 1);
}
