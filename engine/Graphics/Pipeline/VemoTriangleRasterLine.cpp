/*
 * Fills one row of an untextured triangle per span call: from the left and right edge segments,
 * the first pixel xl and the pixel count, each filler derives per-pixel steps for the values that
 * vary along the row and hands the row to a VemoSegmentRasterizer fill routine. Each filler picks
 * between a plain store and a blended one through plain(), and only the blended call gets
 * blend_src and blend_dst. The depth-buffered fillers also step z and pass the matching 16-bit
 * depth row with the depth function, test and write settings. The file ends by instantiating the
 * triangle rasterizer once for each filler and the segment type its span takes.
 */
#include "Graphics/Pipeline/VemoTriangleRasterLine.h"

#include <algorithm>

#include "Graphics/Pipeline/VemoRasterMath.h"
#include "Graphics/Pipeline/VemoSegmentRasterizer.h"

namespace {

// Per-pixel step of a span: the difference of the two ends over the pixel count, 0 for an
// empty span. The difference wraps like the 32-bit values it is taken from.
int32_t per_pixel(uint32_t left, uint32_t right, int32_t count) {
    // The subtraction is done on unsigned values so that a wrapped pair still gives the short
    // distance: left 0xFFFFFFFF and right 0x00000001 give 2, not a signed overflow. A count of 0
    // or less never reaches step_over and yields a step of 0.
    return count > 0 ? VemoTriangleSegment::step_over(int32_t(right - left), count) : 0;
}

}  // namespace

// Flat rows without depth write the colour as typed words; the 16-bit fill takes its pixel
// from the pattern, whose bit 15 carries the colour's alpha.
void VemoTriangleRasterLine_flatcopy_16::span(const VemoTriangleSegment&, const VemoTriangleSegment&, int32_t xl,
                                              int32_t count) {
    // The span starts xl pixels into the current row, and count pixels from there are written.
    uint16_t* dest = row + xl;
    if (plain()) {
        if (count > 0) std::fill_n(dest, count, uint16_t(pattern));
    } else {
        // The blended fill takes the full colour word rather than the pattern, together with the
        // count as given.
        VemoSegmentRasterizer::fill_color_blend16(dest, color, count, blend_src, blend_dst);
    }
}

void VemoTriangleRasterLine_flatcopy_32::span(const VemoTriangleSegment&, const VemoTriangleSegment&, int32_t xl,
                                              int32_t count) {
    uint32_t* dest = row + xl;
    if (plain()) {
        // On 32-bit rows the colour word itself is the pixel, so no separate pattern is needed.
        if (count > 0) std::fill_n(dest, count, uint32_t(color));
    } else {
        VemoSegmentRasterizer::fill_color_blend32(dest, color, count, blend_src, blend_dst);
    }
}

void VemoTriangleRasterLine_gouraudcopy_16::span(const VemoTriangleGouraudSegment& left,
                                                 const VemoTriangleGouraudSegment& right, int32_t xl, int32_t count) {
    uint16_t* dest = row + xl;
    // The colour steps are computed before the path is chosen because both the plain and the
    // blended fill interpolate r, g and b from the left edge.
    const int32_t dr = per_pixel(left.r, right.r, count);
    const int32_t dg = per_pixel(left.g, right.g, count);
    const int32_t db = per_pixel(left.b, right.b, count);
    if (plain()) {
        VemoSegmentRasterizer::fill_color_interpolation16(dest, left.r, left.g, left.b, dr, dg, db, count);
    } else {
        // Only the blended fill interpolates alpha, so the alpha step is derived on this branch
        // alone.
        const int32_t da = per_pixel(left.a, right.a, count);
        VemoSegmentRasterizer::fill_color_blend_interpolation16(dest, left.a, left.r, left.g, left.b, da, dr, dg, db,
                                                                count, blend_src, blend_dst);
    }
}

void VemoTriangleRasterLine_gouraudcopy_32::span(const VemoTriangleGouraudSegment& left,
                                                 const VemoTriangleGouraudSegment& right, int32_t xl, int32_t count) {
    uint32_t* dest = row + xl;
    const int32_t dr = per_pixel(left.r, right.r, count);
    const int32_t dg = per_pixel(left.g, right.g, count);
    const int32_t db = per_pixel(left.b, right.b, count);
    if (plain()) {
        VemoSegmentRasterizer::fill_color_interpolation32(dest, left.r, left.g, left.b, dr, dg, db, count);
    } else {
        const int32_t da = per_pixel(left.a, right.a, count);
        VemoSegmentRasterizer::fill_color_blend_interpolation32(dest, left.a, left.r, left.g, left.b, da, dr, dg, db,
                                                                count, blend_src, blend_dst);
    }
}

void VemoTriangleRasterLineZB_gouraudcopy_16::span(const VemoTriangleZGouraudSegment& left,
                                                   const VemoTriangleZGouraudSegment& right, int32_t xl,
                                                   int32_t count) {
    uint16_t* dest = row + xl;
    // The depth row is indexed by the same xl as the colour row, so entry k of zdest belongs to
    // pixel k of dest.
    uint16_t* zdest = zrow + xl;
    const int32_t dr = per_pixel(left.r, right.r, count);
    const int32_t dg = per_pixel(left.g, right.g, count);
    const int32_t db = per_pixel(left.b, right.b, count);
    // Depth uses the same wrapped difference over the count as the colours, so z is stepped
    // linearly across the row from left.z.
    const int32_t dz = per_pixel(left.z, right.z, count);
    if (plain()) {
        // Both branches receive identical depth arguments; the plain and blended calls differ only
        // in the alpha values and the blend functions.
        VemoSegmentRasterizer::fill_color_interpolation_zb16(dest, left.r, left.g, left.b, dr, dg, db, zdest, left.z, dz,
                                                             zfunc, ztest, zwrite, count);
    } else {
        const int32_t da = per_pixel(left.a, right.a, count);
        VemoSegmentRasterizer::fill_color_blend_interpolation_zb16(dest, left.a, left.r, left.g, left.b, da, dr, dg, db,
                                                                   zdest, left.z, dz, zfunc, ztest, zwrite, count,
                                                                   blend_src, blend_dst);
    }
}

void VemoTriangleRasterLineZB_gouraudcopy_32::span(const VemoTriangleZGouraudSegment& left,
                                                   const VemoTriangleZGouraudSegment& right, int32_t xl,
                                                   int32_t count) {
    uint32_t* dest = row + xl;
    // The depth row stays 16-bit even though the colour row here is 32-bit.
    uint16_t* zdest = zrow + xl;
    const int32_t dr = per_pixel(left.r, right.r, count);
    const int32_t dg = per_pixel(left.g, right.g, count);
    const int32_t db = per_pixel(left.b, right.b, count);
    const int32_t dz = per_pixel(left.z, right.z, count);
    if (plain()) {
        VemoSegmentRasterizer::fill_color_interpolation_zb32(dest, left.r, left.g, left.b, dr, dg, db, zdest, left.z, dz,
                                                             zfunc, ztest, zwrite, count);
    } else {
        const int32_t da = per_pixel(left.a, right.a, count);
        VemoSegmentRasterizer::fill_color_blend_interpolation_zb32(dest, left.a, left.r, left.g, left.b, da, dr, dg, db,
                                                                   zdest, left.z, dz, zfunc, ztest, zwrite, count,
                                                                   blend_src, blend_dst);
    }
}

void VemoTriangleRasterLineZB_flatcopy_16::span(const VemoTriangleZSegment& left, const VemoTriangleZSegment& right,
                                                int32_t xl, int32_t count) {
    uint16_t* dest = row + xl;
    uint16_t* zdest = zrow + xl;
    // Only depth varies along a flat row, so dz is the only step; the colour is constant for the
    // whole span.
    const int32_t dz = per_pixel(left.z, right.z, count);
    if (plain()) {
        // The count is passed after the depth start and step here, in a different place from the
        // Gouraud calls.
        VemoSegmentRasterizer::fill_color_zbuffer16(dest, color, zdest, left.z, dz, count, zfunc, ztest, zwrite);
    } else {
        VemoSegmentRasterizer::fill_color_blend_zbuffer16(dest, color, zdest, left.z, dz, count, zfunc, ztest, zwrite,
                                                          blend_src, blend_dst);
    }
}

void VemoTriangleRasterLineZB_flatcopy_32::span(const VemoTriangleZSegment& left, const VemoTriangleZSegment& right,
                                                int32_t xl, int32_t count) {
    uint32_t* dest = row + xl;
    uint16_t* zdest = zrow + xl;
    const int32_t dz = per_pixel(left.z, right.z, count);
    if (plain()) {
        // These are the same depth arguments as the 16-bit flat filler, with a 32-bit colour row.
        VemoSegmentRasterizer::fill_color_zbuffer32(dest, color, zdest, left.z, dz, count, zfunc, ztest, zwrite);
    } else {
        VemoSegmentRasterizer::fill_color_blend_zbuffer32(dest, color, zdest, left.z, dz, count, zfunc, ztest, zwrite,
                                                          blend_src, blend_dst);
    }
}

// Each instantiation pairs a filler with the segment type that its span method takes, and all of
// them use VemoPipePoint. Changing a span signature means changing the segment type in the
// matching line here.
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZGouraudSegment, VemoTriangleRasterLineZB_gouraudcopy_16>;
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZSegment, VemoTriangleRasterLineZB_flatcopy_16>;
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleGouraudSegment, VemoTriangleRasterLine_gouraudcopy_16>;
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleSegment, VemoTriangleRasterLine_flatcopy_16>;
// The four 32-bit instantiations mirror the four 16-bit ones above in the same order.
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZGouraudSegment, VemoTriangleRasterLineZB_gouraudcopy_32>;
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZSegment, VemoTriangleRasterLineZB_flatcopy_32>;
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleGouraudSegment, VemoTriangleRasterLine_gouraudcopy_32>;
template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleSegment, VemoTriangleRasterLine_flatcopy_32>;
