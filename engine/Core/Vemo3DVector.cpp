#include "Core/Vemo3DVector.h"

#include <algorithm>
#include <cmath>

namespace {
// One unit in the last place above the floats nearest to 2 pi, pi / 2 and pi: the values the
// angle computations have always used, kept so that stored angles stay comparable.
constexpr float k_two_pi = 6.2831859588623047f;
constexpr float k_half_pi = 1.5707964897155762f;
constexpr float k_pi = 3.1415929794311523f;
}  // namespace

float Vemo3DVector::quick_magnitude() const { return std::sqrt(x * x + y * y + z * z); }

float Vemo3DVector::angle_between(const Vemo3DVector& other) const {
    const float lengths = quick_magnitude() * other.quick_magnitude();
    if (!(lengths > 0.0f)) return 0.0f;  // no direction to measure from
    // Rounding can push the cosine of nearly parallel vectors just beyond 1, where acos has no value.
    const float cosine = std::clamp(dot(other) / lengths, -1.0f, 1.0f);
    return float(std::acos(double(cosine)));
}

void Vemo3DVector::angles(float& ax, float& ay) {
    ay = float(std::fmod(-std::atan2(double(x), double(z)), double(k_two_pi)));
    Vemo3DVector turned = *this;
    turned.rotate(0.0f, -ay, 0.0f);
    ax = float(std::fmod(double(k_half_pi) - std::atan2(double(turned.z), double(turned.y)), double(k_two_pi)));
    if (ax > k_pi) ax = -(k_two_pi - ax);
}

void Vemo3DVector::normalize() {
    const float m = quick_magnitude();
    if (m > 0.0f) {
        x /= m;
        y /= m;
        z /= m;
    }
}
