// The raster lines of textured triangles: what stays fixed for one textured polygon (rows,
// blend factors, depth settings, texture and, for flat shading, the colour and whether it
// modulates at all), and the hand-over of each row's span to its textured span filler. One
// template over destination pixel, texel size, depth and shading; the sixteen kinds are its
// instances.
#pragma once

#include <cstdint>
#include <type_traits>

#include "Core/VemoTypes.h"
#include "Graphics/Core/VemoBlendTable.h"
#include "Graphics/Pipeline/VemoPipePoint.h"
#include "Graphics/Pipeline/VemoRasterMath.h"
#include "Graphics/Pipeline/VemoTextSegmentRasterizer.h"
#include "Graphics/Pipeline/VemoTriangleRasterLine.h"
#include "Graphics/Pipeline/VemoTriangleRasterizer.h"
#include "Graphics/Pipeline/VemoTriangleTextureSegment.h"
#include "Graphics/Renderers/VemoRenderTypes.h"

// The fillers of one destination pixel, texel size and depth kind, by modulation.
template <class Pixel, bool T16, bool Depth>
struct VemoTextFillers;

#define VRX_TEXT_FILLERS(PIXEL, T16, DEPTH, GENERIC, FLAT, NOMOD)            \
    template <>                                                              \
    struct VemoTextFillers<PIXEL, T16, DEPTH> {                              \
        static constexpr auto generic = &VemoTextSegmentRasterizer::GENERIC; \
        static constexpr auto flat = &VemoTextSegmentRasterizer::FLAT;       \
        static constexpr auto nomod = &VemoTextSegmentRasterizer::NOMOD;     \
    }
VRX_TEXT_FILLERS(uint16_t, false, true, fill_text_generic_zb16, fill_text_flat_zb16,
                 fill_text_flat_nomod_zb16);
VRX_TEXT_FILLERS(uint16_t, false, false, fill_text_generic_16, fill_text_flat_16, fill_text_flat_nomod_16);
VRX_TEXT_FILLERS(uint32_t, false, true, fill_text_generic_zb32, fill_text_flat_zb32,
                 fill_text_flat_nomod_zb32);
VRX_TEXT_FILLERS(uint32_t, false, false, fill_text_generic_32, fill_text_flat_32, fill_text_flat_nomod_32);
VRX_TEXT_FILLERS(uint16_t, true, true, t16_fill_text_generic_zb16, t16_fill_text_flat_zb16,
                 t16_fill_text_flat_nomod_zb16);
VRX_TEXT_FILLERS(uint16_t, true, false, t16_fill_text_generic_16, t16_fill_text_flat_16,
                 t16_fill_text_flat_nomod_16);
VRX_TEXT_FILLERS(uint32_t, true, true, t16_fill_text_generic_zb32, t16_fill_text_flat_zb32,
                 t16_fill_text_flat_nomod_zb32);
VRX_TEXT_FILLERS(uint32_t, true, false, t16_fill_text_generic_32, t16_fill_text_flat_32,
                 t16_fill_text_flat_nomod_32);
#undef VRX_TEXT_FILLERS

// The texture block as the fillers address it.
struct VemoTextLineTexture {
    const uint8_t* texels = nullptr;
    VemoULong wmask = 0;     // width - 1
    VemoULong hmask = 0;     // height - 1
    VemoULong rowshift = 0;  // log2 of a texel row in bytes
};

// The flat colour of a polygon, each channel 0..257, and whether it leaves the texels as they
// are (white, opaque, no specular colour).
struct VemoTextFlatColour {
    uint16_t a = 255, r = 255, g = 255, b = 255, sr = 0, sg = 0, sb = 0;
    VemoLong nomod = 1;

    // From a point's colour and specular colour: each channel times 255, truncated. Whether
    // the colour modulates is decided on those values as they are; then each is kept within
    // 0..257, so that a channel a little above 1 still counts (1.01 gives 257) while one far
    // above 1, or below 0, cannot carry into a neighbouring channel of the filler's sums.
    static VemoTextFlatColour of_point(const VemoPipePoint& p);
};

struct VemoTextLineNoFlat {};

// The rows, blend factors and depth settings are those of the colour raster lines, in the same
// order; start and next_row come with them. Fillers names the span fillers called (tests put
// recorders of their arguments in their place).
template <class Pixel, bool T16, bool Depth, bool Gouraud, class Fillers = VemoTextFillers<Pixel, T16, Depth>>
struct VemoTextRasterLine
    : std::conditional_t<Depth, VemoTriangleRasterRowsZB<Pixel>, VemoTriangleRasterRows<Pixel>>,
      VemoTextLineTexture,
      std::conditional_t<Gouraud, VemoTextLineNoFlat, VemoTextFlatColour> {
    using pixel_type = Pixel;
    static constexpr bool texels_16bit = T16;
    static constexpr bool has_depth = Depth;
    static constexpr bool is_gouraud = Gouraud;

    // The span of count pixels (maybe 0) from column xl of the current row, handed to the
    // filler with the left edge's U, V, W as its start and the right edge's, at its exact x, as
    // its exclusive end; the filler does the perspective division. Colours and depth step per
    // pixel from the left edge's values to the right edge's.
    template <class Segment>
    void span(const Segment& left, const Segment& right, int32_t xl, int32_t count) const {
        Pixel* dest = this->row + xl;
        if constexpr (Depth) {
            uint16_t* zb = this->zrow + xl;
            const VemoLong dz = step(VemoLong(right.z - left.z), count);
            if constexpr (Gouraud) {
                Fillers::generic(dest, this->texels, this->wmask, this->hmask, this->rowshift, left.U, left.V,
                                 left.W, right.U, right.V, right.W, left.a, left.r, left.g, left.b,
                                 step(left.a, right.a, count), step(left.r, right.r, count),
                                 step(left.g, right.g, count), step(left.b, right.b, count), left.sr, left.sg,
                                 left.sb, step(left.sr, right.sr, count), step(left.sg, right.sg, count),
                                 step(left.sb, right.sb, count), zb, left.z, dz, this->zfunc, this->ztest,
                                 this->zwrite, count, this->blend_src, this->blend_dst);
            } else if (this->nomod != 0) {
                Fillers::nomod(dest, this->texels, this->wmask, this->hmask, this->rowshift, left.U, left.V,
                               left.W, right.U, right.V, right.W, zb, left.z, dz, this->zfunc, this->ztest,
                               this->zwrite, count, this->blend_src, this->blend_dst);
            } else {
                Fillers::flat(dest, this->texels, this->wmask, this->hmask, this->rowshift, left.U, left.V,
                              left.W, right.U, right.V, right.W, this->a, this->r, this->g, this->b, this->sr,
                              this->sg, this->sb, zb, left.z, dz, this->zfunc, this->ztest, this->zwrite,
                              count, this->blend_src, this->blend_dst);
            }
        } else {
            if constexpr (Gouraud) {
                Fillers::generic(dest, this->texels, this->wmask, this->hmask, this->rowshift, left.U, left.V,
                                 left.W, right.U, right.V, right.W, left.a, left.r, left.g, left.b,
                                 step(left.a, right.a, count), step(left.r, right.r, count),
                                 step(left.g, right.g, count), step(left.b, right.b, count), left.sr, left.sg,
                                 left.sb, step(left.sr, right.sr, count), step(left.sg, right.sg, count),
                                 step(left.sb, right.sb, count), count, this->blend_src, this->blend_dst);
            } else if (this->nomod != 0) {
                Fillers::nomod(dest, this->texels, this->wmask, this->hmask, this->rowshift, left.U, left.V,
                               left.W, right.U, right.V, right.W, count, this->blend_src, this->blend_dst);
            } else {
                Fillers::flat(dest, this->texels, this->wmask, this->hmask, this->rowshift, left.U, left.V,
                              left.W, right.U, right.V, right.W, this->a, this->r, this->g, this->b, this->sr,
                              this->sg, this->sb, count, this->blend_src, this->blend_dst);
            }
        }
    }

private:
    // The per-pixel step from the left value to the right one over count pixels; 0 for none.
    static VemoLong step(VemoLong from, VemoLong to, VemoLong count) {
        return step(vrf_wrap_sub(to, from), count);
    }
    static VemoLong step(VemoLong difference, VemoLong count) {
        return count == 0 ? 0 : vrf_safe_div(difference, count);
    }
};

using VemoTriangleRasterLineZB_TextGen16 = VemoTextRasterLine<uint16_t, false, true, true>;
using VemoTriangleRasterLineZB_TextFlat16 = VemoTextRasterLine<uint16_t, false, true, false>;
using VemoTriangleRasterLine_TextGen16 = VemoTextRasterLine<uint16_t, false, false, true>;
using VemoTriangleRasterLine_TextFlat16 = VemoTextRasterLine<uint16_t, false, false, false>;
using VemoTriangleRasterLineZB_TextGen32 = VemoTextRasterLine<uint32_t, false, true, true>;
using VemoTriangleRasterLineZB_TextFlat32 = VemoTextRasterLine<uint32_t, false, true, false>;
using VemoTriangleRasterLine_TextGen32 = VemoTextRasterLine<uint32_t, false, false, true>;
using VemoTriangleRasterLine_TextFlat32 = VemoTextRasterLine<uint32_t, false, false, false>;
using VemoTriangleRasterLineZB_TextGen16T16 = VemoTextRasterLine<uint16_t, true, true, true>;
using VemoTriangleRasterLineZB_TextFlat16T16 = VemoTextRasterLine<uint16_t, true, true, false>;
using VemoTriangleRasterLine_TextGen16T16 = VemoTextRasterLine<uint16_t, true, false, true>;
using VemoTriangleRasterLine_TextFlat16T16 = VemoTextRasterLine<uint16_t, true, false, false>;
using VemoTriangleRasterLineZB_TextGen32T16 = VemoTextRasterLine<uint32_t, true, true, true>;
using VemoTriangleRasterLineZB_TextFlat32T16 = VemoTextRasterLine<uint32_t, true, true, false>;
using VemoTriangleRasterLine_TextGen32T16 = VemoTextRasterLine<uint32_t, true, false, true>;
using VemoTriangleRasterLine_TextFlat32T16 = VemoTextRasterLine<uint32_t, true, false, false>;

// The sixteen textured instances, compiled once in VemoTextRasterLine.cpp.
using VemoTriangleRasterizerZB_TextGen16 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZGouraudTextureSegment,
                           VemoTriangleRasterLineZB_TextGen16>;
using VemoTriangleRasterizerZB_TextFlat16 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZTextureSegment, VemoTriangleRasterLineZB_TextFlat16>;
using VemoTriangleRasterizer_TextGen16 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleGouraudTextureSegment,
                           VemoTriangleRasterLine_TextGen16>;
using VemoTriangleRasterizer_TextFlat16 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleTextureSegment, VemoTriangleRasterLine_TextFlat16>;
using VemoTriangleRasterizerZB_TextGen32 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZGouraudTextureSegment,
                           VemoTriangleRasterLineZB_TextGen32>;
using VemoTriangleRasterizerZB_TextFlat32 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZTextureSegment, VemoTriangleRasterLineZB_TextFlat32>;
using VemoTriangleRasterizer_TextGen32 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleGouraudTextureSegment,
                           VemoTriangleRasterLine_TextGen32>;
using VemoTriangleRasterizer_TextFlat32 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleTextureSegment, VemoTriangleRasterLine_TextFlat32>;
using VemoTriangleRasterizerZB_TextGen16T16 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZGouraudTextureSegment,
                           VemoTriangleRasterLineZB_TextGen16T16>;
using VemoTriangleRasterizerZB_TextFlat16T16 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZTextureSegment,
                           VemoTriangleRasterLineZB_TextFlat16T16>;
using VemoTriangleRasterizer_TextGen16T16 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleGouraudTextureSegment,
                           VemoTriangleRasterLine_TextGen16T16>;
using VemoTriangleRasterizer_TextFlat16T16 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleTextureSegment, VemoTriangleRasterLine_TextFlat16T16>;
using VemoTriangleRasterizerZB_TextGen32T16 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZGouraudTextureSegment,
                           VemoTriangleRasterLineZB_TextGen32T16>;
using VemoTriangleRasterizerZB_TextFlat32T16 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZTextureSegment,
                           VemoTriangleRasterLineZB_TextFlat32T16>;
using VemoTriangleRasterizer_TextGen32T16 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleGouraudTextureSegment,
                           VemoTriangleRasterLine_TextGen32T16>;
using VemoTriangleRasterizer_TextFlat32T16 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleTextureSegment, VemoTriangleRasterLine_TextFlat32T16>;

extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZGouraudTextureSegment,
                                             VemoTriangleRasterLineZB_TextGen16>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZTextureSegment,
                                             VemoTriangleRasterLineZB_TextFlat16>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleGouraudTextureSegment,
                                             VemoTriangleRasterLine_TextGen16>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleTextureSegment,
                                             VemoTriangleRasterLine_TextFlat16>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZGouraudTextureSegment,
                                             VemoTriangleRasterLineZB_TextGen32>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZTextureSegment,
                                             VemoTriangleRasterLineZB_TextFlat32>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleGouraudTextureSegment,
                                             VemoTriangleRasterLine_TextGen32>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleTextureSegment,
                                             VemoTriangleRasterLine_TextFlat32>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZGouraudTextureSegment,
                                             VemoTriangleRasterLineZB_TextGen16T16>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZTextureSegment,
                                             VemoTriangleRasterLineZB_TextFlat16T16>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleGouraudTextureSegment,
                                             VemoTriangleRasterLine_TextGen16T16>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleTextureSegment,
                                             VemoTriangleRasterLine_TextFlat16T16>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZGouraudTextureSegment,
                                             VemoTriangleRasterLineZB_TextGen32T16>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZTextureSegment,
                                             VemoTriangleRasterLineZB_TextFlat32T16>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleGouraudTextureSegment,
                                             VemoTriangleRasterLine_TextGen32T16>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleTextureSegment,
                                             VemoTriangleRasterLine_TextFlat32T16>;
