/*
 * Implements the twenty-four textured span fillers of VemoTextSegmentRasterizer as thin forwards
 * to VemoTextSpanFiller instances. There is one instance per combination of texel format (32-bit
 * ARGB or VemoTexel1555), row size, modulation (stepped colour, flat colour or none) and depth on
 * or off. A compile-time table binds each member's address to its filler type. It checks that the
 * member's name, its declared argument list and a stated argument count all agree with that type's
 * policies. Each member then regroups its flat argument list into head, modulation pack, depth
 * pack and tail for the filler.
 */
#include "Graphics/Pipeline/VemoTextSegmentRasterizer.h"

#include <string_view>
#include <type_traits>

#include "Graphics/Pipeline/VemoTextSpanFiller.h"

namespace {

// ---- The table that ties each member to its policies ----------------------------------------

template <class... T>
struct VemoTypeList {};

// The arguments each modulation and the depth buffer add between the head and the tail.
template <class Mod>
struct VemoTextModArgs;
// Generic modulation adds fourteen VemoLong values in the order the members take them: a, r, g, b,
// their four steps, sr, sg, sb and their three steps.
template <>
struct VemoTextModArgs<VemoTextModGeneric> {
    using type = VemoTypeList<VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong,
                              VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong>;
};
// Flat modulation adds seven uint16_t channels, a, r, g, b, sr, sg, sb, the same type
// VemoTextFlatColour stores them in.
template <>
struct VemoTextModArgs<VemoTextModFlat> {
    using type = VemoTypeList<uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t>;
};
// No modulation adds nothing, so nomod members take only the head, the depth values if any, and
// the tail.
template <>
struct VemoTextModArgs<VemoTextModNone> {
    using type = VemoTypeList<>;
};
// Depth adds six values after the modulation values and before count: buffer pointer, start depth,
// step, function, test and write flag. Without depth the list is empty.
template <bool HasDepth>
using VemoTextDepthArgList = std::conditional_t<
    HasDepth,
    VemoTypeList<uint16_t*, VemoULong, VemoLong, vrx_ZBufferFunc, vrx_ZBufferTest, vrx_ZBufferWrite>,
    VemoTypeList<>>;

// The primary template is left undefined, so only a pair of VemoTypeList arguments matches the
// specialisation and anything else fails to compile.
template <class Pixel, class ModList, class DepthList>
struct VemoTextSignature;
// Builds the exact function-pointer type a member must have: the 11 head arguments, the modulation
// pack, the depth pack, then count and the two blend factors.
template <class Pixel, class... M, class... Z>
struct VemoTextSignature<Pixel, VemoTypeList<M...>, VemoTypeList<Z...>> {
    using type = void (*)(Pixel*, const uint8_t*, VemoULong, VemoULong, VemoULong, VemoLong, VemoLong,
                          VemoLong, VemoLong, VemoLong, VemoLong, M..., Z..., VemoLong, vrx_BlendFunc,
                          vrx_BlendFunc);
    // Head and tail give 14 and generic adds 14; depth adds 6. So generic with depth is 34, flat
    // with depth is 27, and nomod without depth is 14.
    static constexpr int arguments = 14 + int(sizeof...(M)) + int(sizeof...(Z));
};

// The argument list a filler's policies call for.
template <class Filler>
using VemoTextSignatureOf =
    VemoTextSignature<typename Filler::Pixel, typename VemoTextModArgs<typename Filler::ModPolicy>::type,
                      VemoTextDepthArgList<Filler::has_depth>>;

// What a member's name says of it: "t16_" for 16-bit texels, the modulation, "zb" for the
// depth buffer, the row size at the end.
constexpr bool vrf_name_matches(std::string_view name, bool t16, bool rows16, int mod, bool depth) {
    // The nomod test must come before the flat one because "_flat_nomod_" contains "_flat_";
    // otherwise fill_text_flat_nomod_zb16 would read as flat. A name with none of the three gives
    // -1, which matches no policy.
    const int name_mod = name.find("_generic_") != std::string_view::npos      ? 0
                         : name.find("_flat_nomod_") != std::string_view::npos ? 2
                         : name.find("_flat_") != std::string_view::npos       ? 1
                                                                               : -1;
    // Every part must agree. For example, fill_text_flat_zb16 has no t16_ prefix, ends in 16,
    // contains _zb and reads as 1, so it matches only non-VemoTexel1555 texels, 16-bit rows, flat
    // modulation and depth.
    return name.starts_with("t16_") == t16 && name.ends_with(rows16 ? "16" : "32") &&
           (name.find("_zb") != std::string_view::npos) == depth && name_mod == mod;
}

// Derives the four facts a name must carry from a filler's policy types and hands them to
// vrf_name_matches.
template <class Filler>
constexpr bool vrf_policies_match(std::string_view name) {
    using Mod = typename Filler::ModPolicy;
    // Any modulation other than generic or flat counts as 2, the nomod code.
    const int mod = std::is_same_v<Mod, VemoTextModGeneric> ? 0
                    : std::is_same_v<Mod, VemoTextModFlat>  ? 1
                                                            : 2;
    // The texel fact is true only for VemoTexel1555, and the row fact only for VemoDest16.
    return vrf_name_matches(name, std::is_same_v<typename Filler::TexelPolicy, VemoTexel1555>,
                            std::is_same_v<typename Filler::DestPolicy, VemoDest16>, mod, Filler::has_depth);
}

// Keyed on a member's address and left undefined, so a member with no row in the table below has
// no filler type, and VEMO_TEXT_FILL on it does not compile.
template <auto Member>
struct VemoTextFillerOf;

// Each row defines the member's filler type and checks three things at compile time. The name must
// agree with the policies, the member's declared type must equal the signature the policies call
// for, and the argument count must match the number written in the row. The type check holds only
// for static members, whose address is a plain function pointer. A declaration with an argument
// out of order or of another type fails here rather than at a call.
#define VEMO_TEXT_FILLER(member, Texel, Dest, Mod, HasDepth, argument_count)                                \
    template <>                                                                                             \
    struct VemoTextFillerOf<&VemoTextSegmentRasterizer::member> {                                           \
        using type = VemoTextSpanFiller<Texel, Dest, Mod, HasDepth>;                                        \
    };                                                                                                      \
    static_assert(vrf_policies_match<VemoTextFillerOf<&VemoTextSegmentRasterizer::member>::type>(#member)); \
    static_assert(std::is_same_v<                                                                           \
                  decltype(&VemoTextSegmentRasterizer::member),                                             \
                  VemoTextSignatureOf<VemoTextFillerOf<&VemoTextSegmentRasterizer::member>::type>::type>);  \
    static_assert(                                                                                          \
        VemoTextSignatureOf<VemoTextFillerOf<&VemoTextSegmentRasterizer::member>::type>::arguments ==       \
        argument_count);

// 32-bit ARGB texels into 16-bit rows, in the order generic, flat, nomod with depth, then the same
// three without; the counts run 34, 27, 20, 28, 21, 14.
VEMO_TEXT_FILLER(fill_text_generic_zb16, VemoTexelARGB32, VemoDest16, VemoTextModGeneric, true, 34)
VEMO_TEXT_FILLER(fill_text_flat_zb16, VemoTexelARGB32, VemoDest16, VemoTextModFlat, true, 27)
VEMO_TEXT_FILLER(fill_text_flat_nomod_zb16, VemoTexelARGB32, VemoDest16, VemoTextModNone, true, 20)
VEMO_TEXT_FILLER(fill_text_generic_16, VemoTexelARGB32, VemoDest16, VemoTextModGeneric, false, 28)
VEMO_TEXT_FILLER(fill_text_flat_16, VemoTexelARGB32, VemoDest16, VemoTextModFlat, false, 21)
VEMO_TEXT_FILLER(fill_text_flat_nomod_16, VemoTexelARGB32, VemoDest16, VemoTextModNone, false, 14)
VEMO_TEXT_FILLER(t16_fill_text_generic_zb16, VemoTexel1555, VemoDest16, VemoTextModGeneric, true, 34)
VEMO_TEXT_FILLER(t16_fill_text_flat_zb16, VemoTexel1555, VemoDest16, VemoTextModFlat, true, 27)
VEMO_TEXT_FILLER(t16_fill_text_flat_nomod_zb16, VemoTexel1555, VemoDest16, VemoTextModNone, true, 20)
VEMO_TEXT_FILLER(t16_fill_text_generic_16, VemoTexel1555, VemoDest16, VemoTextModGeneric, false, 28)
VEMO_TEXT_FILLER(t16_fill_text_flat_16, VemoTexel1555, VemoDest16, VemoTextModFlat, false, 21)
VEMO_TEXT_FILLER(t16_fill_text_flat_nomod_16, VemoTexel1555, VemoDest16, VemoTextModNone, false, 14)
VEMO_TEXT_FILLER(t16_fill_text_generic_zb32, VemoTexel1555, VemoDest32, VemoTextModGeneric, true, 34)
VEMO_TEXT_FILLER(t16_fill_text_flat_zb32, VemoTexel1555, VemoDest32, VemoTextModFlat, true, 27)
VEMO_TEXT_FILLER(t16_fill_text_flat_nomod_zb32, VemoTexel1555, VemoDest32, VemoTextModNone, true, 20)
VEMO_TEXT_FILLER(t16_fill_text_generic_32, VemoTexel1555, VemoDest32, VemoTextModGeneric, false, 28)
VEMO_TEXT_FILLER(t16_fill_text_flat_32, VemoTexel1555, VemoDest32, VemoTextModFlat, false, 21)
VEMO_TEXT_FILLER(t16_fill_text_flat_nomod_32, VemoTexel1555, VemoDest32, VemoTextModNone, false, 14)
VEMO_TEXT_FILLER(fill_text_generic_zb32, VemoTexelARGB32, VemoDest32, VemoTextModGeneric, true, 34)
VEMO_TEXT_FILLER(fill_text_flat_zb32, VemoTexelARGB32, VemoDest32, VemoTextModFlat, true, 27)
VEMO_TEXT_FILLER(fill_text_flat_nomod_zb32, VemoTexelARGB32, VemoDest32, VemoTextModNone, true, 20)
VEMO_TEXT_FILLER(fill_text_generic_32, VemoTexelARGB32, VemoDest32, VemoTextModGeneric, false, 28)
VEMO_TEXT_FILLER(fill_text_flat_32, VemoTexelARGB32, VemoDest32, VemoTextModFlat, false, 21)
VEMO_TEXT_FILLER(fill_text_flat_nomod_32, VemoTexelARGB32, VemoDest32, VemoTextModNone, false, 14)
#undef VEMO_TEXT_FILLER

}  // namespace

// ---- The 24 members ---------------------------------------------------------------------------

#define VEMO_TEXT_HEAD dest, texels, tex_wmask, tex_hmask, tex_rowshift, U0, V0, W0, U1, V1, W1
// The braces hand the fourteen values to VemoTextModGeneric by position, so this order must stay
// the one that type takes them in; the signature check does not see this list.
#define VEMO_TEXT_GENERIC \
    VemoTextModGeneric { a, r, g, b, da, dr, dg, db, sr, sg, sb, dsr, dsg, dsb }
// The seven uint16_t channels go into VemoTextModFlat by position in the same way.
#define VEMO_TEXT_FLAT \
    VemoTextModFlat { a, r, g, b, sr, sg, sb }
// The depth values go into VemoTextDepthArgs by position. Members without depth pass a
// value-initialised VemoTextDepthArgs{} in this slot, and nomod members pass VemoTextModNone{} for
// the modulation.
#define VEMO_TEXT_DEPTH \
    VemoTextDepthArgs { zbuffer, z, dz, zfunc, ztest, zwrite }
// The tail comes last in every member, after any depth values.
#define VEMO_TEXT_TAIL count, blend_src, blend_dst
// Looks the filler up by the member's own address, so each member can only forward to the type its
// own table row names.
#define VEMO_TEXT_FILL(member) VemoTextFillerOf<&VemoTextSegmentRasterizer::member>::type::fill

// VemoTextRasterLine::span calls this for gouraud polygons with depth on 16-bit rows. The colour
// starts and per-pixel steps arrive already divided by span's step(), which gives 0 when count is
// 0.
void VemoTextSegmentRasterizer::fill_text_generic_zb16(
    uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask, VemoULong tex_hmask, VemoULong tex_rowshift,
    VemoLong U0, VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, VemoLong a, VemoLong r,
    VemoLong g, VemoLong b, VemoLong da, VemoLong dr, VemoLong dg, VemoLong db, VemoLong sr, VemoLong sg,
    VemoLong sb, VemoLong dsr, VemoLong dsg, VemoLong dsb, uint16_t* zbuffer, VemoULong z, VemoLong dz,
    vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite, VemoLong count,
    vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(fill_text_generic_zb16)
    (VEMO_TEXT_HEAD, VEMO_TEXT_GENERIC, VEMO_TEXT_DEPTH, VEMO_TEXT_TAIL);
}
// span chooses this for flat polygons whose VemoTextFlatColour::nomod is 0; the seven channels
// come straight from that struct, not from the edges.
void VemoTextSegmentRasterizer::fill_text_flat_zb16(
    uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask, VemoULong tex_hmask, VemoULong tex_rowshift,
    VemoLong U0, VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, uint16_t a, uint16_t r,
    uint16_t g, uint16_t b, uint16_t sr, uint16_t sg, uint16_t sb, uint16_t* zbuffer, VemoULong z,
    VemoLong dz, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite, VemoLong count,
    vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(fill_text_flat_zb16)(VEMO_TEXT_HEAD, VEMO_TEXT_FLAT, VEMO_TEXT_DEPTH, VEMO_TEXT_TAIL);
}
// span chooses this when nomod is non-zero: no colour values are passed, and VemoTextModNone{}
// stands in for them.
void VemoTextSegmentRasterizer::fill_text_flat_nomod_zb16(
    uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask, VemoULong tex_hmask, VemoULong tex_rowshift,
    VemoLong U0, VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, uint16_t* zbuffer,
    VemoULong z, VemoLong dz, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite,
    VemoLong count, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(fill_text_flat_nomod_zb16)
    (VEMO_TEXT_HEAD, VemoTextModNone{}, VEMO_TEXT_DEPTH, VEMO_TEXT_TAIL);
}
// The generic path without depth: the same fourteen colour values, with VemoTextDepthArgs{} where
// the six depth values would go.
void VemoTextSegmentRasterizer::fill_text_generic_16(
    uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask, VemoULong tex_hmask, VemoULong tex_rowshift,
    VemoLong U0, VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, VemoLong a, VemoLong r,
    VemoLong g, VemoLong b, VemoLong da, VemoLong dr, VemoLong dg, VemoLong db, VemoLong sr, VemoLong sg,
    VemoLong sb, VemoLong dsr, VemoLong dsg, VemoLong dsb, VemoLong count, vrx_BlendFunc blend_src,
    vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(fill_text_generic_16)
    (VEMO_TEXT_HEAD, VEMO_TEXT_GENERIC, VemoTextDepthArgs{}, VEMO_TEXT_TAIL);
}
// Flat colour without depth: 21 arguments, with the depth slot filled by VemoTextDepthArgs{}.
void VemoTextSegmentRasterizer::fill_text_flat_16(uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                                  VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0,
                                                  VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1,
                                                  VemoLong W1, uint16_t a, uint16_t r, uint16_t g, uint16_t b,
                                                  uint16_t sr, uint16_t sg, uint16_t sb, VemoLong count,
                                                  vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(fill_text_flat_16)(VEMO_TEXT_HEAD, VEMO_TEXT_FLAT, VemoTextDepthArgs{}, VEMO_TEXT_TAIL);
}
// The shortest member, with 14 arguments: head and tail only, both packs empty.
void VemoTextSegmentRasterizer::fill_text_flat_nomod_16(uint16_t* dest, const uint8_t* texels,
                                                        VemoULong tex_wmask, VemoULong tex_hmask,
                                                        VemoULong tex_rowshift, VemoLong U0, VemoLong V0,
                                                        VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1,
                                                        VemoLong count, vrx_BlendFunc blend_src,
                                                        vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(fill_text_flat_nomod_16)
    (VEMO_TEXT_HEAD, VemoTextModNone{}, VemoTextDepthArgs{}, VEMO_TEXT_TAIL);
}
// The same argument list as fill_text_generic_zb16; only the texel policy differs (VemoTexel1555),
// which the t16_ prefix must signal for the name check to pass.
void VemoTextSegmentRasterizer::t16_fill_text_generic_zb16(
    uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask, VemoULong tex_hmask, VemoULong tex_rowshift,
    VemoLong U0, VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, VemoLong a, VemoLong r,
    VemoLong g, VemoLong b, VemoLong da, VemoLong dr, VemoLong dg, VemoLong db, VemoLong sr, VemoLong sg,
    VemoLong sb, VemoLong dsr, VemoLong dsg, VemoLong dsb, uint16_t* zbuffer, VemoULong z, VemoLong dz,
    vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite, VemoLong count,
    vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(t16_fill_text_generic_zb16)
    (VEMO_TEXT_HEAD, VEMO_TEXT_GENERIC, VEMO_TEXT_DEPTH, VEMO_TEXT_TAIL);
}
// VemoTextFillers maps uint16_t rows with T16 and depth both true to this member for flat
// polygons.
void VemoTextSegmentRasterizer::t16_fill_text_flat_zb16(
    uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask, VemoULong tex_hmask, VemoULong tex_rowshift,
    VemoLong U0, VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, uint16_t a, uint16_t r,
    uint16_t g, uint16_t b, uint16_t sr, uint16_t sg, uint16_t sb, uint16_t* zbuffer, VemoULong z,
    VemoLong dz, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite, VemoLong count,
    vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(t16_fill_text_flat_zb16)(VEMO_TEXT_HEAD, VEMO_TEXT_FLAT, VEMO_TEXT_DEPTH, VEMO_TEXT_TAIL);
}
// 16-bit texels, no modulation, depth: 20 arguments, with the depth pack after the empty
// modulation pack.
void VemoTextSegmentRasterizer::t16_fill_text_flat_nomod_zb16(
    uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask, VemoULong tex_hmask, VemoULong tex_rowshift,
    VemoLong U0, VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, uint16_t* zbuffer,
    VemoULong z, VemoLong dz, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite,
    VemoLong count, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(t16_fill_text_flat_nomod_zb16)
    (VEMO_TEXT_HEAD, VemoTextModNone{}, VEMO_TEXT_DEPTH, VEMO_TEXT_TAIL);
}
// Reached through VemoTextFillers<uint16_t, true, false>::generic for gouraud polygons without
// depth.
void VemoTextSegmentRasterizer::t16_fill_text_generic_16(
    uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask, VemoULong tex_hmask, VemoULong tex_rowshift,
    VemoLong U0, VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, VemoLong a, VemoLong r,
    VemoLong g, VemoLong b, VemoLong da, VemoLong dr, VemoLong dg, VemoLong db, VemoLong sr, VemoLong sg,
    VemoLong sb, VemoLong dsr, VemoLong dsg, VemoLong dsb, VemoLong count, vrx_BlendFunc blend_src,
    vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(t16_fill_text_generic_16)
    (VEMO_TEXT_HEAD, VEMO_TEXT_GENERIC, VemoTextDepthArgs{}, VEMO_TEXT_TAIL);
}
// 16-bit texels into 16-bit rows with the flat colour and no depth, in 21 arguments.
void VemoTextSegmentRasterizer::t16_fill_text_flat_16(uint16_t* dest, const uint8_t* texels,
                                                      VemoULong tex_wmask, VemoULong tex_hmask,
                                                      VemoULong tex_rowshift, VemoLong U0, VemoLong V0,
                                                      VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1,
                                                      uint16_t a, uint16_t r, uint16_t g, uint16_t b,
                                                      uint16_t sr, uint16_t sg, uint16_t sb, VemoLong count,
                                                      vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(t16_fill_text_flat_16)
    (VEMO_TEXT_HEAD, VEMO_TEXT_FLAT, VemoTextDepthArgs{}, VEMO_TEXT_TAIL);
}
// The 14-argument form for 16-bit texels and rows.
void VemoTextSegmentRasterizer::t16_fill_text_flat_nomod_16(
    uint16_t* dest, const uint8_t* texels, VemoULong tex_wmask, VemoULong tex_hmask, VemoULong tex_rowshift,
    VemoLong U0, VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, VemoLong count,
    vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(t16_fill_text_flat_nomod_16)
    (VEMO_TEXT_HEAD, VemoTextModNone{}, VemoTextDepthArgs{}, VEMO_TEXT_TAIL);
}
// 16-bit texels into 32-bit rows: dest becomes uint32_t while the texel policy stays
// VemoTexel1555, and the row check looks for the 32 at the end of the name.
void VemoTextSegmentRasterizer::t16_fill_text_generic_zb32(
    uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask, VemoULong tex_hmask, VemoULong tex_rowshift,
    VemoLong U0, VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, VemoLong a, VemoLong r,
    VemoLong g, VemoLong b, VemoLong da, VemoLong dr, VemoLong dg, VemoLong db, VemoLong sr, VemoLong sg,
    VemoLong sb, VemoLong dsr, VemoLong dsg, VemoLong dsb, uint16_t* zbuffer, VemoULong z, VemoLong dz,
    vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite, VemoLong count,
    vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(t16_fill_text_generic_zb32)
    (VEMO_TEXT_HEAD, VEMO_TEXT_GENERIC, VEMO_TEXT_DEPTH, VEMO_TEXT_TAIL);
}
// Flat colour with depth; the depth buffer keeps 16-bit entries even though the rows are 32-bit.
void VemoTextSegmentRasterizer::t16_fill_text_flat_zb32(
    uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask, VemoULong tex_hmask, VemoULong tex_rowshift,
    VemoLong U0, VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, uint16_t a, uint16_t r,
    uint16_t g, uint16_t b, uint16_t sr, uint16_t sg, uint16_t sb, uint16_t* zbuffer, VemoULong z,
    VemoLong dz, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite, VemoLong count,
    vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(t16_fill_text_flat_zb32)(VEMO_TEXT_HEAD, VEMO_TEXT_FLAT, VEMO_TEXT_DEPTH, VEMO_TEXT_TAIL);
}
// Chosen for unmodulated flat polygons with depth on 32-bit rows from 16-bit texels.
void VemoTextSegmentRasterizer::t16_fill_text_flat_nomod_zb32(
    uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask, VemoULong tex_hmask, VemoULong tex_rowshift,
    VemoLong U0, VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, uint16_t* zbuffer,
    VemoULong z, VemoLong dz, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite,
    VemoLong count, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(t16_fill_text_flat_nomod_zb32)
    (VEMO_TEXT_HEAD, VemoTextModNone{}, VEMO_TEXT_DEPTH, VEMO_TEXT_TAIL);
}
// Gouraud, no depth, 16-bit texels, 32-bit rows: 28 arguments.
void VemoTextSegmentRasterizer::t16_fill_text_generic_32(
    uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask, VemoULong tex_hmask, VemoULong tex_rowshift,
    VemoLong U0, VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, VemoLong a, VemoLong r,
    VemoLong g, VemoLong b, VemoLong da, VemoLong dr, VemoLong dg, VemoLong db, VemoLong sr, VemoLong sg,
    VemoLong sb, VemoLong dsr, VemoLong dsg, VemoLong dsb, VemoLong count, vrx_BlendFunc blend_src,
    vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(t16_fill_text_generic_32)
    (VEMO_TEXT_HEAD, VEMO_TEXT_GENERIC, VemoTextDepthArgs{}, VEMO_TEXT_TAIL);
}
// The flat colour channels pass through unchanged as uint16_t; only their packing into
// VemoTextModFlat happens here.
void VemoTextSegmentRasterizer::t16_fill_text_flat_32(uint32_t* dest, const uint8_t* texels,
                                                      VemoULong tex_wmask, VemoULong tex_hmask,
                                                      VemoULong tex_rowshift, VemoLong U0, VemoLong V0,
                                                      VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1,
                                                      uint16_t a, uint16_t r, uint16_t g, uint16_t b,
                                                      uint16_t sr, uint16_t sg, uint16_t sb, VemoLong count,
                                                      vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(t16_fill_text_flat_32)
    (VEMO_TEXT_HEAD, VEMO_TEXT_FLAT, VemoTextDepthArgs{}, VEMO_TEXT_TAIL);
}
// 14 arguments, with VemoTextModNone{} and VemoTextDepthArgs{} filling both packs.
void VemoTextSegmentRasterizer::t16_fill_text_flat_nomod_32(
    uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask, VemoULong tex_hmask, VemoULong tex_rowshift,
    VemoLong U0, VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, VemoLong count,
    vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(t16_fill_text_flat_nomod_32)
    (VEMO_TEXT_HEAD, VemoTextModNone{}, VemoTextDepthArgs{}, VEMO_TEXT_TAIL);
}
// 32-bit ARGB texels into 32-bit rows with stepped colour and depth, in the same 34-argument form
// as the other generic members with depth.
void VemoTextSegmentRasterizer::fill_text_generic_zb32(
    uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask, VemoULong tex_hmask, VemoULong tex_rowshift,
    VemoLong U0, VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, VemoLong a, VemoLong r,
    VemoLong g, VemoLong b, VemoLong da, VemoLong dr, VemoLong dg, VemoLong db, VemoLong sr, VemoLong sg,
    VemoLong sb, VemoLong dsr, VemoLong dsg, VemoLong dsb, uint16_t* zbuffer, VemoULong z, VemoLong dz,
    vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite, VemoLong count,
    vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(fill_text_generic_zb32)
    (VEMO_TEXT_HEAD, VEMO_TEXT_GENERIC, VEMO_TEXT_DEPTH, VEMO_TEXT_TAIL);
}
// Reached through VemoTextFillers<uint32_t, false, true>::flat when the flat colour modulates.
void VemoTextSegmentRasterizer::fill_text_flat_zb32(
    uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask, VemoULong tex_hmask, VemoULong tex_rowshift,
    VemoLong U0, VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, uint16_t a, uint16_t r,
    uint16_t g, uint16_t b, uint16_t sr, uint16_t sg, uint16_t sb, uint16_t* zbuffer, VemoULong z,
    VemoLong dz, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite, VemoLong count,
    vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(fill_text_flat_zb32)(VEMO_TEXT_HEAD, VEMO_TEXT_FLAT, VEMO_TEXT_DEPTH, VEMO_TEXT_TAIL);
}
// No colour values, but the depth pack and both blend factors are still handed on.
void VemoTextSegmentRasterizer::fill_text_flat_nomod_zb32(
    uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask, VemoULong tex_hmask, VemoULong tex_rowshift,
    VemoLong U0, VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, uint16_t* zbuffer,
    VemoULong z, VemoLong dz, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite,
    VemoLong count, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(fill_text_flat_nomod_zb32)
    (VEMO_TEXT_HEAD, VemoTextModNone{}, VEMO_TEXT_DEPTH, VEMO_TEXT_TAIL);
}
// Gouraud without depth on 32-bit rows; the specular starts and steps follow the colour ones, as
// in every generic member.
void VemoTextSegmentRasterizer::fill_text_generic_32(
    uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask, VemoULong tex_hmask, VemoULong tex_rowshift,
    VemoLong U0, VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, VemoLong a, VemoLong r,
    VemoLong g, VemoLong b, VemoLong da, VemoLong dr, VemoLong dg, VemoLong db, VemoLong sr, VemoLong sg,
    VemoLong sb, VemoLong dsr, VemoLong dsg, VemoLong dsb, VemoLong count, vrx_BlendFunc blend_src,
    vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(fill_text_generic_32)
    (VEMO_TEXT_HEAD, VEMO_TEXT_GENERIC, VemoTextDepthArgs{}, VEMO_TEXT_TAIL);
}
// Flat colour, no depth, 32-bit rows and texels: 21 arguments.
void VemoTextSegmentRasterizer::fill_text_flat_32(uint32_t* dest, const uint8_t* texels, VemoULong tex_wmask,
                                                  VemoULong tex_hmask, VemoULong tex_rowshift, VemoLong U0,
                                                  VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1,
                                                  VemoLong W1, uint16_t a, uint16_t r, uint16_t g, uint16_t b,
                                                  uint16_t sr, uint16_t sg, uint16_t sb, VemoLong count,
                                                  vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(fill_text_flat_32)(VEMO_TEXT_HEAD, VEMO_TEXT_FLAT, VemoTextDepthArgs{}, VEMO_TEXT_TAIL);
}
// The plainest case: 32-bit texels, no modulation and no depth, in 14 arguments.
void VemoTextSegmentRasterizer::fill_text_flat_nomod_32(uint32_t* dest, const uint8_t* texels,
                                                        VemoULong tex_wmask, VemoULong tex_hmask,
                                                        VemoULong tex_rowshift, VemoLong U0, VemoLong V0,
                                                        VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1,
                                                        VemoLong count, vrx_BlendFunc blend_src,
                                                        vrx_BlendFunc blend_dst) {
    VEMO_TEXT_FILL(fill_text_flat_nomod_32)
    (VEMO_TEXT_HEAD, VemoTextModNone{}, VemoTextDepthArgs{}, VEMO_TEXT_TAIL);
}

#undef VEMO_TEXT_HEAD
#undef VEMO_TEXT_GENERIC
#undef VEMO_TEXT_FLAT
#undef VEMO_TEXT_DEPTH
#undef VEMO_TEXT_TAIL
#undef VEMO_TEXT_FILL
