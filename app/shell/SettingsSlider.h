#pragma once

// A labelled slider row that snaps to a step and shows its value. It shows the stored value as it is (also
// one outside its range) and writes only when the user moves it.

#include <QLocale>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QSlider;

namespace VelaUI {

class SettingsSlider : public QWidget {
    Q_OBJECT

public:
    struct Spec {
        QString title; // already localized
        double lower = 0;
        double upper = 1;
        double step = 1;
        int fractionDigits = 0;
        bool inSeconds = false;
    };

    SettingsSlider(Spec spec, std::function<double()> read, std::function<void(double)> write,
                   QWidget *parent = nullptr);

    // The value the user's move to `v` stores: the nearest multiple of the step (halves away from zero),
    // then limited to the range; not a number gives the lower bound.
    static double snap(double v, double lower, double upper, double step);
    // The value with exactly `fractionDigits` digits in the locale, as seconds with the abbreviated unit
    // when `inSeconds`.
    static QString valueText(double value, int fractionDigits, bool inSeconds, const QLocale &locale);

    // What the user does: moves the slider to the value v.
    void userMoved(double v);
    // Reads the stored value again.
    void refresh();

    const Spec &spec() const { return spec_; }
    QString valueText() const;
    QLabel *titleLabel() const { return title_; }
    QSlider *slider() const { return slider_; }
    QLabel *valueLabel() const { return value_; }

private:
    static constexpr int resolution = 1000;

    Spec spec_;
    std::function<double()> read_;
    std::function<void(double)> write_;
    QLabel *title_;
    QSlider *slider_;
    QLabel *value_;
};

} // namespace VelaUI
