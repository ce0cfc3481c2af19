#include "World/VemoCollCacheBlock.h"

#include <algorithm>

void VemoCollCacheBlock::add_tri_ext(const float* a, const float* b, const float* c) {
    VemoCollTriExt e;
    e.max_x = std::max({a[0], b[0], c[0]});
    e.min_x = std::min({a[0], b[0], c[0]});
    e.max_y = std::max({a[1], b[1], c[1]});
    e.min_y = std::min({a[1], b[1], c[1]});
    e.max_z = std::max({a[2], b[2], c[2]});
    e.min_z = std::min({a[2], b[2], c[2]});
    tri_exts.push_back(e);
}

void VemoCollCacheBlock::compute_tri_ext() {
    tri_exts.clear();
    if (polygons) tri_exts.reserve(polygons->size());
    for_each_triangle([this](Vemo3DPolygon&, const Vemo3DPoint& a, const Vemo3DPoint& b,
                             const Vemo3DPoint& c, size_t) {
        add_tri_ext(a.data(), b.data(), c.data());
        return false;
    });
}
