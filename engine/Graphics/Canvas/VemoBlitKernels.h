// The per-row pixel kernels behind the blitters. Each combine has one scalar definition; the
// vector kernels must give the same bytes and are chosen once per call. AlphaIndex is the
// memory position of the alpha byte (3 red first, 0 alpha first).
#pragma once

#include <cstdint>
#include <cstring>

#include "Core/VemoTypes.h"
#include "Graphics/Core/VemoBlendTable.h"

using vrx_SrcAlphaRowFunc = void (*)(uint8_t* dst, const uint8_t* src, int32_t count);
// The same over h rows of w pixels, each image with its own row distance in bytes.
using vrx_SrcAlphaRectFunc = void (*)(uint8_t* dst, int64_t dst_row_bytes, const uint8_t* src,
                                      int64_t src_row_bytes, int32_t w, int32_t h);

// What one call does to each pixel, decided once from the two factors and the mask.
struct VemoBlendOp {
    enum Path { Copy, SrcAlpha, General };
    Path path;
    vrx_BlendFuncPtr src_func;      // general path only
    vrx_BlendFuncPtr dst_func;
    uint8_t mask[4];                // nonzero: the general path writes that byte
    vrx_SrcAlphaRowFunc src_alpha_row;
    vrx_SrcAlphaRectFunc src_alpha_rect;  // rows top to bottom, each as src_alpha_row would
};

// Raises 45 "Invalid parameter" for a factor outside 0-10.
template <int AlphaIndex>
VemoBlendOp vrf_blend_op(vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor, VemoULong mask);

// Source-alpha blend: each byte becomes (a*s + (255-a)*d) / 255, a the source alpha.
template <int AlphaIndex>
void vrf_src_alpha_row_scalar(uint8_t* dst, const uint8_t* src, int32_t count);
template <int AlphaIndex>
void vrf_src_alpha_row_sse2(uint8_t* dst, const uint8_t* src, int32_t count);
template <int AlphaIndex>
void vrf_src_alpha_row_avx2(uint8_t* dst, const uint8_t* src, int32_t count);  // only when vrf_cpu_has_avx2()
template <int AlphaIndex>
void vrf_src_alpha_rect_sse2(uint8_t* dst, int64_t dst_row_bytes, const uint8_t* src, int64_t src_row_bytes,
                             int32_t w, int32_t h);
template <int AlphaIndex>
void vrf_src_alpha_rect_avx2(uint8_t* dst, int64_t dst_row_bytes, const uint8_t* src, int64_t src_row_bytes,
                             int32_t w, int32_t h);  // only when vrf_cpu_has_avx2()
bool vrf_cpu_has_avx2();

// Factor functions on both sides, sum clamped per byte, masked bytes left alone.
void vrf_general_row(uint8_t* dst, const uint8_t* src, int32_t count, const VemoBlendOp& op);

// Combines count source pixels into the destination row. Safe when dst <= src even if the
// rows overlap (every kernel reads a block before it writes it).
template <int AlphaIndex>
inline void vrf_blend_row(const VemoBlendOp& op, uint8_t* dst, const uint8_t* src, int32_t count);

template <int AlphaIndex>
inline void vrf_blend_row(const VemoBlendOp& op, uint8_t* dst, const uint8_t* src, int32_t count) {
    if (count <= 0) return;
    switch (op.path) {
        case VemoBlendOp::Copy: std::memmove(dst, src, size_t(count) * 4u); break;
        case VemoBlendOp::SrcAlpha: op.src_alpha_row(dst, src, count); break;
        case VemoBlendOp::General: vrf_general_row(dst, src, count, op); break;
    }
}
