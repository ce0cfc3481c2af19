// VemoProjectPointUV: one polygon vertex for VemoMathTools::project_point_uv, seven floats:
// the vertex (transformed in place), its texture coordinates (divided by w in place) and 1/w.
#pragma once

#include <cstddef>
#include <type_traits>

struct VemoProjectPointUV {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
    float u = 0.0f;
    float v = 0.0f;
    float inv_w = 1.0f;
};

// x, y, z, w are transformed as one float array by the matrices.
static_assert(std::is_standard_layout_v<VemoProjectPointUV>);
static_assert(sizeof(VemoProjectPointUV) == 7 * sizeof(float));
static_assert(offsetof(VemoProjectPointUV, w) == 12 && offsetof(VemoProjectPointUV, inv_w) == 24);
