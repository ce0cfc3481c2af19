// VemoGLBPoly: a polygon of a shape as the display-list builder sorts it: polygons of one
// material together, then by their set of extra passes, one-sided before two-sided.
#pragma once

#include <cstdint>
#include <tuple>

#include "Core/VemoTypes.h"

struct VemoGLBPoly {
    uint32_t polygon = 0;        // its index in the shape's list
    uint32_t material_rank = 0;  // the order in which its material first appears in the list
    VemoLong pass_set = -1;
    bool two_sided = false;

    friend bool operator<(const VemoGLBPoly& a, const VemoGLBPoly& b) {
        return std::tie(a.material_rank, a.pass_set, a.two_sided) < std::tie(b.material_rank, b.pass_set, b.two_sided);
    }
};
