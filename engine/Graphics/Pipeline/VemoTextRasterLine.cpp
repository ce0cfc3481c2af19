/*
 * Builds a textured polygon's flat colour from a point. It also compiles the sixteen textured
 * triangle rasterizers once, as the definitions for the extern template declarations in the
 * header.
 */
#include "Graphics/Pipeline/VemoTextRasterLine.h"

#include <algorithm>

#include "Graphics/Pipeline/VemoPipePoint.h"

namespace {

// A colour channel times 255 in single precision, truncated toward zero.
int32_t channel_255(float c) { return vrf_raster_int<int32_t>(double(c * 255.0f)); }

// Negative products become 0 and large ones become 257; for example, -3 gives 0 and 400 gives 257.
uint16_t flat_channel(int32_t v) { return uint16_t(std::clamp(v, 0, 257)); }

}  // namespace

VemoTextFlatColour VemoTextFlatColour::of_point(const VemoPipePoint& p) {
    // Holds all seven channels in the order a, r, g, b, then specular sr, sg, sb, each truncated
    // but not yet clamped.
    const int32_t raw[7] = {channel_255(p.a),  channel_255(p.r),  channel_255(p.g), channel_255(p.b),
                            channel_255(p.sr), channel_255(p.sg), channel_255(p.sb)};
    VemoTextFlatColour c;
    // Only exact values count: a = 0.999 truncates to 254 and modulates, and a specular of 0.004
    // gives 1 and modulates while 0.003 gives 0 and does not. A specular of -0.5 gives -127 and
    // modulates here, even though clamping would later turn it into 0.
    c.nomod = raw[0] == 255 && raw[1] == 255 && raw[2] == 255 && raw[3] == 255 && raw[4] == 0 &&
              raw[5] == 0 && raw[6] == 0;
    // Each stored channel is the clamped raw value, while nomod keeps the verdict reached on the
    // unclamped ones.
    c.a = flat_channel(raw[0]);
    c.r = flat_channel(raw[1]);
    c.g = flat_channel(raw[2]);
    c.b = flat_channel(raw[3]);
    c.sr = flat_channel(raw[4]);
    c.sg = flat_channel(raw[5]);
    c.sb = flat_channel(raw[6]);
    return c;
}

// These explicit instantiations pair the depth-plus-gouraud, depth-only, gouraud-only and plain
// segments with their raster lines, four to a group; each pair declared extern in the header is
// defined here. This group covers 16-bit rows with 32-bit texels.
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZGouraudTextureSegment,
                                      VemoTriangleRasterLineZB_TextGen16>;
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZTextureSegment,
                                      VemoTriangleRasterLineZB_TextFlat16>;
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleGouraudTextureSegment,
                                      VemoTriangleRasterLine_TextGen16>;
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleTextureSegment,
                                      VemoTriangleRasterLine_TextFlat16>;
// 32-bit rows with 32-bit texels.
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZGouraudTextureSegment,
                                      VemoTriangleRasterLineZB_TextGen32>;
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZTextureSegment,
                                      VemoTriangleRasterLineZB_TextFlat32>;
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleGouraudTextureSegment,
                                      VemoTriangleRasterLine_TextGen32>;
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleTextureSegment,
                                      VemoTriangleRasterLine_TextFlat32>;
// 16-bit rows with 16-bit texels.
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZGouraudTextureSegment,
                                      VemoTriangleRasterLineZB_TextGen16T16>;
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZTextureSegment,
                                      VemoTriangleRasterLineZB_TextFlat16T16>;
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleGouraudTextureSegment,
                                      VemoTriangleRasterLine_TextGen16T16>;
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleTextureSegment,
                                      VemoTriangleRasterLine_TextFlat16T16>;
// 32-bit rows with 16-bit texels.
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZGouraudTextureSegment,
                                      VemoTriangleRasterLineZB_TextGen32T16>;
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZTextureSegment,
                                      VemoTriangleRasterLineZB_TextFlat32T16>;
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleGouraudTextureSegment,
                                      VemoTriangleRasterLine_TextGen32T16>;
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleTextureSegment,
                                      VemoTriangleRasterLine_TextFlat32T16>;
