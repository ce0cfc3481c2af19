// The 24 perspective-correct textured span fillers: each fills one run of one destination row
// with texels stepped by a true division every 8 pixels, modulated, blended and depth-tested.
// Every member is one instance of the filler template in VemoTextSpanFiller.h.
#pragma once

#include <cstdint>

#include "Core/VemoTypes.h"
#include "Graphics/Core/VemoBlendTable.h"
#include "Graphics/Renderers/VemoRenderTypes.h"

// Static functions only; they check nothing: the caller keeps the span inside the destination
// and depth rows and passes the masks and row shift of one power-of-two texture.
class VemoTextSegmentRasterizer {
public:
    // Deleting the default constructor means no object of this class can exist. Each filler is
    // therefore called through the class name, and because each is static, its address fits an
    // ordinary function pointer with no object bound to it.
    VemoTextSegmentRasterizer() = delete;

    // 32-bit texels into 16-bit rows
    static void fill_text_generic_zb16(uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                       VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0, VemoLong V0,
                                       VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, VemoLong a,
                                       VemoLong r, VemoLong g, VemoLong b, VemoLong da, VemoLong dr,
                                       VemoLong dg, VemoLong db, VemoLong sr, VemoLong sg, VemoLong sb,
                                       VemoLong dsr, VemoLong dsg, VemoLong dsb, uint16_t* zbuffer,
                                       VemoULong z, VemoLong dz, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest,
                                       vrx_ZBufferWrite zwrite, VemoLong count, vrx_BlendFunc blend_src,
                                       vrx_BlendFunc blend_dst);
    // Unlike the generic filler above, the colour inputs a, r, g, b and sr, sg, sb arrive as
    // uint16_t and come with no step values. Every pixel of the span therefore sees the same
    // colour, and a caller narrowing from VemoLong must keep each value within 16 bits.
    static void fill_text_flat_zb16(uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                    VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0, VemoLong V0,
                                    VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, uint16_t a,
                                    uint16_t r, uint16_t g, uint16_t b, uint16_t sr, uint16_t sg, uint16_t sb,
                                    uint16_t* zbuffer, VemoULong z, VemoLong dz, vrx_ZBufferFunc zfunc,
                                    vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite, VemoLong count,
                                    vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);
    // Takes no colour inputs at all, only the texture description, the two U, V, W endpoint
    // triples, the depth state, the pixel count and the blend factors. No caller-supplied colour
    // can scale the fetched texel before it reaches the blend.
    static void fill_text_flat_nomod_zb16(uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                          VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0,
                                          VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1,
                                          uint16_t* zbuffer, VemoULong z, VemoLong dz, vrx_ZBufferFunc zfunc,
                                          vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite, VemoLong count,
                                          vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);
    // Same parameters as fill_text_generic_zb16 but without zbuffer, z, dz and the three depth
    // callbacks. With no pointer to a depth row, this filler cannot read or store depth, so a
    // caller that needs the depth test or depth update must choose a zb variant instead.
    static void fill_text_generic_16(uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                     VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0, VemoLong V0,
                                     VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, VemoLong a,
                                     VemoLong r, VemoLong g, VemoLong b, VemoLong da, VemoLong dr,
                                     VemoLong dg, VemoLong db, VemoLong sr, VemoLong sg, VemoLong sb,
                                     VemoLong dsr, VemoLong dsg, VemoLong dsb, VemoLong count,
                                     vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);
    // Fixed uint16_t colours as in fill_text_flat_zb16, with no depth arguments. Only the
    // destination row and the texture are touched, and blend_src and blend_dst still decide how
    // each texel combines with the pixel already in dest.
    static void fill_text_flat_16(uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                  VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0, VemoLong V0,
                                  VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, uint16_t a, uint16_t r,
                                  uint16_t g, uint16_t b, uint16_t sr, uint16_t sg, uint16_t sb,
                                  VemoLong count, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);
    // Has the smallest signature of the 16-bit-row group: the texture description, the endpoint
    // coordinates, count and the blend pair. No colour and no depth state are passed, so the
    // texture and the blend alone determine the written pixel.
    static void fill_text_flat_nomod_16(uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                        VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0, VemoLong V0,
                                        VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, VemoLong count,
                                        vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);

    // 16-bit texels into 16-bit rows
    static void t16_fill_text_generic_zb16(uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                           VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0,
                                           VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1,
                                           VemoLong a, VemoLong r, VemoLong g, VemoLong b, VemoLong da,
                                           VemoLong dr, VemoLong dg, VemoLong db, VemoLong sr, VemoLong sg,
                                           VemoLong sb, VemoLong dsr, VemoLong dsg, VemoLong dsb,
                                           uint16_t* zbuffer, VemoULong z, VemoLong dz, vrx_ZBufferFunc zfunc,
                                           vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite, VemoLong count,
                                           vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);
    // Has exactly the same signature as fill_text_flat_zb16. Texels stays a byte pointer, so
    // nothing in the arguments marks the texture as 16-bit; calling this function rather than its
    // 32-bit-texel twin is the only thing that selects the texel format, and the compiler cannot
    // catch a mismatch.
    static void t16_fill_text_flat_zb16(uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                        VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0, VemoLong V0,
                                        VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, uint16_t a,
                                        uint16_t r, uint16_t g, uint16_t b, uint16_t sr, uint16_t sg,
                                        uint16_t sb, uint16_t* zbuffer, VemoULong z, VemoLong dz,
                                        vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite,
                                        VemoLong count, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);
    // Matches fill_text_flat_nomod_zb16 argument for argument. As in that filler, the depth triple
    // zfunc, ztest and zwrite travels with zbuffer, z and dz, so one function pointer type can
    // hold either texel width for this span kind.
    static void t16_fill_text_flat_nomod_zb16(uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                              VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0,
                                              VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1,
                                              uint16_t* zbuffer, VemoULong z, VemoLong dz,
                                              vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest,
                                              vrx_ZBufferWrite zwrite, VemoLong count,
                                              vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);
    // Generic colour with per-pixel steps, reading 16-bit texels into a 16-bit row, with no depth
    // parameters. The steps da, dr, dg, db and dsr, dsg, dsb are signed VemoLong, so each channel
    // may rise or fall across the span.
    static void t16_fill_text_generic_16(uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                         VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0,
                                         VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1,
                                         VemoLong a, VemoLong r, VemoLong g, VemoLong b, VemoLong da,
                                         VemoLong dr, VemoLong dg, VemoLong db, VemoLong sr, VemoLong sg,
                                         VemoLong sb, VemoLong dsr, VemoLong dsg, VemoLong dsb,
                                         VemoLong count, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);
    // Constant uint16_t colour and no depth arguments, reading 16-bit texels. Apart from the
    // function chosen, the call is indistinguishable from fill_text_flat_16, so the texture's real
    // texel width must be checked before this pointer is picked.
    static void t16_fill_text_flat_16(uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                      VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0, VemoLong V0,
                                      VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, uint16_t a,
                                      uint16_t r, uint16_t g, uint16_t b, uint16_t sr, uint16_t sg,
                                      uint16_t sb, VemoLong count, vrx_BlendFunc blend_src,
                                      vrx_BlendFunc blend_dst);
    // Plain texturing of 16-bit texels into a 16-bit row. Only the endpoint coordinates, count and
    // blend factors vary per call, while tex_wmask, tex_hmask and tex_rowshift must describe the
    // same power-of-two texture that texels points into.
    static void t16_fill_text_flat_nomod_16(uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                            VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0,
                                            VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1,
                                            VemoLong count, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);

    // 16-bit texels into 32-bit rows
    static void t16_fill_text_generic_zb32(uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                           VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0,
                                           VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1,
                                           VemoLong a, VemoLong r, VemoLong g, VemoLong b, VemoLong da,
                                           VemoLong dr, VemoLong dg, VemoLong db, VemoLong sr, VemoLong sg,
                                           VemoLong sb, VemoLong dsr, VemoLong dsg, VemoLong dsb,
                                           uint16_t* zbuffer, VemoULong z, VemoLong dz, vrx_ZBufferFunc zfunc,
                                           vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite, VemoLong count,
                                           vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);
    // From here on, dest is a uint32_t row while zbuffer stays uint16_t. A single depth row layout
    // therefore serves both destination widths, and a caller switching colour depth does not
    // change how it passes depth.
    static void t16_fill_text_flat_zb32(uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                        VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0, VemoLong V0,
                                        VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, uint16_t a,
                                        uint16_t r, uint16_t g, uint16_t b, uint16_t sr, uint16_t sg,
                                        uint16_t sb, uint16_t* zbuffer, VemoULong z, VemoLong dz,
                                        vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite,
                                        VemoLong count, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);
    // Takes 16-bit texels, a 32-bit destination row and depth state, but no colour. Compared with
    // t16_fill_text_flat_nomod_zb16, only the type of dest differs, so a pointer to one cannot
    // stand in for the other.
    static void t16_fill_text_flat_nomod_zb32(uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                              VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0,
                                              VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1,
                                              uint16_t* zbuffer, VemoULong z, VemoLong dz,
                                              vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest,
                                              vrx_ZBufferWrite zwrite, VemoLong count,
                                              vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);
    // Generic colour with signed per-pixel steps, 16-bit texels and a 32-bit row, with no depth
    // parameters. The start values a, r, g, b and sr, sg, sb are VemoLong here, not uint16_t, so
    // they are not limited to the range the flat fillers accept.
    static void t16_fill_text_generic_32(uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                         VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0,
                                         VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1,
                                         VemoLong a, VemoLong r, VemoLong g, VemoLong b, VemoLong da,
                                         VemoLong dr, VemoLong dg, VemoLong db, VemoLong sr, VemoLong sg,
                                         VemoLong sb, VemoLong dsr, VemoLong dsg, VemoLong dsb,
                                         VemoLong count, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);
    // Constant colour, 16-bit texels, 32-bit row and no depth. The colour values are uint16_t, as
    // in every flat filler, whatever the destination width, so the caller prepares them the same
    // way for 16-bit and 32-bit targets.
    static void t16_fill_text_flat_32(uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                      VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0, VemoLong V0,
                                      VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, uint16_t a,
                                      uint16_t r, uint16_t g, uint16_t b, uint16_t sr, uint16_t sg,
                                      uint16_t sb, VemoLong count, vrx_BlendFunc blend_src,
                                      vrx_BlendFunc blend_dst);
    // Plain texturing of 16-bit texels into a 32-bit row, with neither colour nor depth inputs.
    // count is a signed VemoLong, and nothing in this declaration limits its range, so keeping the
    // span inside the row is the caller's job as stated above.
    static void t16_fill_text_flat_nomod_32(uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                            VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0,
                                            VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1,
                                            VemoLong count, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);

    // 32-bit texels into 32-bit rows
    static void fill_text_generic_zb32(uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                       VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0, VemoLong V0,
                                       VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, VemoLong a,
                                       VemoLong r, VemoLong g, VemoLong b, VemoLong da, VemoLong dr,
                                       VemoLong dg, VemoLong db, VemoLong sr, VemoLong sg, VemoLong sb,
                                       VemoLong dsr, VemoLong dsg, VemoLong dsb, uint16_t* zbuffer,
                                       VemoULong z, VemoLong dz, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest,
                                       vrx_ZBufferWrite zwrite, VemoLong count, vrx_BlendFunc blend_src,
                                       vrx_BlendFunc blend_dst);
    // Has exactly the same signature as t16_fill_text_flat_zb32, since both write 32-bit rows.
    // Here the texels are 32-bit, and because texels is a byte pointer either way, the choice
    // between the two functions alone fixes how the texture memory is read.
    static void fill_text_flat_zb32(uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                    VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0, VemoLong V0,
                                    VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, uint16_t a,
                                    uint16_t r, uint16_t g, uint16_t b, uint16_t sr, uint16_t sg, uint16_t sb,
                                    uint16_t* zbuffer, VemoULong z, VemoLong dz, vrx_ZBufferFunc zfunc,
                                    vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite, VemoLong count,
                                    vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);
    // Takes 32-bit texels into a 32-bit row with depth state and no colour inputs. The depth row
    // is still uint16_t, so a 32-bit colour target is paired with the same 16-bit depth layout as
    // every other zb filler.
    static void fill_text_flat_nomod_zb32(uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                          VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0,
                                          VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1,
                                          uint16_t* zbuffer, VemoULong z, VemoLong dz, vrx_ZBufferFunc zfunc,
                                          vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite, VemoLong count,
                                          vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);
    // Generic stepped colour, 32-bit texels into a 32-bit row, with no depth arguments. It mirrors
    // fill_text_generic_16 except for the dest type, so a change to the parameter list of one
    // generic filler must be repeated in all eight to keep the groups aligned.
    static void fill_text_generic_32(uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                     VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0, VemoLong V0,
                                     VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, VemoLong a,
                                     VemoLong r, VemoLong g, VemoLong b, VemoLong da, VemoLong dr,
                                     VemoLong dg, VemoLong db, VemoLong sr, VemoLong sg, VemoLong sb,
                                     VemoLong dsr, VemoLong dsg, VemoLong dsb, VemoLong count,
                                     vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);
    // Constant uint16_t colour, 32-bit texels, 32-bit row and no depth. The blend pair blend_src
    // and blend_dst is passed to every filler in this class, including this one, so no variant
    // exists that skips blending by its signature.
    static void fill_text_flat_32(uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                  VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0, VemoLong V0,
                                  VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, uint16_t a, uint16_t r,
                                  uint16_t g, uint16_t b, uint16_t sr, uint16_t sg, uint16_t sb,
                                  VemoLong count, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);
    // Has the smallest signature of the 32-bit group: the texture description, the endpoint
    // coordinates, count and the blend pair. It is the 32-bit-texel, 32-bit-row counterpart of
    // fill_text_flat_nomod_16 and t16_fill_text_flat_nomod_32, differing from them only in the
    // type of dest.
    static void fill_text_flat_nomod_32(uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                        VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0, VemoLong V0,
                                        VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, VemoLong count,
                                        vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst);
};
