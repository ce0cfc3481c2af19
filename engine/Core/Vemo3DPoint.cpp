/*
 * Implements the engine's Euler turns and point arithmetic. Each turn computes both new
 * coordinates from the old pair before writing either, and the composite turns chain the three
 * elementary turns on the same references.
 */
#include "Core/Vemo3DPoint.h"

#include "Core/Vemo3DVector.h"

#include <cmath>

float vrf_sin(float a) { return float(std::sin(double(a))); }
float vrf_cos(float a) { return float(std::cos(double(a))); }

// With a of pi/2, (x, y) = (1, 0) becomes (0, -1).
void vrf_turn_z(float& x, float& y, float a) {
    const float s = vrf_sin(a), c = vrf_cos(a);
    const float nx = x * c + y * s;
    const float ny = y * c - x * s;
    x = nx;
    y = ny;
}

void vrf_turn_x(float& y, float& z, float a) {
    const float s = vrf_sin(a), c = vrf_cos(a);
    const float ny = y * c + z * s;
    const float nz = z * c - y * s;
    y = ny;
    z = nz;
}

// Its sine terms carry the opposite signs from those of the X and Z turns.
void vrf_turn_y(float& x, float& z, float a) {
    const float s = vrf_sin(a), c = vrf_cos(a);
    const float nx = x * c - z * s;
    const float nz = x * s + z * c;
    x = nx;
    z = nz;
}

void vrf_rotate_xyz(float& x, float& y, float& z, float ax, float ay, float az) {
    vrf_turn_z(x, y, az);
    vrf_turn_x(y, z, ax);
    vrf_turn_y(x, z, ay);
}

// The angles keep their signs; only the order of the turns is reversed.
void vrf_inv_rotate_xyz(float& x, float& y, float& z, float ax, float ay, float az) {
    vrf_turn_y(x, z, ay);
    vrf_turn_x(y, z, ax);
    vrf_turn_z(x, y, az);
}

// Adding or subtracting a vector keeps this point's w.
Vemo3DPoint Vemo3DPoint::operator+(const Vemo3DVector& v) const { return Vemo3DPoint(x + v.x, y + v.y, z + v.z, w); }
Vemo3DPoint Vemo3DPoint::operator-(const Vemo3DVector& v) const { return Vemo3DPoint(x - v.x, y - v.y, z - v.z, w); }
Vemo3DVector Vemo3DPoint::operator-(const Vemo3DPoint& p) const { return Vemo3DVector(x - p.x, y - p.y, z - p.z, 0.0f); }
