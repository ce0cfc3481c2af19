// The opaque-pixel test of picks: whether the texel of a canvas under texture coordinates
// (u, v) has an alpha byte other than 0. Canvas and 3D shape elements refuse hits on fully
// transparent texels with it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoDrawLock.h"

// A texture coordinate as a texel index of a side of `size` texels: truncated toward zero,
// then wrapped into the side, so 1.0 is texel 0 and points just beside the quad wrap to the
// opposite edge. Done in double so that no finite coordinate overflows the integer.
inline VemoLong vrf_wrap_texel(float t, VemoLong size) {
    double c = std::fmod(std::trunc(double(t) * double(size)), double(size));
    if (c < 0.0) c += double(size);
    return VemoLong(c);
}

// False for a canvas without pixels and for coordinates that are not finite.
inline bool vrf_texel_opaque(VemoCanvas& c, float u, float v) {
    if (c.width <= 0 || c.height <= 0) return false;
    if (!std::isfinite(u) || !std::isfinite(v)) return false;
    const int64_t column = vrf_wrap_texel(u, c.width);
    const int64_t row = vrf_wrap_texel(v, c.height);
    VemoDrawLock lock(c, 1);
    if (!c.pixels) return false;
    uint8_t pixel[4];
    std::memcpy(pixel, reinterpret_cast<const uint8_t*>(c.pixels) + (row * c.width + column) * 4, 4);
    lock.release();
    return pixel[(c.flags & vrc_CanvasARGB) ? 0 : 3] != 0;
}
