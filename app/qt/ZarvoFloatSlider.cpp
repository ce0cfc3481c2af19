/*
 * Maps real values onto QSlider's integer positions at 1000 per unit and back. It keeps the last
 * value given apart from the rounded, clamped knob position, and reports only moves that the user
 * makes.
 */
#include "qt/ZarvoFloatSlider.h"

#include <algorithm>
#include <cmath>

namespace {

int positionOf(double value, int lo, int hi) {
    if (std::isnan(value)) return lo;
    // For example 0.2504 becomes position 250, and a value past either end stays at that end.
    const double p = std::round(value * ZarvoFloatSlider::positionScale);
    return int(std::clamp(p, double(lo), double(hi)));
}

}  // namespace

ZarvoFloatSlider::ZarvoFloatSlider(double minimum, double maximum, double value, QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
    setRange(positionOf(minimum, -1000000000, 1000000000), positionOf(maximum, -1000000000, 1000000000));
    // A range of 0 to 1 gives positions 0 to 1000, a single step of 10 and a page step of 100.
    setSingleStep(std::max(1, (QSlider::maximum() - QSlider::minimum()) / 100));
    setPageStep(std::max(1, (QSlider::maximum() - QSlider::minimum()) / 10));
    setFloatValue(value);
    connect(this, &QSlider::valueChanged, this, &ZarvoFloatSlider::positionMoved);
}

void ZarvoFloatSlider::setFloatValue(double value) {
    value_ = value;
    // This stops the valueChanged that setValue fires from overwriting value_ or emitting
    // floatValueMoved.
    settingFromValue_ = true;
    setValue(positionOf(value, minimum(), maximum()));
    settingFromValue_ = false;
}

void ZarvoFloatSlider::positionMoved(int position) {
    if (settingFromValue_) return;
    value_ = position / positionScale;
    emit floatValueMoved(value_);
}
