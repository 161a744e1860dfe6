#pragma once

// The symbols the views show, by the names the views use ("doc.text", "checkmark.circle.fill", ...), in one
// table: the desktop theme's icon of a freedesktop name where one fits, and our own drawing for everything
// else, so every symbol shows with no icon theme installed.
//
// A drawing is SVG on a 16 by 16 grid in black; white marks in it are cut out, so the symbol can be drawn in
// any colour and keeps its inner marks (a check inside a filled circle).

#include "app/views/ViewStyle.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>

#include <span>
#include <string_view>

class QAbstractButton;
class QLabel;
class QPainter;
class QRectF;

namespace VelaUI::Symbols {

struct Symbol {
    std::string_view name;
    std::string_view themeName; // empty: the theme has nothing that fits
    std::string_view drawing;   // SVG elements on the 16 by 16 grid
};

std::span<const Symbol> table();
const Symbol *find(std::string_view name);

// The theme's icon when the theme has one, else our drawing in the text colour of the application's palette
// at the time it is painted. Unknown names give a null icon.
QIcon icon(std::string_view name);
// Our drawing in one colour, for symbols the views colour themselves.
QIcon tinted(std::string_view name, const QColor &color);
// Our drawing in one colour at a size in device-independent pixels.
QPixmap pixmap(std::string_view name, const QColor &color, QSize size, qreal devicePixelRatio = 1.0);
// Draws the symbol in `color`, fitted into `rect`.
void paint(QPainter &painter, const QRectF &rect, std::string_view name, const QColor &color);

// A button's icon or a label's picture: our drawing in `tint` of the palette the widget inherits, drawn
// again when that palette changes. The label is left out of the accessible tree.
void setIcon(QAbstractButton &button, std::string_view name, Tint tint);
void setPixmap(QLabel &label, std::string_view name, Tint tint, QSize size);

} // namespace VelaUI::Symbols
