#pragma once

// A light and a dark palette for screenshots and colour checks of the views.

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace TestSupport {

inline QPalette lightPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xf2, 0xf2, 0xf4));
    p.setColor(QPalette::WindowText, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xf6, 0xf6, 0xf8));
    p.setColor(QPalette::Text, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::Button, QColor(0xe8, 0xe8, 0xea));
    p.setColor(QPalette::ButtonText, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd6));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

inline QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x26, 0x26, 0x28));
    p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Base, QColor(0x1c, 0x1c, 0x1e));
    p.setColor(QPalette::AlternateBase, QColor(0x2c, 0x2c, 0x2e));
    p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Button, QColor(0x36, 0x36, 0x38));
    p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Highlight, QColor(0x3a, 0x78, 0xd8));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

// Makes `palette` the application's (which new windows and untinted symbols follow) while the object lives,
// and puts the earlier one back after. Qt tells the windows on a later turn of the event loop; they are told
// at once here, so a test sees the change where it makes it.
class ApplicationPalette {
public:
    explicit ApplicationPalette(const QPalette &palette) : previous_(QApplication::palette()) {
        QApplication::setPalette(palette);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    }
    ~ApplicationPalette() {
        QApplication::setPalette(previous_);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    }
    ApplicationPalette(const ApplicationPalette &) = delete;
    ApplicationPalette &operator=(const ApplicationPalette &) = delete;

private:
    QPalette previous_;
};

// The colour of the most opaque pixel of a picture: the colour a symbol is drawn in.
inline QColor strongestPixel(const QPixmap &pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QColor strongest(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > strongest.alpha())
                strongest = QColor::fromRgba(image.pixel(x, y));
    return strongest;
}

// Whether two colours are the same but for the rounding of a translucent drawing (alpha left out).
inline bool sameHue(const QColor &a, const QColor &b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

// The colour a mark shows in: the colour of its most opaque pixel, or its text colour, over the background.
inline QColor shownOver(QColor mark, const QColor &background) {
    const double alpha = mark.alphaF();
    return QColor::fromRgbF(float(mark.redF() * alpha + background.redF() * (1 - alpha)),
                            float(mark.greenF() * alpha + background.greenF() * (1 - alpha)),
                            float(mark.blueF() * alpha + background.blueF() * (1 - alpha)));
}

// The colour most of a widget's place in a picture of `view` is drawn in: what the widget is drawn on.
inline QColor drawnBehind(const QImage &picture, QWidget &view, QWidget &widget) {
    const QRect area = QRect(widget.mapTo(&view, QPoint()), widget.size()) & picture.rect();
    QHash<QRgb, int> counts;
    QRgb most = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (++counts[pixel] > counts.value(most))
                most = pixel;
        }
    return QColor::fromRgb(most);
}

// Texts and symbols of the view that are drawn too close to the lightness of what they are drawn on to be
// read: labels on what the view draws behind them, button symbols on `background`.
inline QStringList unreadable(QWidget &view, const QColor &background) {
    QStringList found;
    auto check = [&](QWidget *widget, const QColor &mark, const QString &what, const QColor &under) {
        if (mark.alpha() == 0)
            return;
        const int contrast = std::abs(shownOver(mark, under).lightness() - under.lightness());
        if (contrast < 30)
            found.append(what + QStringLiteral(" (") +
                         QString::fromLatin1(widget->metaObject()->className()) + QStringLiteral(") ") +
                         mark.name(QColor::HexArgb));
    };
    const QImage picture = view.grab().toImage();
    for (QLabel *label : view.findChildren<QLabel *>()) {
        if (!label->isVisible())
            continue;
        const QColor under = drawnBehind(picture, view, *label);
        if (!label->text().isEmpty())
            check(label, label->palette().color(label->foregroundRole()), label->text(), under);
        if (!label->pixmap().isNull())
            check(label, strongestPixel(label->pixmap()), QStringLiteral("picture"), under);
    }
    for (QAbstractButton *button : view.findChildren<QAbstractButton *>()) {
        if (!button->isVisible() || button->icon().isNull())
            continue;
        check(button, strongestPixel(button->icon().pixmap(button->iconSize())),
              QStringLiteral("icon of ") + button->text(), background);
    }
    return found;
}

// The contrast ratio of two opaque colours as the web's accessibility guidelines define it, from 1 (the same)
// to 21 (black on white); 3 is the least they ask of large text and of the parts of a control.
inline double contrastRatio(const QColor &a, const QColor &b) {
    auto luminance = [](const QColor &colour) {
        auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
               0.0722 * linear(colour.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast against `background` of a pixel drawn in `area` of the picture: that of the text or
// symbol drawn there.
inline double strongestContrast(const QImage &picture, const QRect &area, const QColor &background) {
    double strongest = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (picture.valid(x, y))
                strongest = std::max(strongest, contrastRatio(picture.pixelColor(x, y), background));
    return strongest;
}

// The contrast of a field's placeholder as it is drawn: the field is drawn with and without it, and of the
// pixels that differ the one that stands out most is set against the empty field's pixel there. 1 when no
// placeholder shows.
inline double placeholderContrast(QLineEdit &field) {
    const QString placeholder = field.placeholderText();
    const QImage with = field.grab().toImage().convertToFormat(QImage::Format_RGB32);
    field.setPlaceholderText({});
    const QImage without = field.grab().toImage().convertToFormat(QImage::Format_RGB32);
    field.setPlaceholderText(placeholder);
    double strongest = 1.0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                strongest =
                    std::max(strongest, contrastRatio(with.pixelColor(x, y), without.pixelColor(x, y)));
    return strongest;
}

// The visible empty fields of a window whose placeholder shows with less than `minimum` contrast, each named
// by its placeholder and the contrast found.
inline QStringList faintPlaceholders(QWidget &window, double minimum = 3.0) {
    QStringList found;
    for (QLineEdit *field : window.findChildren<QLineEdit *>()) {
        if (!field->isVisible() || !field->text().isEmpty() || field->placeholderText().isEmpty())
            continue;
        const double contrast = placeholderContrast(*field);
        if (contrast < minimum)
            found.append(field->placeholderText() + QStringLiteral(" (") + QString::number(contrast, 'f', 2) +
                         QStringLiteral(")"));
    }
    return found;
}

} // namespace TestSupport
