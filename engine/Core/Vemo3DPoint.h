// Vemo3DPoint: a single-precision point (x, y, z, w) of the engine's 3D geometry, with the
// engine's Euler-turn convention. Geometry code hands points on as arrays of floats.
#pragma once

#include <cstddef>
#include <type_traits>

class Vemo3DVector;

// Sines and cosines are taken in double precision and rounded to float, so that every
// rotation gives the same float results on every host.
float vrf_sin(float a);
float vrf_cos(float a);

// The three elementary turns, applied in place to (x, y, z).
void vrf_turn_z(float& x, float& y, float a);
void vrf_turn_x(float& y, float& z, float a);
void vrf_turn_y(float& x, float& z, float a);

// Turns about Z by az, then about X by ax, then about Y by ay.
void vrf_rotate_xyz(float& x, float& y, float& z, float ax, float ay, float az);
// The same turns in the reverse order: Y by ay, X by ax, Z by az.
void vrf_inv_rotate_xyz(float& x, float& y, float& z, float ax, float ay, float az);

class Vemo3DPoint {
public:
    Vemo3DPoint() = default;
    Vemo3DPoint(float px, float py, float pz, float pw = 1.0f) : x(px), y(py), z(pz), w(pw) {}

    void rotate(float ax, float ay, float az) { vrf_rotate_xyz(x, y, z, ax, ay, az); }
    void inv_rotate(float ax, float ay, float az) { vrf_inv_rotate_xyz(x, y, z, ax, ay, az); }

    // The four floats in memory order, for the operations that take points as float arrays.
    float* data() { return &x; }
    const float* data() const { return &x; }

    Vemo3DPoint operator+(const Vemo3DVector& v) const;
    Vemo3DPoint operator-(const Vemo3DVector& v) const;
    Vemo3DVector operator-(const Vemo3DPoint& p) const;  // w of the result is 0
    bool operator==(const Vemo3DPoint&) const = default;

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;  // left unchanged by the geometry operations
};

static_assert(std::is_standard_layout_v<Vemo3DPoint>);
static_assert(sizeof(Vemo3DPoint) == 4 * sizeof(float));
static_assert(offsetof(Vemo3DPoint, y) == 4 && offsetof(Vemo3DPoint, z) == 8 && offsetof(Vemo3DPoint, w) == 12);
