// Vemo3DVector: a single-precision direction (x, y, z, w) with the engine's rotation
// convention, its magnitude, angles and the angle between two vectors.
#pragma once

#include "Core/Vemo3DPoint.h"

#include <cstddef>
#include <type_traits>

class Vemo3DVector {
public:
    Vemo3DVector() = default;
    Vemo3DVector(float vx, float vy, float vz, float vw = 0.0f) : x(vx), y(vy), z(vz), w(vw) {}

    void rotate(float ax, float ay, float az) { vrf_rotate_xyz(x, y, z, ax, ay, az); }
    void inv_rotate(float ax, float ay, float az) { vrf_inv_rotate_xyz(x, y, z, ax, ay, az); }

    float quick_magnitude() const;
    // Radians from 0 to pi; 0 when either vector has no length.
    float angle_between(const Vemo3DVector& other) const;
    // The turns (ax about X, ay about Y) that bring the +Z direction onto this vector.
    void angles(float& ax, float& ay);

    float dot(const Vemo3DVector& v) const { return x * v.x + y * v.y + z * v.z; }
    Vemo3DVector cross(const Vemo3DVector& v) const {
        return Vemo3DVector(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x, w);
    }
    // Scales to length 1; a vector without length is left as it is.
    void normalize();

    Vemo3DVector operator+(const Vemo3DVector& v) const { return Vemo3DVector(x + v.x, y + v.y, z + v.z, w); }
    Vemo3DVector operator-(const Vemo3DVector& v) const { return Vemo3DVector(x - v.x, y - v.y, z - v.z, w); }
    Vemo3DVector operator*(float s) const { return Vemo3DVector(x * s, y * s, z * s, w); }
    Vemo3DVector operator-() const { return Vemo3DVector(-x, -y, -z, w); }
    bool operator==(const Vemo3DVector&) const = default;

    float* data() { return &x; }
    const float* data() const { return &x; }

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;  // left unchanged by the geometry operations
};

static_assert(std::is_standard_layout_v<Vemo3DVector>);
static_assert(sizeof(Vemo3DVector) == 4 * sizeof(float));
static_assert(offsetof(Vemo3DVector, y) == 4 && offsetof(Vemo3DVector, z) == 8 && offsetof(Vemo3DVector, w) == 12);
