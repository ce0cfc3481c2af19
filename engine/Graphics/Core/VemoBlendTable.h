// The eleven blend factors of the software pixel routines, as functions that scale the four
// bytes of one pixel, for pixels stored red first (R, G, B, A) and alpha first (A, R, G, B).
#pragma once

#include <cstdint>

#include "Core/VemoTypes.h"

// The engine's own numbering; stored in files, so values outside 0-10 are refused.
enum vrx_BlendFunc : int32_t {
    vrx_BlendFunc_Zero = 0,
    vrx_BlendFunc_One = 1,
    vrx_BlendFunc_Dst_Color = 2,
    vrx_BlendFunc_Src_Color = 3,
    vrx_BlendFunc_Inv_Dst_Color = 4,
    vrx_BlendFunc_Inv_Src_Color = 5,
    vrx_BlendFunc_Src_Alpha = 6,
    vrx_BlendFunc_Inv_Src_Alpha = 7,
    vrx_BlendFunc_Dst_Alpha = 8,
    vrx_BlendFunc_Inv_Dst_Alpha = 9,
    vrx_BlendFunc_Src_Alpha_Saturate = 10,
};

// A factor function reads the pixel `value` (bytes in memory order), takes its factor from
// `source` or `destination`, and writes the four scaled bytes (0 to 255) in the same order.
using vrx_BlendFuncPtr = void (*)(const VemoULong* value, const VemoULong* source, const VemoULong* destination,
                                  int16_t* results);

// The exact single-precision arithmetic of one factor. AlphaIndex is the memory position of
// the alpha byte: 3 for red-first pixels, 0 for alpha-first ones.
template <int Factor, int AlphaIndex>
void vrf_blend_scale(const uint8_t* v, const uint8_t* s, const uint8_t* d, int16_t* r);

class VemoBlendTable {
public:
    VemoBlendTable() = delete;

    // Raise 45 "Invalid parameter" for a factor outside 0-10.
    static vrx_BlendFuncPtr find_blend_func(vrx_BlendFunc factor);
    static vrx_BlendFuncPtr find_blend_func_argb(vrx_BlendFunc factor);
    static bool is_valid(vrx_BlendFunc factor) { return int32_t(factor) >= 0 && int32_t(factor) <= 10; }

    // 1/255 as the single-precision constant the factors are defined with.
    static float one_255() { return vrf_bits_float(0x3B808081u); }
    // 1 - x/255 with one rounding, as a fused multiply-subtract gives it (exact in double).
    static float inverse_factor(uint32_t x) { return float(1.0 - double(x) * double(one_255())); }
    // ((v*k)*F)*255, each product rounded to single precision, truncated, low byte kept.
    static int16_t scale_byte(uint32_t v, float factor) {
        const float vk = float(v) * one_255();
        const float vf = vk * factor;
        const float r = vf * 255.0f;
        return int16_t(int32_t(r) & 0xFF);
    }

    static void vrf_bfunc_Zero(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
    static void vrf_bfunc_One(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
    static void vrf_bfunc_Dst_Color(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
    static void vrf_bfunc_Src_Color(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
    static void vrf_bfunc_Inv_Dst_Color(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
    static void vrf_bfunc_Inv_Src_Color(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
    static void vrf_bfunc_Src_Alpha(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
    static void vrf_bfunc_Inv_Src_Alpha(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
    static void vrf_bfunc_Dst_Alpha(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
    static void vrf_bfunc_Inv_Dst_Alpha(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
    static void vrf_bfunc_Src_Alpha_Saturate(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);

    static void vrf_bfunc_argb_Zero(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
    static void vrf_bfunc_argb_One(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
    static void vrf_bfunc_argb_Dst_Color(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
    static void vrf_bfunc_argb_Src_Color(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
    static void vrf_bfunc_argb_Inv_Dst_Color(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
    static void vrf_bfunc_argb_Inv_Src_Color(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
    static void vrf_bfunc_argb_Src_Alpha(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
    static void vrf_bfunc_argb_Inv_Src_Alpha(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
    static void vrf_bfunc_argb_Dst_Alpha(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
    static void vrf_bfunc_argb_Inv_Dst_Alpha(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
    static void vrf_bfunc_argb_Src_Alpha_Saturate(const VemoULong*, const VemoULong*, const VemoULong*, int16_t*);
};

template <int Factor, int AlphaIndex>
inline void vrf_blend_scale(const uint8_t* v, const uint8_t* s, const uint8_t* d, int16_t* r) {
    static_assert(AlphaIndex == 0 || AlphaIndex == 3);
    const float k = VemoBlendTable::one_255();
    for (int i = 0; i < 4; ++i) {
        float f = 0.0f;
        switch (Factor) {
            case vrx_BlendFunc_Zero: r[i] = 0; continue;
            case vrx_BlendFunc_One: r[i] = v[i]; continue;
            case vrx_BlendFunc_Dst_Color: f = float(d[i]) * k; break;
            case vrx_BlendFunc_Src_Color: f = float(s[i]) * k; break;
            case vrx_BlendFunc_Inv_Dst_Color: f = VemoBlendTable::inverse_factor(d[i]); break;
            case vrx_BlendFunc_Inv_Src_Color: f = VemoBlendTable::inverse_factor(s[i]); break;
            case vrx_BlendFunc_Src_Alpha: f = float(s[AlphaIndex]) * k; break;
            case vrx_BlendFunc_Inv_Src_Alpha: f = VemoBlendTable::inverse_factor(s[AlphaIndex]); break;
            case vrx_BlendFunc_Dst_Alpha: f = float(d[AlphaIndex]) * k; break;
            case vrx_BlendFunc_Inv_Dst_Alpha: f = VemoBlendTable::inverse_factor(d[AlphaIndex]); break;
            case vrx_BlendFunc_Src_Alpha_Saturate: {
                if (i == AlphaIndex) {
                    r[i] = v[i];
                    continue;
                }
                const float a = float(s[AlphaIndex]) * k;
                const float b = VemoBlendTable::inverse_factor(d[AlphaIndex]);
                f = b < a ? b : a;
                break;
            }
        }
        r[i] = VemoBlendTable::scale_byte(v[i], f);
    }
}
