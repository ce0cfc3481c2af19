// Vemo3DAxis: an orientation frame of three axis vectors (x, y, z), turned about its own
// axes and converted to the Euler angles of the engine's rotation convention.
#pragma once

#include "Core/Vemo3DVector.h"

#include <cstdint>

enum vrx_3DAxis : int32_t {
    vrx_3DAxis_X = 0,
    vrx_3DAxis_Y = 1,
    vrx_3DAxis_Z = 2,
};

class Vemo3DAxis {
public:
    Vemo3DAxis() = default;
    Vemo3DAxis(const Vemo3DVector& ax, const Vemo3DVector& ay, const Vemo3DVector& az) : x(ax), y(ay), z(az) {}

    // Turns the two other axes about the given one by a radians; any other axis value does nothing.
    void rotate(vrx_3DAxis axis, float a);
    // The Euler angles of the frame. A z axis whose y component rounding pushed beyond +-1
    // is repaired in place.
    void convert(float& ax, float& ay, float& az);

    Vemo3DVector x{1.0f, 0.0f, 0.0f};
    Vemo3DVector y{0.0f, 1.0f, 0.0f};
    Vemo3DVector z{0.0f, 0.0f, 1.0f};
};

static_assert(sizeof(Vemo3DAxis) == 3 * sizeof(Vemo3DVector));
