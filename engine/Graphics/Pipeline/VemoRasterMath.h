// The numbers of every software rasterizer: 32-bit fixed point that wraps, arithmetic right
// shifts, the one saturating float-to-int conversion and the depth-value convention.
#pragma once

#include <cstdint>

#include "Core/VemoTypes.h"

// Fixed-point sums and products wrap modulo 2^32 by design. Signed overflow is undefined in
// C++, so every wrapping operation is done on unsigned values and converted back (C++20 makes
// the conversion modular).
constexpr uint32_t vrf_wrap_add(uint32_t a, uint32_t b) { return a + b; }
constexpr int32_t vrf_wrap_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
constexpr uint32_t vrf_wrap_sub(uint32_t a, uint32_t b) { return a - b; }
constexpr int32_t vrf_wrap_sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
constexpr uint32_t vrf_wrap_mul(uint32_t a, uint32_t b) { return a * b; }
constexpr int32_t vrf_wrap_mul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
constexpr int32_t vrf_wrap_neg(int32_t a) { return int32_t(0u - uint32_t(a)); }
// Left shifts of negative values are well defined in C++20 but shifting through unsigned says
// plainly that the high bits fall off.
constexpr uint32_t vrf_wrap_shl(uint32_t a, unsigned n) { return a << (n & 31u); }
constexpr int32_t vrf_wrap_shl(int32_t a, unsigned n) { return int32_t(uint32_t(a) << (n & 31u)); }

// Right shift of a signed value: arithmetic (rounds toward minus infinity), as C++20 defines it.
constexpr int32_t vrf_asr(int32_t a, unsigned n) { return a >> (n & 31u); }

// Signed division truncating toward zero that never traps: a divisor of 0 gives 0 and
// INT32_MIN / -1 gives the wrapping negation (INT32_MIN).
constexpr int32_t vrf_safe_div(int32_t a, int32_t b) {
    if (b == 0) return 0;
    if (b == -1) return vrf_wrap_neg(a);
    return a / b;
}

// The integer part of a 16.16 colour channel as a byte, limited to 0-255: an interpolated
// channel that steps a little below 0 or above 255 stays black or full instead of wrapping, and
// never spills into the neighbouring field of a pixel.
constexpr uint32_t vrf_channel_16_16(int32_t v) {
    const int32_t c = v >> 16;
    return c < 0 ? 0u : c > 255 ? 255u : uint32_t(c);
}

// The one float-to-int conversion of the rasterizers: truncation toward zero, saturating.
template <class I>
constexpr I vrf_raster_int(double v) {
    return vrf_saturate_cast<I>(v);
}

// Depth values. A vertex depth z' (0 to 1) becomes the 32-bit depth trunc(z' * 2^31) with 16
// fraction bits; 2^31 and more saturate to 0x7FFFFFFF, so drawn depths run 0 to 32767 and
// the cleared entry 0xFFFF lies behind all of them. A depth below 0 (rounding just in front of
// the near plane) gives 0, the nearest depth, rather than a wrapped value far behind; NaN gives 0.
constexpr double vrx_DepthScale = 2147483648.0;

constexpr VemoULong vrf_depth_from_unit(float z) {
    const int32_t v = vrf_saturate_cast<int32_t>(double(z) * vrx_DepthScale);
    return v < 0 ? 0u : VemoULong(v);
}

// A difference of two vertex depths in the same scale (signed, saturating).
constexpr VemoLong vrf_depth_delta(float z1, float z2) {
    return vrf_saturate_cast<int32_t>(double(z2 - z1) * vrx_DepthScale);
}

// The 16-bit entry compared and stored for a 32-bit depth: its integer part (logical shift).
constexpr uint16_t vrf_depth_entry(VemoULong z) { return uint16_t(z >> 16); }

// trunc(z' * 2^31) >> 16: the entry a whole blit or point at depth z' compares and stores.
constexpr uint16_t vrf_depth_value(float z) { return vrf_depth_entry(vrf_depth_from_unit(z)); }

// Steps a 32-bit depth by a signed per-pixel change, wrapping.
constexpr VemoULong vrf_depth_step(VemoULong z, VemoLong dz) { return z + VemoULong(dz); }
