/*
 * Supplies the labels, error line, divider and titled group that sheets are assembled from. The
 * text labels are plain text, so markup in a message is shown literally. SymbolLabel tints its
 * icon and text together in applyTint(), registered to follow the palette, and ErrorLine builds on
 * it by tying visibility to whether there is a message.
 */
#include "app/views/properties/SheetParts.h"

#include "app/views/Accessibility.h"
#include "app/views/Symbols.h"
#include "app/views/ViewStyle.h"

#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>

namespace VelaUI::SheetParts {

TintedLabel::TintedLabel(const QString &text, Tint tint, QWidget *parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    // Without a tint the label keeps the colour its palette gives it.
    if (tint)
        ViewStyle::setTextTint(*this, tint);
}

TintedLabel *caption(const QString &text, QWidget *parent) {
    auto *label = secondary(text, captionSize, parent);
    label->setWordWrap(true);
    return label;
}

TintedLabel *secondary(const QString &text, double size, QWidget *parent) {
    auto *label = new TintedLabel(text, &Color::secondary, parent);
    label->setFont(ViewStyle::systemFont(size));
    return label;
}

SymbolLabel::SymbolLabel(std::string_view symbol, const QString &text, const QFont &font,
                         TintedLabel::Tint tint, QWidget *parent)
    : QWidget(parent), symbol_(symbol), tint_(tint), icon_(new QLabel(this)), label_(new QLabel(this)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    label_->setFont(font);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setText(text);
    Accessibility::setHidden(*icon_);
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addWidget(label_, 1);
    // The icon is a pixmap with its colour baked in, so unlike text it has to be rendered again
    // when the palette changes.
    ViewStyle::followPalette(*this, "symbol", [this] { applyTint(); });
}

void SymbolLabel::setText(const QString &text) {
    label_->setText(text);
}

QString SymbolLabel::text() const {
    return label_->text();
}

// Reads the colours from this widget's palette but writes only to the label's, so a tint never
// feeds into the next one. The icon is a square as high as the label's font: a height of 16 asks
// for a 16 by 16 symbol at the widget's device pixel ratio.
void SymbolLabel::applyTint() {
    QPalette palette = this->palette();
    const QColor color = tint_ ? tint_(palette) : palette.color(QPalette::WindowText);
    QPalette labelPalette = label_->palette();
    labelPalette.setColor(QPalette::WindowText, color);
    label_->setPalette(labelPalette);
    const int side = QFontMetrics(label_->font()).height();
    icon_->setPixmap(Symbols::pixmap(symbol_, color, QSize(side, side), devicePixelRatioF()));
}

ErrorLine::ErrorLine(QWidget *parent)
    : SymbolLabel("exclamationmark.triangle", QString(), ViewStyle::systemFont(calloutSize), &Color::problem,
                  parent) {
    setObjectName(QStringLiteral("errorLine"));
    // An error line takes no room in its layout until setMessage() gives it something to show.
    setVisible(false);
}

void ErrorLine::setMessage(const std::optional<std::string> &message) {
    setText(message ? qs(*message) : QString());
    // Presence decides, not length: an empty string still shows the line with its icon, and only a
    // missing message hides it.
    setVisible(message.has_value());
}

QFrame *divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QGroupBox *section(const QString &title, QLayout *content, QWidget *parent) {
    auto *group = new QGroupBox(title, parent);
    // The group takes ownership of the layout and becomes the parent of the widgets in it.
    group->setLayout(content);
    return group;
}

} // namespace VelaUI::SheetParts
