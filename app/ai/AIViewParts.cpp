/*
 * Draws the symbols, texts and rounded boxes of the AI views. Colours travel as functions from a
 * palette to a colour: SymbolView and TintedBox keep such a function and call it with their
 * current palette at each paint, while TextLabel passes its function on to ViewStyle. SymbolLabel
 * only joins a SymbolView and a TextLabel in a row and owns both through Qt's parent chain.
 */
#include "app/ai/AIViewParts.h"

#include "app/views/Symbols.h"
#include "app/views/ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace VelaUI::AIViews {

Tint providerTint(AIProvider provider) {
    // An own colour is computed once and captured, so the function returned ignores the palette
    // and gives the same colour in light and dark.
    if (auto own = tint(provider)) {
        const QColor color = QColor::fromRgbF(float(own->red), float(own->green), float(own->blue));
        return [color](const QPalette &) { return color; };
    }
    return primaryTint;
}

SymbolView::SymbolView(std::string name, double size, Tint tint, QWidget *parent)
    : QWidget(parent), name_(std::move(name)), tint_(std::move(tint)) {
    // Rounded up to whole pixels so that a fractional size is not cut: 13 points in a SymbolLabel
    // ask for 15.6 and get a square of 16.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

void SymbolView::setSymbol(std::string name, Tint tint) {
    name_ = std::move(name);
    tint_ = std::move(tint);
    // The side stays as the constructor fixed it, so a repaint is enough and no layout is
    // disturbed.
    update();
}

void SymbolView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::paint(painter, QRectF(rect()), name_, tint_(palette()));
}

TextLabel::TextLabel(double points, QFont::Weight weight, Tint tint, QWidget *parent) : QLabel(parent) {
    // QLabel's default format guesses markup from the content; this must be set for a text with
    // tags in it to show them literally.
    setTextFormat(Qt::PlainText);
    setFont(ViewStyle::systemFont(points, weight));
    setTint(std::move(tint));
}

void TextLabel::setPlain(const QString &text) {
    if (text != this->text())
        setText(text);
}

void TextLabel::setTint(Tint tint) {
    ViewStyle::setTextTint(*this, std::move(tint));
}

SymbolLabel::SymbolLabel(std::string symbol, Tint symbolTint, double points, QFont::Weight weight,
                         Tint textTint, QWidget *parent)
    : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    symbol_ = new SymbolView(std::move(symbol), points * 1.2, std::move(symbolTint), this);
    label_ = new TextLabel(points, weight, std::move(textTint), this);
    label_->setWordWrap(true);
    // Held at the top so that the symbol stays beside the first line when the label wraps.
    row->addWidget(symbol_, 0, Qt::AlignTop);
    row->addWidget(label_, 1);
}

TintedBox::TintedBox(Tint fill, double opacity, QWidget *parent)
    : QWidget(parent), fill_(std::move(fill)), opacity_(opacity) {}

void TintedBox::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 9, 9);
    painter.fillPath(path, Color::withOpacity(fill_(palette()), opacity_));
}

QColor accentTint(const QPalette &palette) {
    return Color::accent(palette);
}
QColor primaryTint(const QPalette &palette) {
    return Color::primary(palette);
}
QColor secondaryTint(const QPalette &palette) {
    return Color::secondary(palette);
}
QColor tertiaryTint(const QPalette &palette) {
    return Color::tertiary(palette);
}
QColor translatedTint(const QPalette &palette) {
    return Color::translated(palette);
}
QColor fuzzyTint(const QPalette &palette) {
    return Color::fuzzy(palette);
}
QColor problemTint(const QPalette &palette) {
    return Color::problem(palette);
}

} // namespace VelaUI::AIViews
