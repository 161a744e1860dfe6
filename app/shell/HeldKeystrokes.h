#pragma once

// Keys typed while the window waits for the catalogs it was started with. Until the opening is over and the
// shown document's translation field has taken the focus it asked for, a key that would reach no text field
// is held; then the held keys go, in the order they were typed, to the text field that has the focus, or
// nowhere when none has it (the opening showed no document). Keys with Ctrl, Alt or Meta are shortcuts and
// pass at once, and a text field the user chose meanwhile takes its keys as they come.

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <vector>

class QKeyEvent;
class QWidget;

namespace VelaUI {

class WorkspaceModel;

class HeldKeystrokes : public QObject {
    Q_OBJECT

public:
    // Holds keys for `window`, whose content shows `workspace`; made before the window shows.
    HeldKeystrokes(QWidget &window, WorkspaceModel &workspace);
    ~HeldKeystrokes() override;

    // True until the wait is over and whatever was held was handed on.
    bool isHolding() const { return !finished_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // How much longer the wait may last: the opening, or the focus request of the document it showed, is
    // not done yet. Zero once it is over.
    std::chrono::milliseconds waitLeft() const;
    void finishWhenDone();
    void finish();

    QPointer<QWidget> window_;
    WorkspaceModel &workspace_;
    std::vector<std::unique_ptr<QKeyEvent>> held_;
    bool finishing_ = false;
    bool finished_ = false;
};

} // namespace VelaUI
