#include "Core/Vemo3DAxis.h"

#include <cmath>

namespace {
// p' = p*c + q*s and q' = q*c - p*s on the x, y, z of two axis vectors, w untouched.
void turn_pair(Vemo3DVector& p, Vemo3DVector& q, float s, float c) {
    const float px = p.x * c + q.x * s, py = p.y * c + q.y * s, pz = p.z * c + q.z * s;
    const float qx = q.x * c - p.x * s, qy = q.y * c - p.y * s, qz = q.z * c - p.z * s;
    p.x = px;
    p.y = py;
    p.z = pz;
    q.x = qx;
    q.y = qy;
    q.z = qz;
}
}  // namespace

void Vemo3DAxis::rotate(vrx_3DAxis axis, float a) {
    if (a == 0.0f) return;
    const float s = vrf_sin(a), c = vrf_cos(a);
    switch (axis) {
    case vrx_3DAxis_X:  // Y' = Y c + Z s, Z' = Z c - Y s
        turn_pair(y, z, s, c);
        break;
    case vrx_3DAxis_Y:  // X' = X c - Z s, Z' = X s + Z c, that is Z' = Z c + X s, X' = X c - Z s
        turn_pair(z, x, s, c);
        break;
    case vrx_3DAxis_Z:  // X' = X c + Y s, Y' = Y c - X s
        turn_pair(x, y, s, c);
        break;
    default:
        break;
    }
}

void Vemo3DAxis::convert(float& ax, float& ay, float& az) {
    float t = z.y;
    if (std::fabs(t) > 1.0f) {
        t = t / std::fabs(t);
        z.y = t;
    }
    const float e = float(std::asin(double(-t)));
    float f;
    // Pointing straight up or down, the turn about the vertical and the roll are one turn: the
    // y components of the x and y axes and the horizontal part of the z axis are then only
    // rounding noise, and the whole turn is read from the x axis instead. A float frame is never
    // exactly vertical, so this holds within a tolerance: below it, the error of reading the turn
    // from the x axis (the tilt, at most the tolerance) is smaller than that of the noise.
    constexpr double k_vertical_tolerance = 3e-4;
    const double horizontal = std::hypot(double(z.x), double(z.z));
    if (vrf_cos(e) != 0.0f && horizontal >= k_vertical_tolerance) {
        az = float(std::atan2(double(-x.y), double(y.y)));
        f = float(std::atan2(double(z.x), double(z.z)));
    } else {
        az = 0.0f;
        f = float(-std::atan2(double(x.z), double(x.x)));
    }
    ax = -e;
    ay = -f;
}
