/*
 * Builds the text, symbol and box widgets from tints, which are functions from a palette to a
 * colour. TextLabel hands its tint to ViewStyle, SymbolLabel composes a symbol view with a
 * TextLabel, and TintedBox evaluates its tint with the current palette at each paint.
 */
#include "app/views/ai/AIViewParts.h"

#include "app/views/Symbols.h"
#include "app/views/ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace VelaUI::AIViews {

Tint providerTint(AIProvider provider) {
    if (auto own = tint(provider)) {
        const QColor color = QColor::fromRgbF(float(own->red), float(own->green), float(own->blue));
        // The colour is captured by value and the palette ignored, so this tint stays the same
        // under every palette, unlike the fallback below.
        return [color](const QPalette &) { return color; };
    }
    return Color::primary;
}

TextLabel::TextLabel(double points, QFont::Weight weight, Tint tint, QWidget *parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFont(ViewStyle::systemFont(points, weight));
    setTint(std::move(tint));
}

void TextLabel::setPlain(const QString &text) {
    if (text != this->text())
        setText(text);
}

int TextLabel::heightForWidth(int width) const {
    // Clamping keeps the height in step with the real wrapping: offered 500 with a maximum width
    // of 300, the label answers with the height for 300, not the smaller one for 500.
    return QLabel::heightForWidth(std::min(width, maximumWidth()));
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
    // The symbol is drawn a fifth larger than the text: 10 points of text get a symbol of 12.
    symbol_ = new SymbolView(std::move(symbol), points * 1.2, std::move(symbolTint), this);
    label_ = new TextLabel(points, weight, std::move(textTint), this);
    label_->setWordWrap(true);
    row->addWidget(symbol_, 0, Qt::AlignTop);
    row->addWidget(label_, 1);
}

QHBoxLayout *row(int spacing) {
    auto *layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

TintedBox::TintedBox(Tint fill, double opacity, QWidget *parent)
    : QWidget(parent), fill_(std::move(fill)), opacity_(opacity) {}

void TintedBox::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    ViewStyle::paintCard(painter, *this, 9, Color::withOpacity(fill_(palette()), opacity_));
}

} // namespace VelaUI::AIViews
