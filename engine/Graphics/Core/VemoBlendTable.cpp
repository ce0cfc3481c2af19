/*
 * Defines twenty-two factor functions, a red-first and an alpha-first one for each of the eleven
 * factors, and two lookup tables that turn a stored factor number into its function. Each function
 * copies its three pixel words into byte arrays and passes them to vrf_blend_scale, so channels
 * are read in memory order whatever the host's byte order.
 */
#include "Graphics/Core/VemoBlendTable.h"

#include <cstring>

#include "Core/VemoError.h"

namespace {
// memcpy takes the first four bytes of each word as they lie in memory; AlphaIndex then says which
// of those bytes is alpha.
template <int Factor, int AlphaIndex>
void bfunc(const VemoULong* value, const VemoULong* source, const VemoULong* destination, int16_t* results) {
    uint8_t v[4], s[4], d[4];
    std::memcpy(v, value, 4);
    std::memcpy(s, source, 4);
    std::memcpy(d, destination, 4);
    vrf_blend_scale<Factor, AlphaIndex>(v, s, d, results);
}
}  // namespace

// One use defines both forms of a factor: the plain name passes alpha index 3 for R, G, B, A
// pixels, and the argb_ name passes 0 for A, R, G, B ones.
#define VEMO_BFUNC(name, factor)                                                                          \
    void VemoBlendTable::vrf_bfunc_##name(const VemoULong* v, const VemoULong* s, const VemoULong* d,     \
                                          int16_t* r) {                                                   \
        bfunc<factor, 3>(v, s, d, r);                                                                     \
    }                                                                                                     \
    void VemoBlendTable::vrf_bfunc_argb_##name(const VemoULong* v, const VemoULong* s, const VemoULong* d, \
                                               int16_t* r) {                                              \
        bfunc<factor, 0>(v, s, d, r);                                                                     \
    }

VEMO_BFUNC(Zero, vrx_BlendFunc_Zero)
VEMO_BFUNC(One, vrx_BlendFunc_One)
VEMO_BFUNC(Dst_Color, vrx_BlendFunc_Dst_Color)
VEMO_BFUNC(Src_Color, vrx_BlendFunc_Src_Color)
VEMO_BFUNC(Inv_Dst_Color, vrx_BlendFunc_Inv_Dst_Color)
VEMO_BFUNC(Inv_Src_Color, vrx_BlendFunc_Inv_Src_Color)
VEMO_BFUNC(Src_Alpha, vrx_BlendFunc_Src_Alpha)
VEMO_BFUNC(Inv_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha)
VEMO_BFUNC(Dst_Alpha, vrx_BlendFunc_Dst_Alpha)
VEMO_BFUNC(Inv_Dst_Alpha, vrx_BlendFunc_Inv_Dst_Alpha)
VEMO_BFUNC(Src_Alpha_Saturate, vrx_BlendFunc_Src_Alpha_Saturate)
#undef VEMO_BFUNC

vrx_BlendFuncPtr VemoBlendTable::find_blend_func(vrx_BlendFunc factor) {
    // Entries follow the enum values 0 to 10, so the factor number is the index:
    // vrx_BlendFunc_Src_Alpha (6) picks vrf_bfunc_Src_Alpha.
    static const vrx_BlendFuncPtr func_table[11] = {
        vrf_bfunc_Zero,          vrf_bfunc_One,       vrf_bfunc_Dst_Color,     vrf_bfunc_Src_Color,
        vrf_bfunc_Inv_Dst_Color, vrf_bfunc_Inv_Src_Color, vrf_bfunc_Src_Alpha, vrf_bfunc_Inv_Src_Alpha,
        vrf_bfunc_Dst_Alpha,     vrf_bfunc_Inv_Dst_Alpha, vrf_bfunc_Src_Alpha_Saturate,
    };
    // The range check comes before indexing, since a factor read from a file as 11 or -1 would
    // fall outside the eleven entries.
    if (!is_valid(factor)) VEMO_RAISE(vrx_Err_InvalidParameter);
    return func_table[factor];
}

// Same order as the red-first table, with the alpha-first functions; the two tables must stay
// aligned with the enum.
vrx_BlendFuncPtr VemoBlendTable::find_blend_func_argb(vrx_BlendFunc factor) {
    static const vrx_BlendFuncPtr func_table[11] = {
        vrf_bfunc_argb_Zero,          vrf_bfunc_argb_One,           vrf_bfunc_argb_Dst_Color,
        vrf_bfunc_argb_Src_Color,     vrf_bfunc_argb_Inv_Dst_Color, vrf_bfunc_argb_Inv_Src_Color,
        vrf_bfunc_argb_Src_Alpha,     vrf_bfunc_argb_Inv_Src_Alpha, vrf_bfunc_argb_Dst_Alpha,
        vrf_bfunc_argb_Inv_Dst_Alpha, vrf_bfunc_argb_Src_Alpha_Saturate,
    };
    if (!is_valid(factor)) VEMO_RAISE(vrx_Err_InvalidParameter);
    return func_table[factor];
}
