#include "Graphics/Renderers/VemoGLTileGrid.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace {
// The smallest power of two not below n (n above 0).
VemoLong ceil_power(VemoLong n) { return VemoLong(std::bit_ceil(uint32_t(n))); }

VemoLong sub_size(VemoLong side, VemoLong sub, VemoLong allowed) {
    // A subdivision of 0 or below other than -1 cuts nothing: no tile can be that small.
    if (sub <= 0) return allowed;
    VemoLong t = ceil_power(std::min(side, sub));
    if (t > sub) t = sub;
    // A subdivision above the largest texture the target allows cannot be honoured.
    return std::min(t, allowed);
}

void one_side(VemoLong side, VemoLong texture, VemoLong& shift, VemoLong& mask, VemoLong& tile, VemoLong& count,
              float& fraction) {
    if (side < texture) texture /= 2;
    texture = std::max<VemoLong>(texture, 1);
    shift = VemoLong(std::bit_width(uint32_t(texture))) - 1;
    tile = VemoLong(1) << shift;
    mask = tile - 1;
    const VemoLong rest = side & mask;
    count = (side >> shift) + (rest != 0 ? 1 : 0);
    fraction = rest == 0 ? 0.9999f : float(rest) / float(ceil_power(rest));
}
}  // namespace

void VemoGLTileGrid::check_texture_subsize(VemoLong w, VemoLong h, VemoLong sub_x, VemoLong sub_y, VemoLong& tw,
                                           VemoLong& th) {
    tw = sub_size(w, sub_x, tw);
    th = sub_size(h, sub_y, th);
}

VemoGLTileGrid VemoGLTileGrid::make(VemoLong w, VemoLong h, VemoLong tw, VemoLong th) {
    VemoGLTileGrid g;
    g.width = w;
    g.height = h;
    one_side(w, tw, g.shift_x, g.mask_x, g.tile_width, g.tiles_across, g.last_column_fraction);
    one_side(h, th, g.shift_y, g.mask_y, g.tile_height, g.tiles_down, g.last_row_fraction);
    return g;
}

VemoLong VemoGLTileGrid::texture_width(VemoLong i) const {
    const VemoLong rest = width & mask_x;
    return i == tiles_across - 1 && rest != 0 ? ceil_power(rest) : tile_width;
}

VemoLong VemoGLTileGrid::texture_height(VemoLong j) const {
    const VemoLong rest = height & mask_y;
    return j == tiles_down - 1 && rest != 0 ? ceil_power(rest) : tile_height;
}
