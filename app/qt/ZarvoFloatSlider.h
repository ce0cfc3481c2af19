// ZarvoFloatSlider: a slider over a range of real numbers. It keeps the exact value it was given
// apart from its integer position (value x 1000), so a value set from typed text survives even
// outside the range, where the knob simply stays at the end.
#pragma once

#include <QSlider>

class ZarvoFloatSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr double positionScale = 1000.0;

    explicit ZarvoFloatSlider(double minimum, double maximum, double value, QWidget* parent = nullptr);

    double floatValue() const { return value_; }
    double floatMinimum() const { return minimum() / positionScale; }
    double floatMaximum() const { return maximum() / positionScale; }
    // Takes the value as it is and moves the knob to its nearest position; no signal.
    void setFloatValue(double value);

signals:
    // The user moved the knob (or a key or the wheel moved it).
    void floatValueMoved(double value);

private:
    void positionMoved(int position);

    double value_ = 0.0;
    bool settingFromValue_ = false;
};
