#pragma once

// Small pieces the AI sheet and the AI settings tab share: a symbol and a label in colours taken from the
// palette when shown, and the tinted rounded box that frames notices.

#include "app/ai/AIProvider.h"
#include "app/views/ViewStyle.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QWidget>

#include <functional>
#include <string>

class QHBoxLayout;

namespace VelaUI::AIViews {

using VelaUI::Tint;

// The provider's own colour; the text colour for a provider without one.
Tint providerTint(AIProvider provider);

// A symbol of the table, painted at its size in its tint.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(std::string name, double size, Tint tint, QWidget *parent = nullptr);
    void setSymbol(std::string name, Tint tint);
    const std::string &symbol() const { return name_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::string name_;
    Tint tint_;
};

// A label whose text colour follows the palette. Texts are plain (never read as markup).
class TextLabel : public QLabel {
    Q_OBJECT
public:
    TextLabel(double points, QFont::Weight weight, Tint tint, QWidget *parent = nullptr);
    void setPlain(const QString &text);
    void setTint(Tint tint);
};

// A symbol beside a label, spacing 6.
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(std::string symbol, Tint symbolTint, double points, QFont::Weight weight, Tint textTint,
                QWidget *parent = nullptr);
    TextLabel *label() const { return label_; }
    SymbolView *symbolView() const { return symbol_; }
    QString text() const { return label_->text(); }
    void setText(const QString &text) { label_->setPlain(text); }

private:
    SymbolView *symbol_;
    TextLabel *label_;
};

// A rounded box (radius 9) filled with a tint at an opacity; its layout pads it (12 on every side).
class TintedBox : public QWidget {
    Q_OBJECT
public:
    TintedBox(Tint fill, double opacity, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tint fill_;
    double opacity_;
};

// Colours of the palette, as tints.
QColor accentTint(const QPalette &palette);
QColor primaryTint(const QPalette &palette);
QColor secondaryTint(const QPalette &palette);
QColor tertiaryTint(const QPalette &palette);
QColor translatedTint(const QPalette &palette);
QColor fuzzyTint(const QPalette &palette);
QColor problemTint(const QPalette &palette);

} // namespace VelaUI::AIViews
