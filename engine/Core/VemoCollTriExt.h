// VemoCollTriExt: the axis-aligned extent box of a collision triangle.
#pragma once

#include <cstddef>
#include <type_traits>

class VemoCollTriExt {
public:
    // Overlap on all three axes; boxes that only touch overlap.
    bool intersect(const VemoCollTriExt& other) const;

    float max_x = 0.0f;
    float min_x = 0.0f;
    float max_y = 0.0f;
    float min_y = 0.0f;
    float max_z = 0.0f;
    float min_z = 0.0f;
};

static_assert(std::is_standard_layout_v<VemoCollTriExt>);
static_assert(sizeof(VemoCollTriExt) == 6 * sizeof(float) && offsetof(VemoCollTriExt, min_z) == 20);
