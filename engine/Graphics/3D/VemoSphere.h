// VemoSphere: a centre and a radius, the bounding and collision volume of 3D shapes. Records
// store x, y, z and the radius; w is 1 in every sphere a shape makes or reads.
#pragma once

#include "Core/Vemo3DPoint.h"

struct VemoSphere {
    Vemo3DPoint center{0.0f, 0.0f, 0.0f, 1.0f};
    float radius = 0.0f;

    bool operator==(const VemoSphere&) const = default;
};
