// VemoPickSubResult: one hit inside a pick result: its depth range, the polygon hit and, when
// the element kind can tell, the surface point under the pick.
#pragma once

#include <cstdint>

class VemoPickSubResult {
public:
    float zmin = 0.0f;  // nearest depth of the hit in the renderer's range; the nearest hit is the smallest
    float zmax = 0.0f;  // farthest depth of the hit
    int32_t polygon_index = -1;  // -1 when the hit is not a polygon
    bool surface_hit = false;    // u and v are valid
    float u = 0.0f;              // texture space: 0 to 1 across a canvas
    float v = 0.0f;
    float inv_w = 1.0f;  // interpolated 1/w at the pick point
};
