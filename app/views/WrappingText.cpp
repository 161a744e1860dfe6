/*
 * Lays out, paints and selects wrapped plain text. One routine, layOut, does the breaking for both
 * the layout kept for painting and hit testing and the temporary ones that answer size questions.
 * A change of text, font or direction marks both the kept layout and the cached height as stale
 * before laying out again. The selection is a pair of text offsets, anchor and moving end, in
 * either order; mouse, keyboard and menu change it through select, which repaints.
 */
#include "app/views/WrappingText.h"

#include "app/views/Accessibility.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace VelaUI {

namespace {

// Line breaks of the text as QTextLayout takes them; the length stays, so positions are the text's.
QString layoutText(QString text) {
    // Replaces one character by one, so a cursor position from the layout can index text_
    // directly.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

} // namespace

WrappingText::WrappingText(QWidget *parent) : QWidget(parent) {
    Accessibility::setReadAsText(*this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag, parent layouts would not ask heightForWidth and would give the text a
    // height unrelated to its width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Clicking selects, as in a label; the keyboard's Tab passes it by.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
}

WrappingText::~WrappingText() = default;

void WrappingText::setText(const QString &text) {
    // Setting the same text again keeps the user's selection and costs no layout.
    if (text == text_)
        return;
    text_ = text;
    anchor_ = position_ = 0;
    setAccessibleName(text);
    // relayout and heightForWidth compare widths alone, so a new text at an unchanged width would
    // keep the old lines if these were not reset.
    cachedWidth_ = laidOutWidth_ = -1;
    relayout();
    updateGeometry();
    update();
}

QString WrappingText::selectedText() const {
    // Dragging backwards leaves the anchor behind the position: anchor 7 and position 3 give four
    // characters from 3.
    const int from = std::min(anchor_, position_), to = std::max(anchor_, position_);
    return text_.mid(from, to - from);
}

int WrappingText::lineCount() const {
    return layout_.lineCount();
}

// Fills the layout it is given and changes nothing in the widget, so const size queries can use it
// on a temporary.
int WrappingText::layOut(QTextLayout &layout, int width) const {
    layout.setText(layoutText(text_));
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A widget not yet sized may pass 0, so the line gets at least one pixel.
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    // Rounded up so the last line isn't clipped: three lines of 16.5 take 50. Empty text still
    // gets the height of one line.
    return std::max(static_cast<int>(std::ceil(y)), fontMetrics().height());
}

int WrappingText::heightForWidth(int width) const {
    if (width != cachedWidth_) {
        // Parent layouts try widths the widget may never get, so the answer comes from a temporary
        // and leaves the lines on screen alone. One width and its height are remembered.
        QTextLayout layout;
        cachedHeight_ = layOut(layout, width);
        cachedWidth_ = width;
    }
    return cachedHeight_;
}

QSize WrappingText::sizeHint() const {
    // As wide as the longest line unwrapped (capped to keep a paragraph readable), as high as that takes.
    QTextLayout layout;
    // At this width, in practice, lines end only at the text's own line breaks, so
    // naturalTextWidth gives each one's unwrapped length.
    layOut(layout, QWIDGETSIZE_MAX);
    qreal widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    // With an average character 7 pixels wide the cap is 560; longer lines wrap there, and
    // heightForWidth counts the extra lines.
    const int width = std::min(static_cast<int>(std::ceil(widest)), fontMetrics().averageCharWidth() * 80);
    return {width, heightForWidth(width)};
}

QSize WrappingText::minimumSizeHint() const {
    return {fontMetrics().maxWidth(), fontMetrics().height()};
}

void WrappingText::relayout() {
    // A resize that changes only the height leaves the lines as they are.
    if (laidOutWidth_ == width())
        return;
    laidOutWidth_ = width();
    layOut(layout_, laidOutWidth_);
}

void WrappingText::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    relayout();
}

void WrappingText::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) {
        // The text is the same, so the selection's offsets remain valid and are kept; just the
        // measurements are dropped.
        cachedWidth_ = laidOutWidth_ = -1;
        relayout();
        updateGeometry();
    }
}

void WrappingText::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    QList<QTextLayout::FormatRange> selections;
    if (anchor_ != position_) {
        QTextLayout::FormatRange selection;
        selection.start = std::min(anchor_, position_);
        selection.length = std::abs(position_ - anchor_);
        // The group follows the widget's focus, so the selection stays visible but subdued once
        // focus moves elsewhere.
        const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
        selection.format.setBackground(palette().brush(group, QPalette::Highlight));
        selection.format.setForeground(palette().brush(group, QPalette::HighlightedText));
        selections.push_back(selection);
    }
    layout_.draw(&painter, QPointF(0, 0), selections);
}

// The text is painted from the widget's origin, so widget and layout coordinates agree. A point
// above the text falls to the first line and one below it to the last; 0 is left for a layout with
// no lines.
int WrappingText::positionAt(const QPoint &point) const {
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QTextLine line = layout_.lineAt(i);
        if (point.y() < line.y() + line.height() || i == layout_.lineCount() - 1)
            return line.xToCursor(point.x());
    }
    return 0;
}

void WrappingText::select(int anchor, int position) {
    // Small mouse moves often map to the same character; returning here saves a repaint for each.
    if (anchor == anchor_ && position == position_)
        return;
    anchor_ = anchor;
    position_ = position;
    update();
}

void WrappingText::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int at = positionAt(event->position().toPoint());
    // With Shift the old anchor stays and the selection extends to the click; otherwise both ends
    // meet at the click, which clears it.
    select(event->modifiers() & Qt::ShiftModifier ? anchor_ : at, at);
    dragging_ = true;
}

void WrappingText::mouseMoveEvent(QMouseEvent *event) {
    if (dragging_)
        select(anchor_, positionAt(event->position().toPoint()));
}

void WrappingText::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !dragging_)
        return;
    dragging_ = false;
    // The desktop's primary selection, as every text on it offers.
    if (QClipboard *clipboard = QApplication::clipboard();
        clipboard->supportsSelection() && anchor_ != position_)
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void WrappingText::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The word under the pointer.
    const int at = positionAt(event->position().toPoint());
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text_);
    // For "foo bar" and a click at 5 the word runs from 4 to 7. The finder is set back to the
    // click before the second search because the first may have moved it. At the end of the text
    // there is no next boundary, so the selection stays. dragging_ is not set, so moving before
    // the release keeps the word.
    words.setPosition(at);
    const int start = words.isAtBoundary() ? at : static_cast<int>(words.toPreviousBoundary());
    words.setPosition(at);
    const int end = static_cast<int>(words.toNextBoundary());
    if (start >= 0 && end > start)
        select(start, end);
}

void WrappingText::keyPressEvent(QKeyEvent *event) {
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        select(0, static_cast<int>(text_.size()));
        return;
    }
    // Other keys go to the base class, which leaves them for the parent to handle.
    QWidget::keyPressEvent(event);
}

void WrappingText::contextMenuEvent(QContextMenuEvent *event) {
    QMenu menu(this);
    menu.addAction(qs(VelaCore::tr("Копіювати")), this, &WrappingText::copy)
        ->setEnabled(anchor_ != position_);
    menu.addAction(qs(VelaCore::tr("Виділити все")), this,
                   [this] { select(0, static_cast<int>(text_.size())); })
        ->setEnabled(!text_.isEmpty());
    menu.exec(event->globalPos());
}

void WrappingText::focusOutEvent(QFocusEvent *event) {
    QWidget::focusOutEvent(event);
    update(); // the selection in its inactive colours
}

void WrappingText::copy() const {
    // Copying with nothing selected leaves the clipboard's content in place.
    if (anchor_ != position_)
        QApplication::clipboard()->setText(selectedText());
}

} // namespace VelaUI
