/*
 * Maps a preference with a decimal range onto an integer slider and back. A move by the user is
 * converted to a value, snapped, written through one function and read again through the other, so
 * the row shows what was really stored. Refreshing sets the handle with signals blocked and never
 * writes.
 */
#include "app/shell/SettingsSlider.h"

#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace VelaUI {

SettingsSlider::SettingsSlider(Spec spec, std::function<double()> read, std::function<void(double)> write,
                               QWidget *parent)
    : QWidget(parent), spec_(std::move(spec)), read_(std::move(read)), write_(std::move(write)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    title_ = new QLabel(spec_.title, this);
    title_->setTextFormat(Qt::PlainText);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, resolution);
    slider_->setFixedWidth(220);
    slider_->setAccessibleName(spec_.title);
    value_ = new QLabel(this);
    value_->setTextFormat(Qt::PlainText);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont digits = ViewStyle::systemFont(13);
    value_->setFont(digits);
    ViewStyle::setTextTint(*value_, Color::secondary);
    value_->setMinimumWidth(48);
    row->addWidget(title_);
    row->addStretch(1);
    row->addWidget(slider_, 0, Qt::AlignVCenter);
    row->addWidget(value_, 0, Qt::AlignVCenter);
    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        // For a range of 11 to 20 with step 1, position 500 means 15.5, which snaps to 16; the
        // refresh then puts the handle at 556.
        userMoved(spec_.lower + (spec_.upper - spec_.lower) * position / resolution);
    });
    refresh();
}

double SettingsSlider::snap(double v, double lower, double upper, double step) {
    double result = std::round(v / step) * step;
    // Multiples of a decimal step carry binary noise (23 × 0.1); store the decimal value.
    result = std::round(result * 1e9) / 1e9;
    // Written as a negation so that not a number, which fails every comparison, also ends at the
    // lower bound. Limiting comes after rounding, so a bound need not be a multiple of the step.
    if (!(result >= lower))
        result = lower;
    if (result > upper)
        result = upper;
    return result;
}

QString SettingsSlider::valueText(double value, int fractionDigits, bool inSeconds, const QLocale &locale) {
    const QString number = locale.toString(value, 'f', fractionDigits);
    if (!inSeconds)
        return number;
    return qs(VelaCore::tr("%@ с", number.toStdString()));
}

QString SettingsSlider::valueText() const {
    // Numbers are written as the user's locale writes them, whatever the interface language.
    return valueText(read_(), spec_.fractionDigits, spec_.inSeconds, QLocale());
}

void SettingsSlider::userMoved(double v) {
    write_(snap(v, spec_.lower, spec_.upper, spec_.step));
    refresh();
}

void SettingsSlider::refresh() {
    const double value = read_();
    double fraction = (value - spec_.lower) / (spec_.upper - spec_.lower);
    // An empty range divides by zero; the handle then rests at the start.
    if (!std::isfinite(fraction))
        fraction = 0;
    const int position = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * resolution));
    if (slider_->value() != position) {
        // Without the blocker a stored 13.3 on a range of 11 to 20 would put the handle at 256 and
        // come back through userMoved as 13.
        const QSignalBlocker blocker(slider_);
        slider_->setValue(position);
    }
    const QString text = valueText();
    if (value_->text() != text)
        value_->setText(text);
}

} // namespace VelaUI
