/*
 * Drives the undo manager through changes that register their own reversal and checks its groups,
 * names, limits and signals. Registrations collect in an open group, which a call posted to the
 * scheduler closes on the next turn; undo closes it earlier if it must. A step that registers
 * again while it is being undone lands on the redo stack, and the other way round, which keeps
 * both directions going. Most tests use a manual scheduler, so a turn ends exactly when runPosted
 * is called, while the last one relies on the real event loop.
 */
#include "app/state/platform/UndoManager.h"

#include "app/state/platform/QtScheduler.h"
#include "tests/support/app/ManualScheduler.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using TestSupport::ManualScheduler;
using VelaUI::UndoManager;

namespace {

// A value whose every change registers its own reversal under the same name, as the documents do.
struct Field {
    // Held by reference: the manager must exist before the Field and stay alive as long as it is
    // set.
    UndoManager &undo;
    std::string value;
    std::string name = "Введення";

    void set(const std::string &newValue) { set(newValue, name); }
    // Called both for a fresh change and from inside undo or redo. From a to b it registers a step
    // back to a; running that step calls set again, which registers the way forward to b.
    void set(const std::string &newValue, const std::string &stepName) {
        const std::string old = value;
        value = newValue;
        // The first argument is the target that removeAllActions matches. The step keeps a bare
        // pointer to this Field, so the Field must outlive every step that may still run.
        undo.registerUndo(this, [this, old, stepName] { set(old, stepName); });
        // Names the whole open group, so the last name set in a turn wins.
        undo.setActionName(stepName);
    }
};

// Counting starts at construction, so tests create this after their preparation when only later
// signals matter.
struct Spies {
    explicit Spies(UndoManager &undo)
        : closed(&undo, &UndoManager::groupClosed), undone(&undo, &UndoManager::didUndo),
          redone(&undo, &UndoManager::didRedo), canUndo(&undo, &UndoManager::canUndoChanged),
          canRedo(&undo, &UndoManager::canRedoChanged) {}
    QSignalSpy closed, undone, redone, canUndo, canRedo;

    // The arguments of every canUndoChanged or canRedoChanged so far.
    static std::vector<bool> values(const QSignalSpy &spy) {
        std::vector<bool> out;
        for (const auto &args : spy)
            out.push_back(args.at(0).toBool());
        return out;
    }
};

class UndoManagerTest : public testing::Test {
protected:
    // One change in a turn of its own, so it forms its own group.
    void changeInOwnTurn(Field &field, const std::string &value) {
        // The change opens a group and posts its close; running the posted call then ends the
        // turn. Without it the next change would join the same group.
        field.set(value);
        scheduler.runPosted();
    }

    // Declared before the manager, which is built from it, and therefore destroyed after it.
    ManualScheduler scheduler;
    UndoManager undo{scheduler};
};

} // namespace

TEST_F(UndoManagerTest, AStepRegisteredWhileUndoingLandsOnRedoSoUndoAndRedoAlternateIndefinitely) {
    Field field{undo, "a"};
    changeInOwnTurn(field, "b");
    field.name = "Вставлення";
    changeInOwnTurn(field, "c");

    // Each round walks c, b, a and back to c. If a step were lost or doubled in either direction,
    // the group counts would be off by the next round.
    for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(undo.undoActionName(), "Вставлення");
        undo.undo();
        EXPECT_EQ(field.value, "b");
        EXPECT_EQ(undo.redoActionName(), "Вставлення");
        EXPECT_EQ(undo.undoActionName(), "Введення");
        undo.undo();
        EXPECT_EQ(field.value, "a");
        EXPECT_FALSE(undo.canUndo());
        EXPECT_EQ(undo.redoGroupCount(), 2u);
        undo.redo();
        undo.redo();
        EXPECT_EQ(field.value, "c");
        EXPECT_FALSE(undo.canRedo());
        EXPECT_EQ(undo.undoGroupCount(), 2u);
    }
}

TEST_F(UndoManagerTest, FlagsTellWhetherAStepRunsAsUndoOrRedo) {
    std::vector<std::string> seen;
    // The step registers itself again on each run, and the manager's copies still refer to these
    // locals, so step and seen must outlive the undo and redo below.
    std::function<void()> step = [&] {
        seen.push_back(undo.isUndoing() ? "undoing" : undo.isRedoing() ? "redoing" : "neither");
        undo.registerUndo(this, step);
        // The name belongs to the group now being built: set during an undo it labels the redo
        // step, and set during a redo it labels the undo step.
        undo.setActionName(undo.isUndoing() ? "Повторити це" : "Відмінити це");
    };
    undo.registerUndo(this, step);
    undo.setActionName("Відмінити це");
    undo.undo();
    EXPECT_EQ(undo.redoActionName(), "Повторити це");
    undo.redo();
    EXPECT_EQ(undo.undoActionName(), "Відмінити це");
    EXPECT_EQ(seen, (std::vector<std::string>{"undoing", "redoing"}));
    EXPECT_FALSE(undo.isUndoing());
    EXPECT_FALSE(undo.isRedoing());
}

TEST_F(UndoManagerTest, ANewRegistrationClearsRedo) {
    Field field{undo, "a"};
    changeInOwnTurn(field, "b");
    changeInOwnTurn(field, "c");
    undo.undo();
    ASSERT_TRUE(undo.canRedo());
    // Left open on purpose: the redo stack empties at registration, not when the group closes. The
    // undo below then takes x back to b.
    field.set("x");
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.redoGroupCount(), 0u);
    undo.undo();
    EXPECT_EQ(field.value, "b");
}

TEST_F(UndoManagerTest, OfOneHundredAndOneGroupsTheNewestHundredAreKept) {
    Field field{undo, "0"};
    for (int i = 1; i <= 101; ++i) {
        field.set(std::to_string(i));
        scheduler.runPosted();
    }
    EXPECT_EQ(undo.undoGroupCount(), 100u);
    EXPECT_EQ(undo.levels(), 100u);
    // The first change, 0 to 1, fell off the bottom when the 101st arrived, so a hundred undos end
    // at 1 and not at 0.
    while (undo.canUndo())
        undo.undo();
    EXPECT_EQ(field.value, "1") << "the oldest change is no longer undoable";
    EXPECT_EQ(undo.redoGroupCount(), 100u);
    while (undo.canRedo())
        undo.redo();
    EXPECT_EQ(field.value, "101");

    ManualScheduler otherScheduler;
    UndoManager small(otherScheduler, 3);
    Field other{small, "0"};
    for (int i = 1; i <= 5; ++i) {
        other.set(std::to_string(i));
        otherScheduler.runPosted();
    }
    EXPECT_EQ(small.undoGroupCount(), 3u);
}

TEST_F(UndoManagerTest, RemovingOneTargetsStepsLeavesTheOthersAndDropsEmptiedGroups) {
    Field a{undo, "a0", "A"}, b{undo, "b0", "B"};
    changeInOwnTurn(a, "a1"); // group 1: a only
    // Both fields change in one turn and b sets the name last, so group 2 is called AB.
    b.name = "AB";
    a.set("a2"); // group 2: a and b
    changeInOwnTurn(b, "b1");
    b.name = "B";
    changeInOwnTurn(b, "b2"); // group 3: b only
    a.name = "A";
    changeInOwnTurn(a, "a3"); // group 4: a only, then undone onto redo
    undo.undo();
    a.set("a3-open"); // clears redo again: keep a redo step to strip
    undo.undo();
    ASSERT_EQ(undo.redoGroupCount(), 1u);
    ASSERT_EQ(undo.undoGroupCount(), 3u);
    Spies spies(undo);

    // Group 1 held only a's step and vanishes, group 2 keeps b's step, and group 3 is untouched.
    // The redo stack held a alone and becomes empty.
    undo.removeAllActions(&a);
    EXPECT_EQ(undo.undoGroupCount(), 2u) << "the group of a alone is gone";
    EXPECT_EQ(undo.redoGroupCount(), 0u);
    EXPECT_EQ(Spies::values(spies.canRedo), std::vector<bool>{false});
    // Two undo groups remain, so whether undo is possible did not change and no signal is due.
    EXPECT_EQ(spies.canUndo.count(), 0);
    EXPECT_EQ(undo.undoActionName(), "B");
    undo.undo();
    undo.undo();
    EXPECT_EQ(b.value, "b0");
    EXPECT_EQ(a.value, "a2") << "a's steps were removed";
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(UndoManagerTest, RemovingEverythingEmptiesBothStacksAndTheOpenGroup) {
    Field field{undo, "a"};
    changeInOwnTurn(field, "b");
    changeInOwnTurn(field, "c");
    undo.undo();
    field.set("d"); // clears redo; open group
    undo.undo();    // redo has one group again
    field.set("e"); // open group, redo cleared
    Spies spies(undo);
    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(Spies::values(spies.canUndo), std::vector<bool>{false});
    // The close posted by the last set is still queued here; it must find nothing to close and
    // announce nothing.
    scheduler.runPosted();
    EXPECT_EQ(spies.closed.count(), 0) << "the removed open group is not closed later";
    changeInOwnTurn(field, "f");
    EXPECT_EQ(spies.closed.count(), 1);
    EXPECT_EQ(undo.undoGroupCount(), 1u);
}

TEST_F(UndoManagerTest, RegistrationsOfOneTurnFormOneGroupClosedOnTheNextTurn) {
    Spies spies(undo);
    std::vector<int> order;
    for (int i = 1; i <= 3; ++i)
        undo.registerUndo(this, [&order, i] { order.push_back(i); });
    undo.setActionName("Три кроки");
    EXPECT_EQ(spies.closed.count(), 0);
    EXPECT_EQ(scheduler.runOneTurn(), 1u) << "one posted close, not one per registration";
    EXPECT_EQ(spies.closed.count(), 1);
    undo.registerUndo(this, [&order] { order.push_back(4); });
    scheduler.runPosted();
    EXPECT_EQ(spies.closed.count(), 2);
    EXPECT_EQ(undo.undoGroupCount(), 2u);
    undo.undo();
    undo.undo();
    // Groups are undone newest first, and the steps inside a group in reverse order too: 4 from
    // the second group, then 3, 2, 1 from the first.
    EXPECT_EQ(order, (std::vector<int>{4, 3, 2, 1}));
    EXPECT_EQ(undo.redoActionName(), "") << "the steps re-registered nothing";
}

TEST_F(UndoManagerTest, UndoClosesTheOpenGroupFirst) {
    Field field{undo, "a"};
    Spies spies(undo);
    field.set("b");
    field.set("c");
    undo.undo(); // same turn
    EXPECT_EQ(field.value, "a");
    EXPECT_EQ(spies.closed.count(), 1);
    scheduler.runPosted();
    EXPECT_EQ(spies.closed.count(), 1) << "the posted close finds nothing left to close";
    EXPECT_EQ(undo.redoActionName(), "Введення");
    undo.redo();
    // Undoing ran set to b and then to a, so the redo group holds the reversals in that order. Run
    // backwards they go to b and then to c.
    EXPECT_EQ(field.value, "c");
}

TEST_F(UndoManagerTest, EachSignalFiresOncePerChange) {
    Field field{undo, "a"};
    Spies spies(undo);
    // Shares a turn with the change to c, so the three changes make two groups.
    field.set("b");
    changeInOwnTurn(field, "c");
    changeInOwnTurn(field, "d");
    // Only the first registration turns the answer from false to true; later groups leave it true
    // and stay silent.
    EXPECT_EQ(Spies::values(spies.canUndo), std::vector<bool>{true});
    EXPECT_EQ(spies.closed.count(), 2);

    undo.undo();
    EXPECT_EQ(Spies::values(spies.canRedo), std::vector<bool>{true});
    undo.undo();
    // The first undo still left a group, so false is announced only by the second.
    EXPECT_EQ(Spies::values(spies.canUndo), (std::vector<bool>{true, false}));
    EXPECT_EQ(spies.undone.count(), 2);
    undo.undo(); // nothing to undo: no signal at all
    EXPECT_EQ(spies.undone.count(), 2);
    undo.redo();
    undo.redo();
    EXPECT_EQ(spies.redone.count(), 2);
    EXPECT_EQ(Spies::values(spies.canUndo), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(Spies::values(spies.canRedo), (std::vector<bool>{true, false}));
    EXPECT_EQ(spies.closed.count(), 2) << "undo and redo build no groups of their own";
}

TEST(UndoManagerRealLoopTest, RegistrationsOfOneLoopTurnFormOneGroup) {
    VelaUI::QtScheduler scheduler;
    UndoManager undo(scheduler);
    QSignalSpy closed(&undo, &UndoManager::groupClosed);
    int value = 0;
    auto change = [&](int to) {
        const int old = value;
        value = to;
        // Registers nothing when it runs, so undoing leaves no redo here; only the grouping is of
        // interest.
        undo.registerUndo(&value, [&value, old] { value = old; });
    };
    change(1);
    change(2);
    // Spins the event loop until the posted close runs. The next change then falls into a new turn
    // and a new group.
    ASSERT_TRUE(closed.wait(10000));
    EXPECT_EQ(closed.count(), 1);
    change(3);
    ASSERT_TRUE(closed.wait(10000));
    EXPECT_EQ(undo.undoGroupCount(), 2u);
    undo.undo();
    EXPECT_EQ(value, 2);
    undo.undo();
    // One undo reverses both changes of the first group: from 2 to 1, then from 1 to 0.
    EXPECT_EQ(value, 0);
}
