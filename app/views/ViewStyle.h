#pragma once

// Sizes, fonts and colours of the views. Sizes in the views are design points: one point is one logical pixel
// at the standard 96 dpi, so layouts and fonts keep their proportions when the desktop scales its fonts.
//
// Colours come in fixed light/dark pairs chosen by the lightness of the palette they are asked for; the
// views paint from their current palette, so a palette change re-chooses them on the next paint.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <QPainterPath>

#include <functional>
#include <optional>
#include <string_view>

class QFrame;
class QLabel;
class QLineEdit;
class QPainter;
class QWidget;

namespace VelaUI {

// Text for Qt from a UTF-8 text of the core (tr() results, catalog data).
inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A colour picked from a palette, so that it can be picked again from the next one.
using Tint = std::function<QColor(const QPalette &)>;

namespace ViewStyle {

// Qt point size for a size given in design points.
double qtPointSize(double points);

// The desktop's user-interface font (or its monospaced font) at a design size.
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(double points, QFont::Weight weight = QFont::Normal);

// The editor font size: the given size limited to 9...32, and 14 when it is not a finite number.
double editorFontSize(double fontSize);
// The family at the editor font size; without a family, or when no such family is installed, the monospaced
// or the user-interface font by `monospaced`.
QFont editorFont(double fontSize, const QString &family, bool monospaced);

// Data from files, servers or users shown as it is: a label that never interprets markup, a tooltip that
// reads literally (Qt guesses markup in tooltips), and an action, menu or button title whose "&" is no
// mnemonic.
void setPlainText(QLabel &label, const QString &text);
QString plainToolTip(const QString &text);
QString plainActionText(const QString &text);
// A label of plain text in a font.
QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent);
// A divider: a plain line in the separator colour, horizontal or vertical.
QFrame *separatorLine(Qt::Orientation orientation, QWidget *parent);
// The text broken at words (anywhere within a word longer than a line) into at most `limit` lines of
// `width`, the last cut short with an ellipsis.
QStringList wrappedLines(const QString &text, const QFont &font, int width, int limit);

// The widget's text in a colour, whichever role its background makes it draw in (a label on a text
// background draws in Text, elsewhere in WindowText, buttons in ButtonText).
void setTextColour(QWidget &widget, const QColor &colour);

// Runs `apply` now and again whenever the widget's palette changes (a new application palette, a palette
// set on a window it is in, or on itself), so that colours picked from a palette never stay those of the
// one before. A later call for the same widget and role replaces the earlier `apply`; palette changes
// `apply` makes to the widget itself do not run it again.
void followPalette(QWidget &widget, const char *role, std::function<void()> apply);
// The palette a widget's own colours are picked from: its parent's (its own holds the colours set on it),
// or the application's for a widget without a parent.
QPalette inheritedPalette(const QWidget &widget);
// The widget's text in `tint` of the palette it inherits, kept up with palette changes.
void setTextTint(QWidget &widget, Tint tint);
// The field's placeholder, drawn in the faint text colour of the palette the field inherits and kept up with
// palette changes: the platform's placeholder colour can stay that of a light palette after a dark one comes.
void setPlaceholder(QLineEdit &field, const QString &text);

// A card over all of `widget`, its corners rounded by `radius`: `fill` inside and, when given, a hairline in
// `edge` half a pixel in from the border, where it falls on whole pixels. Its outline, for a focus ring.
QPainterPath paintCard(QPainter &painter, const QWidget &widget, double radius, const QColor &fill,
                       std::optional<QColor> edge = std::nullopt);

} // namespace ViewStyle

namespace Color {

// Whether the palette is a dark one (its window colour is dark).
bool isDark(const QPalette &palette);

// Status colours: translated entries and complete progress; fuzzy entries and warnings; errors.
QColor translated(const QPalette &palette);
QColor fuzzy(const QPalette &palette);
QColor problem(const QPalette &palette);

// The accent colour is the palette's highlight.
QColor accent(const QPalette &palette);
// Hierarchical text styles: the text colour at full strength, 0.55, 0.35 and 0.2.
QColor primary(const QPalette &palette);
QColor secondary(const QPalette &palette);
QColor tertiary(const QPalette &palette);
QColor quaternary(const QPalette &palette);
// Background of text areas and cards, and the hairline around them.
QColor textBackground(const QPalette &palette);
QColor separator(const QPalette &palette);

// The colour at `opacity` times its own alpha.
QColor withOpacity(QColor color, double opacity);

} // namespace Color

} // namespace VelaUI
