#pragma once

// Undo with named groups, one group per turn of the main loop, and removal of one target's steps from
// anywhere in the stacks (which QUndoStack cannot do).

#include "app/state/platform/Scheduler.h"

#include <QObject>

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace VelaUI {

class UndoManager : public QObject {
    Q_OBJECT

public:
    // levels: how many groups the undo stack keeps (the oldest go first); 0 keeps every group.
    explicit UndoManager(Scheduler &scheduler, std::size_t levels = 100, QObject *parent = nullptr);
    ~UndoManager() override;

    // Registers the step that reverses a change just made. While undoing, it lands on the redo stack;
    // while redoing, on the undo stack; otherwise in the group of this turn, and the redo stack is cleared.
    void registerUndo(const void *target, std::function<void()> action);
    // Names the group being built (while undoing or redoing: the one that will reverse it), or else the
    // newest group on the undo stack.
    void setActionName(const std::string &name);

    std::string undoActionName() const;
    std::string redoActionName() const;
    bool canUndo() const;
    bool canRedo() const;
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }
    // Groups on each stack (the undo count includes the group still open in this turn).
    std::size_t undoGroupCount() const;
    std::size_t redoGroupCount() const { return redo_.size(); }
    std::size_t levels() const { return levels_; }

    // Both close the group of this turn first. Steps of a group run newest first.
    void undo();
    void redo();

    void removeAllActions();
    // Removes that target's steps everywhere; groups left without steps disappear.
    void removeAllActions(const void *target);

Q_SIGNALS:
    void groupClosed();
    void didUndo();
    void didRedo();
    void canUndoChanged(bool canUndo);
    void canRedoChanged(bool canRedo);

private:
    struct Step {
        const void *target;
        std::function<void()> action;
    };
    struct Group {
        std::vector<Step> steps;
        std::string name;
    };

    void closeOpenGroup();
    // Pushes onto a stack, dropping its oldest groups beyond the levels.
    void push(std::deque<Group> &stack, Group group);
    void replay(bool undoing);
    // Emits canUndoChanged/canRedoChanged for whatever changed since the values given.
    void announce(bool couldUndo, bool couldRedo);

    Scheduler &scheduler_;
    std::size_t levels_;
    std::deque<Group> undo_; // oldest first
    std::deque<Group> redo_; // oldest first
    std::optional<Group> open_;
    std::optional<Group> collecting_; // the reverse of the group being undone or redone
    bool closePosted_ = false;
    bool undoing_ = false;
    bool redoing_ = false;
};

} // namespace VelaUI
