// The software pixel routines on 32-bit images, written once for both byte orders: AlphaIndex
// is the memory position of the alpha byte (3 for R,G,B,A pixels, 0 for A,R,G,B pixels).
// VemoBlitter and VemoBlitterARGB are the two instances callers use.
//
// Pixel values of fills and lines are 32-bit numbers whose bytes, most significant first, are
// the pixel's bytes in memory; a channel mask selects memory bytes the same way. Operations
// taking (pixels, width, height) expect rows of width pixels without gaps; those taking a
// VemoPixelBuffer accept any row distance. Anything outside an image is cut away.
#pragma once

#include <cstdint>

#include "Core/VemoRect.h"
#include "Core/VemoTypes.h"
#include "Graphics/Canvas/VemoPixelBuffer.h"
#include "Graphics/Canvas/VemoShortRect.h"
#include "Graphics/Core/VemoBlendTable.h"

template <int AlphaIndex>
class VemoBlitterT {
public:
    VemoBlitterT() = delete;
    static constexpr int alpha_index = AlphaIndex;
    static constexpr VemoULong all_channels = 0xFFFFFFFFu;

    // The whole source with its top-left corner at (x, y).
    static void draw_full(const VemoULong* src, VemoLong src_w, VemoLong src_h, VemoULong* dst, VemoLong dst_w,
                          VemoLong dst_h, VemoLong x, VemoLong y, vrx_BlendFunc src_factor,
                          vrx_BlendFunc dst_factor, VemoULong mask);
    // The source rectangle at (x, y); src_rect is clipped in place (null: the whole source).
    static void draw(const VemoULong* src, VemoLong src_w, VemoLong src_h, VemoULong* dst, VemoLong dst_w,
                     VemoLong dst_h, VemoRect* src_rect, VemoLong x, VemoLong y, vrx_BlendFunc src_factor,
                     vrx_BlendFunc dst_factor, VemoULong mask);
    // The source rectangle into the destination rectangle, nearest-neighbour scaled when the
    // sizes differ (null rectangles: the whole image).
    static void draw(const VemoULong* src, VemoLong src_w, VemoLong src_h, VemoULong* dst, VemoLong dst_w,
                     VemoLong dst_h, VemoRect* src_rect, VemoRect* dst_rect, vrx_BlendFunc src_factor,
                     vrx_BlendFunc dst_factor, VemoULong mask);
    // The whole source scaled into dst_rect.
    static void draw(const VemoULong* src, VemoLong src_w, VemoLong src_h, VemoULong* dst, VemoLong dst_w,
                     VemoLong dst_h, VemoRect* dst_rect, vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor,
                     VemoULong mask);
    static void fill(VemoULong pixel, VemoULong* dst, VemoLong w, VemoLong h, const VemoRect* rect,
                     vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor, VemoULong mask);
    static void fill_alpha(uint8_t alpha, VemoULong* dst, VemoLong w, VemoLong h, const VemoRect* rect);
    // A line of dst_w-wide rows; the clip rectangle is required (null raises 45) and must lie
    // inside the image (it is cut to the row width here, the height is the caller's). The
    // pixels put inside the clip rectangle are those the whole line has there.
    static void draw_line(VemoULong* dst, VemoLong dst_w, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                          VemoULong pixel, const VemoShortRect* clip, vrx_BlendFunc src_factor,
                          vrx_BlendFunc dst_factor);

    // The same operations on pixel buffers with any row distance.
    static void draw_full(const VemoPixelBuffer& src, const VemoPixelBuffer& dst, VemoLong x, VemoLong y,
                          vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor, VemoULong mask);
    static void draw(const VemoPixelBuffer& src, const VemoPixelBuffer& dst, VemoRect* src_rect, VemoLong x,
                     VemoLong y, vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor, VemoULong mask);
    static void draw(const VemoPixelBuffer& src, const VemoPixelBuffer& dst, VemoRect* src_rect,
                     VemoRect* dst_rect, vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor, VemoULong mask);
    static void fill(VemoULong pixel, const VemoPixelBuffer& dst, const VemoRect* rect, vrx_BlendFunc src_factor,
                     vrx_BlendFunc dst_factor, VemoULong mask);
    static void fill_alpha(uint8_t alpha, const VemoPixelBuffer& dst, const VemoRect* rect);
    // The clip rectangle (required) is cut to the image.
    static void draw_line(const VemoPixelBuffer& dst, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                          VemoULong pixel, const VemoShortRect* clip, vrx_BlendFunc src_factor,
                          vrx_BlendFunc dst_factor);

    // Clipping of a sub-rectangle blit, in place; false when nothing is left to draw.
    static bool block_preparecliprects(VemoRect& src_rect, VemoRect& dst_rect, VemoRect& clip, VemoLong src_w,
                                       VemoLong src_h);
    static bool block_clip(VemoRect& src_rect, VemoRect& dst_rect, VemoRect& clip);
    // Orders the end points by x and clips the line to clip (null: no clipping); false when
    // nothing is left. The ends become the first and the last pixel that the whole line, as
    // draw_line steps it, puts inside the clip rectangle.
    static bool clip_line(int16_t& x1, int16_t& y1, int16_t& x2, int16_t& y2, const VemoShortRect* clip);
    // Outcode: 1 left of, 2 right of, plus 4 below or 8 above the clip rectangle.
    static int32_t clip_find_code(int16_t x, int16_t y, const VemoShortRect* clip);

private:
    static VemoPixelBuffer packed(const VemoULong* pixels, VemoLong w, VemoLong h);
};

extern template class VemoBlitterT<0>;
extern template class VemoBlitterT<3>;
