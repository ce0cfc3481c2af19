// VemoRastBlitter: copies a canvas image (bytes R, G, B, A per pixel, rows without gaps) into the
// software renderer's 32-bit ARGB or 16-bit 1-5-5-5 rows, blended by two factors and a global
// alpha, with or without the 16-bit depth buffer at one depth for the whole blit. Full,
// rectangle and scaled (nearest pixel, 16.16 steps) forms; destinations are clipped to the
// buffer, sources to the image.
//
// Nothing is reported. Blend factors must be 0-10. Sizes and offsets are worked out in 64 bits
// and the first source column and row are kept inside the image, so any rectangle is safe.
// The rectangles handed in are read, never changed.
#pragma once

#include <cstdint>

#include "Core/VemoRect.h"
#include "Core/VemoTypes.h"
#include "Graphics/Core/VemoBlendTable.h"
#include "Graphics/Renderers/VemoRenderTypes.h"

class VemoRastBlitter {
public:
    VemoRastBlitter() = delete;

    // The whole source with its top-left corner at (x, y).
    static void draw_full_32(const VemoULong* src, VemoLong sw, VemoLong sh, uint32_t* dest, VemoLong dw,
                             VemoLong dh, VemoLong drow_bytes, VemoLong x, VemoLong y,
                             vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha);
    // The source rectangle srect with its top-left corner at (x, y).
    static void draw_32(const VemoULong* src, VemoLong sw, VemoLong sh, uint32_t* dest, VemoLong dw,
                        VemoLong dh, VemoLong drow_bytes, const VemoRect* srect, VemoLong x, VemoLong y,
                        vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha);
    // The source rectangle srect stretched over the destination rectangle drect.
    static void draw_32(const VemoULong* src, VemoLong sw, VemoLong sh, uint32_t* dest, VemoLong dw,
                        VemoLong dh, VemoLong drow_bytes, const VemoRect* srect, const VemoRect* drect,
                        vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha);

    // The same against the depth buffer, every pixel at depth z (0 to 1).
    static void draw_full_32zb(const VemoULong* src, VemoLong sw, VemoLong sh, uint32_t* dest, VemoLong dw,
                               VemoLong dh, VemoLong drow_bytes, VemoLong x, VemoLong y,
                               vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha, float z,
                               uint16_t* zbuffer, VemoULong zrow_bytes, vrx_ZBufferFunc zfunc,
                               vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite);
    static void draw_32zb(const VemoULong* src, VemoLong sw, VemoLong sh, uint32_t* dest, VemoLong dw,
                          VemoLong dh, VemoLong drow_bytes, const VemoRect* srect, VemoLong x, VemoLong y,
                          vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha, float z,
                          uint16_t* zbuffer, VemoULong zrow_bytes, vrx_ZBufferFunc zfunc,
                          vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite);
    static void draw_32zb(const VemoULong* src, VemoLong sw, VemoLong sh, uint32_t* dest, VemoLong dw,
                          VemoLong dh, VemoLong drow_bytes, const VemoRect* srect, const VemoRect* drect,
                          vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha, float z,
                          uint16_t* zbuffer, VemoULong zrow_bytes, vrx_ZBufferFunc zfunc,
                          vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite);

    // 16-bit rows.
    static void draw_full_16(const VemoULong* src, VemoLong sw, VemoLong sh, uint16_t* dest, VemoLong dw,
                             VemoLong dh, VemoLong drow_bytes, VemoLong x, VemoLong y,
                             vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha);
    static void draw_16(const VemoULong* src, VemoLong sw, VemoLong sh, uint16_t* dest, VemoLong dw,
                        VemoLong dh, VemoLong drow_bytes, const VemoRect* srect, VemoLong x, VemoLong y,
                        vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha);
    static void draw_16(const VemoULong* src, VemoLong sw, VemoLong sh, uint16_t* dest, VemoLong dw,
                        VemoLong dh, VemoLong drow_bytes, const VemoRect* srect, const VemoRect* drect,
                        vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha);
    static void draw_full_16zb(const VemoULong* src, VemoLong sw, VemoLong sh, uint16_t* dest, VemoLong dw,
                               VemoLong dh, VemoLong drow_bytes, VemoLong x, VemoLong y,
                               vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha, float z,
                               uint16_t* zbuffer, VemoULong zrow_bytes, vrx_ZBufferFunc zfunc,
                               vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite);
    static void draw_16zb(const VemoULong* src, VemoLong sw, VemoLong sh, uint16_t* dest, VemoLong dw,
                          VemoLong dh, VemoLong drow_bytes, const VemoRect* srect, VemoLong x, VemoLong y,
                          vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha, float z,
                          uint16_t* zbuffer, VemoULong zrow_bytes, vrx_ZBufferFunc zfunc,
                          vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite);
    static void draw_16zb(const VemoULong* src, VemoLong sw, VemoLong sh, uint16_t* dest, VemoLong dw,
                          VemoLong dh, VemoLong drow_bytes, const VemoRect* srect, const VemoRect* drect,
                          vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha, float z,
                          uint16_t* zbuffer, VemoULong zrow_bytes, vrx_ZBufferFunc zfunc,
                          vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite);

    // The depth test of every software kernel: true when new_z passes against stored_z.
    static bool do_ztest(uint16_t new_z, uint16_t stored_z, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest);
};
