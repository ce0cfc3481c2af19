// VemoGLVBTriangle: one triangle of a display-list run while it is compiled: its three merged
// vertices in the polygon's winding, and whether a strip has taken it yet.
#pragma once

#include <cstdint>

struct VemoGLVBTriangle {
    // 32 bits: a run may hold more vertices than 16 bits count when one polygon is that large.
    uint32_t vertices[3] = {0, 0, 0};
    bool emitted = false;
};
