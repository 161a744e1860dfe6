/*
 * Keeps the full text apart from the one the label displays, and works the displayed one out again
 * whenever the text, the width or the font changes.
 */
#include "app/views/ElidedLabel.h"

#include "app/views/ViewStyle.h"

#include <QEvent>

#include <algorithm>

namespace VelaUI {

ElidedLabel::ElidedLabel(QWidget *parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    // With the width ignored, the layout does not size the label by its text, so a shortened text
    // cannot change the width it was shortened for.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text) {
    if (text == fullText_ && !this->text().isEmpty())
        return;
    fullText_ = text;
    elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
}

void ElidedLabel::elide() {
    const QString shown = fontMetrics().elidedText(fullText_, mode_, std::max(width(), 1));
    setText(shown);
    setToolTip(shown == fullText_ ? QString() : ViewStyle::plainToolTip(fullText_));
}

} // namespace VelaUI
