#pragma once

// Small pieces the document sheets are built of: captions and secondary texts that follow the palette, a
// symbol beside a text, the error line above the buttons, dividers and titled sections.

#include <QLabel>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>

class QFrame;
class QGroupBox;
class QLayout;

namespace VelaUI::SheetParts {

// Font sizes of the sheets, in design points.
inline constexpr double titleSize = 17;
inline constexpr double headlineSize = 13;
inline constexpr double bodySize = 13;
inline constexpr double calloutSize = 12;
inline constexpr double captionSize = 10.5;

// A label whose text colour is taken from the palette it inherits, again when that palette changes.
class TintedLabel : public QLabel {
    Q_OBJECT
public:
    using Tint = QColor (*)(const QPalette &);
    TintedLabel(const QString &text, Tint tint, QWidget *parent = nullptr);
};

// A wrapping caption in the secondary style.
TintedLabel *caption(const QString &text, QWidget *parent = nullptr);
// A text in the secondary style at a size.
TintedLabel *secondary(const QString &text, double size, QWidget *parent = nullptr);

// A symbol before a text, both in the tint (none: the text colour).
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(std::string_view symbol, const QString &text, const QFont &font,
                TintedLabel::Tint tint = nullptr, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;

private:
    void applyTint();
    std::string symbol_;
    TintedLabel::Tint tint_;
    QLabel *icon_;
    QLabel *label_;
};

// The error line: hidden without a message; the message is shown as plain text.
class ErrorLine : public SymbolLabel {
    Q_OBJECT
public:
    explicit ErrorLine(QWidget *parent = nullptr);
    void setMessage(const std::optional<std::string> &message);
};

QFrame *divider(QWidget *parent = nullptr);

// A titled group of rows; an empty title gives a group without a title.
QGroupBox *section(const QString &title, QLayout *content, QWidget *parent = nullptr);

} // namespace VelaUI::SheetParts
