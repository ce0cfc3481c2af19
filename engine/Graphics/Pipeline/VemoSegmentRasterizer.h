// VemoSegmentRasterizer: the untextured pixel kernels of the software renderer (flat and gouraud
// spans of one row, straight lines) for 32- and 16-bit rows, with or without the 16-bit depth
// buffer and blending, and the depth test every software kernel shares.
//
// Nothing is checked: callers keep spans, lines and depth entries inside their buffers. A count
// of 0 or less draws nothing. Depths are 32-bit with 16 fraction bits (see VemoRasterMath.h);
// gouraud channels and their steps are signed 16.16.
#pragma once

#include <cstdint>

#include "Core/VemoTypes.h"
#include "Graphics/Core/VemoBlendTable.h"
#include "Graphics/Renderers/VemoRenderTypes.h"

class VemoSegmentRasterizer {
public:
    VemoSegmentRasterizer() = delete;

    // Flat colour, plain write, against the depth buffer.
    static void fill_color_zbuffer32(uint32_t* dest, VemoULong color, uint16_t* zbuffer, VemoULong z, VemoLong dz,
                                     VemoLong count, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest,
                                     vrx_ZBufferWrite zwrite);
    static void fill_color_zbuffer16(uint16_t* dest, VemoULong color, uint16_t* zbuffer, VemoULong z, VemoLong dz,
                                     VemoLong count, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest,
                                     vrx_ZBufferWrite zwrite);

    // Gouraud colour, plain write (alpha 0), no depth.
    static void fill_color_interpolation32(uint32_t* dest, VemoLong r, VemoLong g, VemoLong b, VemoLong dr,
                                           VemoLong dg, VemoLong db, VemoLong count);
    static void fill_color_interpolation16(uint16_t* dest, VemoLong r, VemoLong g, VemoLong b, VemoLong dr,
                                           VemoLong dg, VemoLong db, VemoLong count);

    // Gouraud colour, plain write, against the depth buffer.
    static void fill_color_interpolation_zb32(uint32_t* dest, VemoLong r, VemoLong g, VemoLong b, VemoLong dr,
                                              VemoLong dg, VemoLong db, uint16_t* zbuffer, VemoULong z,
                                              VemoLong dz, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest,
                                              vrx_ZBufferWrite zwrite, VemoLong count);
    static void fill_color_interpolation_zb16(uint16_t* dest, VemoLong r, VemoLong g, VemoLong b, VemoLong dr,
                                              VemoLong dg, VemoLong db, uint16_t* zbuffer, VemoULong z,
                                              VemoLong dz, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest,
                                              vrx_ZBufferWrite zwrite, VemoLong count);

    // Flat colour, blended (alpha path for Src_Alpha/Inv_Src_Alpha, general path otherwise).
    static void fill_color_blend32(uint32_t* dest, VemoULong color, VemoLong count, vrx_BlendFunc blend_src,
                                   vrx_BlendFunc blend_dst);
    static void fill_color_blend16(uint16_t* dest, VemoULong color, VemoLong count, vrx_BlendFunc blend_src,
                                   vrx_BlendFunc blend_dst);

    // Flat colour, blended, against the depth buffer (the alpha path only with the "less" test on).
    static void fill_color_blend_zbuffer32(uint32_t* dest, VemoULong color, uint16_t* zbuffer, VemoULong z,
                                           VemoLong dz, VemoLong count, vrx_ZBufferFunc zfunc,
                                           vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite, vrx_BlendFunc blend_src,
                                           vrx_BlendFunc blend_dst);
    static void fill_color_blend_zbuffer16(uint16_t* dest, VemoULong color, uint16_t* zbuffer, VemoULong z,
                                           VemoLong dz, VemoLong count, vrx_ZBufferFunc zfunc,
                                           vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite, vrx_BlendFunc blend_src,
                                           vrx_BlendFunc blend_dst);

    // Gouraud colour with alpha, blended.
    static void fill_color_blend_interpolation32(uint32_t* dest, VemoLong a, VemoLong r, VemoLong g, VemoLong b,
                                                 VemoLong da, VemoLong dr, VemoLong dg, VemoLong db, VemoLong count,
                                                 vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);
    static void fill_color_blend_interpolation16(uint16_t* dest, VemoLong a, VemoLong r, VemoLong g, VemoLong b,
                                                 VemoLong da, VemoLong dr, VemoLong dg, VemoLong db, VemoLong count,
                                                 vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);

    // Gouraud colour with alpha, blended, against the depth buffer.
    static void fill_color_blend_interpolation_zb32(uint32_t* dest, VemoLong a, VemoLong r, VemoLong g, VemoLong b,
                                                    VemoLong da, VemoLong dr, VemoLong dg, VemoLong db,
                                                    uint16_t* zbuffer, VemoULong z, VemoLong dz,
                                                    vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest,
                                                    vrx_ZBufferWrite zwrite, VemoLong count, vrx_BlendFunc blend_src,
                                                    vrx_BlendFunc blend_dst);
    static void fill_color_blend_interpolation_zb16(uint16_t* dest, VemoLong a, VemoLong r, VemoLong g, VemoLong b,
                                                    VemoLong da, VemoLong dr, VemoLong dg, VemoLong db,
                                                    uint16_t* zbuffer, VemoULong z, VemoLong dz,
                                                    vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest,
                                                    vrx_ZBufferWrite zwrite, VemoLong count, vrx_BlendFunc blend_src,
                                                    vrx_BlendFunc blend_dst);

    // Lines from (x1, y1) to (x2, y2), both end points drawn; base is the buffer's first pixel and
    // row_bytes the signed distance between rows. One/Zero writes plainly, any other pair blends
    // through the general path.
    static void draw_line_32(uint32_t* base, VemoLong row_bytes, VemoLong x1, VemoLong y1, VemoLong x2, VemoLong y2,
                             VemoULong color, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);
    static void draw_line_16(uint16_t* base, VemoLong row_bytes, VemoLong x1, VemoLong y1, VemoLong x2, VemoLong y2,
                             VemoULong color, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);
    // The same with depths z1, z2 (0 to 1) against the depth buffer starting at zbase.
    static void draw_line_zb32(uint32_t* base, VemoLong row_bytes, VemoLong x1, VemoLong y1, float z1, VemoLong x2,
                               VemoLong y2, float z2, VemoULong color, vrx_BlendFunc blend_src,
                               vrx_BlendFunc blend_dst, uint16_t* zbase, VemoULong zrow_bytes,
                               vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite);
    static void draw_line_zb16(uint16_t* base, VemoLong row_bytes, VemoLong x1, VemoLong y1, float z1, VemoLong x2,
                               VemoLong y2, float z2, VemoULong color, vrx_BlendFunc blend_src,
                               vrx_BlendFunc blend_dst, uint16_t* zbase, VemoULong zrow_bytes,
                               vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite);

    // True when a pixel of depth entry new_z passes against stored_z. The test off passes
    // everything; a function outside 0-7 with the test on passes nothing.
    static bool do_ztest(uint16_t new_z, uint16_t stored_z, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest);
};
