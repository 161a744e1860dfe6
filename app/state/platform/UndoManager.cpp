/*
 * Gathers undo steps into groups and replays whole groups between an undo and a redo stack. Steps
 * registered in normal use join an open group, which a posted call moves to the undo stack on a
 * later turn of the main loop, unless undo or redo closes it sooner. During a replay, new steps go
 * to a separate collecting group, which ends up on the opposite stack.
 */
#include "app/state/platform/UndoManager.h"

#include <algorithm>

namespace VelaUI {

UndoManager::UndoManager(Scheduler &scheduler, std::size_t levels, QObject *parent)
    : QObject(parent), scheduler_(scheduler), levels_(levels) {}

UndoManager::~UndoManager() = default;

bool UndoManager::canUndo() const {
    return !undo_.empty() || (open_ && !open_->steps.empty());
}

bool UndoManager::canRedo() const {
    return !redo_.empty();
}

std::size_t UndoManager::undoGroupCount() const {
    // The open group adds one only if it has steps: with 100 levels full the count reads 101 until
    // that group closes and the oldest one is dropped.
    return undo_.size() + (open_ && !open_->steps.empty());
}

std::string UndoManager::undoActionName() const {
    if (open_ && !open_->steps.empty())
        return open_->name;
    return undo_.empty() ? std::string() : undo_.back().name;
}

std::string UndoManager::redoActionName() const {
    return redo_.empty() ? std::string() : redo_.back().name;
}

void UndoManager::announce(bool couldUndo, bool couldRedo) {
    if (canUndo() != couldUndo)
        Q_EMIT canUndoChanged(canUndo());
    if (canRedo() != couldRedo)
        Q_EMIT canRedoChanged(canRedo());
}

void UndoManager::registerUndo(const void *target, std::function<void()> action) {
    if (undoing_ || redoing_) {
        collecting_->steps.push_back({target, std::move(action)});
        return;
    }
    // Read before the redo stack is cleared, because announce compares the new state with these
    // values.
    const bool couldUndo = canUndo(), couldRedo = canRedo();
    redo_.clear();
    if (!open_)
        open_.emplace();
    open_->steps.push_back({target, std::move(action)});
    // One posted call serves the whole turn. If undo closes the group early, the flag stays set
    // and the call already queued closes whatever group is opened after it.
    if (!closePosted_) {
        closePosted_ = true;
        scheduler_.post(this, [this] {
            closePosted_ = false;
            closeOpenGroup();
        });
    }
    announce(couldUndo, couldRedo);
}

void UndoManager::setActionName(const std::string &name) {
    if (undoing_ || redoing_)
        collecting_->name = name;
    else if (open_)
        open_->name = name;
    else if (!undo_.empty())
        undo_.back().name = name;
}

void UndoManager::push(std::deque<Group> &stack, Group group) {
    stack.push_back(std::move(group));
    while (levels_ > 0 && stack.size() > levels_)
        stack.pop_front();
}

void UndoManager::closeOpenGroup() {
    if (!open_)
        return;
    Group group = std::move(*open_);
    open_.reset();
    // Removing a target's steps can leave the open group empty; it then vanishes without
    // groupClosed.
    if (group.steps.empty())
        return;
    push(undo_, std::move(group));
    Q_EMIT groupClosed();
}

void UndoManager::undo() {
    replay(true);
}

void UndoManager::redo() {
    replay(false);
}

void UndoManager::replay(bool undoing) {
    if (undoing_ || redoing_)
        return;
    closeOpenGroup();
    auto &from = undoing ? undo_ : redo_;
    if (from.empty())
        return;
    const bool couldUndo = canUndo(), couldRedo = canRedo();
    // Moved out of the stack first, so a step that calls removeAllActions cannot destroy the group
    // being run.
    Group group = std::move(from.back());
    from.pop_back();

    // What the steps register now reverses them and goes onto the other stack, under the same name.
    {
        collecting_.emplace();
        collecting_->name = group.name;
        bool &flag = undoing ? undoing_ : redoing_;
        flag = true;
        // The destructor also runs when a step throws, so later registrations go back to the open
        // group.
        struct Reset {
            bool &flag;
            std::optional<Group> &collecting;
            ~Reset() {
                flag = false;
                collecting.reset();
            }
        } reset{flag, collecting_};
        // Steps registered as 1, 2, 3 run as 3, 2, 1. Their reverses are collected in that order,
        // so the opposite replay runs 1, 2, 3 again.
        for (auto step = group.steps.rbegin(); step != group.steps.rend(); ++step)
            step->action();
        if (!collecting_->steps.empty())
            push(undoing ? redo_ : undo_, std::move(*collecting_));
    }

    if (undoing)
        Q_EMIT didUndo();
    else
        Q_EMIT didRedo();
    announce(couldUndo, couldRedo);
}

void UndoManager::removeAllActions() {
    const bool couldUndo = canUndo(), couldRedo = canRedo();
    undo_.clear();
    redo_.clear();
    open_.reset();
    // Only the steps go: a replay in progress still reads the collecting group after its last
    // step.
    if (collecting_)
        collecting_->steps.clear();
    announce(couldUndo, couldRedo);
}

void UndoManager::removeAllActions(const void *target) {
    const bool couldUndo = canUndo(), couldRedo = canRedo();
    auto strip = [target](Group &group) {
        std::erase_if(group.steps, [target](const Step &step) { return step.target == target; });
        return group.steps.empty();
    };
    std::erase_if(undo_, strip);
    std::erase_if(redo_, strip);
    if (open_)
        strip(*open_);
    if (collecting_)
        strip(*collecting_);
    announce(couldUndo, couldRedo);
}

} // namespace VelaUI
