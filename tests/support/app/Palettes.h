#pragma once

// A light and a dark palette for screenshots and colour checks of the views.

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPalette>
#include <QPixmap>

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

} // namespace TestSupport
