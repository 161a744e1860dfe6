#pragma once

// Small pieces the AI sheet and the AI settings tab share: a symbol and a label in colours taken from the
// palette when shown, and the tinted rounded box that frames notices.

#include "app/state/ai/AIProvider.h"
#include "app/views/SharedComponents.h"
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

using VelaUI::SymbolView;

// A label whose text colour follows the palette. Texts are plain (never read as markup).
class TextLabel : public QLabel {
    Q_OBJECT
public:
    TextLabel(double points, QFont::Weight weight, Tint tint, QWidget *parent = nullptr);
    void setPlain(const QString &text);
    void setTint(Tint tint);
    // A layout asks with the width it offers; a label held narrower wraps at its own width.
    int heightForWidth(int width) const override;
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

// A row layout without margins, its items `spacing` apart.
QHBoxLayout *row(int spacing);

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

} // namespace VelaUI::AIViews
