#include "app/shell/HeldKeystrokes.h"

#include "app/state/PODocument.h"
#include "app/state/WorkspaceModel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>

namespace VelaUI {

namespace {

// The entry editor takes the focus for a document only this long after the document asked.
constexpr std::chrono::milliseconds focusRequestLifetime(2000);

bool takesText(const QWidget *widget) {
    return widget && widget->isEnabled() && widget->testAttribute(Qt::WA_InputMethodEnabled);
}

} // namespace

HeldKeystrokes::HeldKeystrokes(QWidget &window, WorkspaceModel &workspace)
    : window_(&window), workspace_(workspace) {
    qApp->installEventFilter(this);
    connect(&workspace_, &WorkspaceModel::changed, this, &HeldKeystrokes::finishWhenDone);
    // The field marks the focus request handled right after taking the focus, which the workspace does not
    // announce: looked at a turn after each focus change, or the keys would wait out the request's lifetime.
    connect(qApp, &QApplication::focusChanged, this,
            [this] { QTimer::singleShot(0, this, &HeldKeystrokes::finishWhenDone); });
    finishWhenDone();
}

HeldKeystrokes::~HeldKeystrokes() {
    if (qApp)
        qApp->removeEventFilter(this);
}

std::chrono::milliseconds HeldKeystrokes::waitLeft() const {
    using std::chrono::milliseconds;
    if (const auto document = workspace_.currentDocument()) {
        if (document->focusToken() == document->handledFocusToken())
            return milliseconds(0);
        const auto asked = document->scheduler().wallNow() - document->focusRequestTime();
        return std::max(milliseconds(0),
                        focusRequestLifetime - std::chrono::duration_cast<milliseconds>(asked));
    }
    return workspace_.isOpening() ? focusRequestLifetime : milliseconds(0);
}

void HeldKeystrokes::finishWhenDone() {
    if (finished_ || finishing_)
        return;
    // A focus request that no field takes up ends the wait once it is too old to be taken up.
    if (const auto left = waitLeft(); left > std::chrono::milliseconds(0)) {
        if (workspace_.currentDocument())
            QTimer::singleShot(left, this, &HeldKeystrokes::finishWhenDone);
        return;
    }
    // A turn later: the focus the field just took settles first, and keys keep being held until then so
    // that none overtakes the held ones.
    finishing_ = true;
    QTimer::singleShot(0, this, &HeldKeystrokes::finish);
}

void HeldKeystrokes::finish() {
    finished_ = true;
    qApp->removeEventFilter(this);
    disconnect(&workspace_, nullptr, this, nullptr);
    disconnect(qApp, nullptr, this, nullptr);
    QWidget *field = QApplication::focusWidget();
    if (!window_ || !takesText(field) || field->window() != window_)
        field = nullptr;
    for (const auto &key : held_) {
        if (!field)
            break;
        QCoreApplication::sendEvent(field, key.get());
    }
    held_.clear();
}

bool HeldKeystrokes::eventFilter(QObject *watched, QEvent *event) {
    // Not only spontaneous keys: the accessibility bridge, when its filter comes first, takes each key and
    // sends a copy of it on once a screen reader has passed on it.
    if (finished_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !window_ || widget->window() != window_)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Once a key is held, the later ones wait behind it wherever they go.
    if (held_.empty() && takesText(widget))
        return false;
    held_.emplace_back(key->clone());
    return true;
}

} // namespace VelaUI
