#include "core/ZarvoBrushTint.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::array<uint16_t, 4> zarvoTintFactors(const VemoFARGBColor& color) {
    auto factor = [](float channel) -> uint16_t {
        if (!(channel > 0.0f)) return 0;  // also NaN
        if (channel >= 1.0f) return 256;
        return uint16_t(channel * 256.0f);
    };
    return {factor(color.red), factor(color.green), factor(color.blue), factor(color.alpha)};
}

void zarvoTintBrushGeneral(uint8_t* __restrict brush, uint8_t* __restrict shadow, size_t count,
                           const std::array<uint16_t, 4>& k) {
    const uint32_t kr = k[0], kg = k[1], kb = k[2], ka = k[3];
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = brush + i * 4;
        uint8_t* s = shadow + i * 4;
        const uint32_t a = p[3] * ka;
        p[0] = uint8_t((p[0] * kr) >> 8);
        p[1] = uint8_t((p[1] * kg) >> 8);
        p[2] = uint8_t((p[2] * kb) >> 8);
        p[3] = uint8_t(a >> 8);
        s[0] = 0;
        s[1] = 0;
        s[2] = 0;
        s[3] = uint8_t(a >> 9);
    }
}

void zarvoTintBrush(uint8_t* __restrict brush, uint8_t* __restrict shadow, size_t count,
                    const std::array<uint16_t, 4>& k) {
    size_t done = 0;
#if defined(__SSE2__)
    // Four pixels at a time in 16-bit lanes: every product fits 16 bits (255 x 256), so the low
    // half of the multiply is exact.
    const __m128i zero = _mm_setzero_si128();
    const __m128i factors = _mm_setr_epi16(short(k[0]), short(k[1]), short(k[2]), short(k[3]), short(k[0]),
                                           short(k[1]), short(k[2]), short(k[3]));
    const __m128i alphaLanes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    for (; done + 4 <= count; done += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(brush + done * 4);
        __m128i* s = reinterpret_cast<__m128i*>(shadow + done * 4);
        const __m128i v = _mm_loadu_si128(p);
        const __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), factors);
        const __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), factors);
        _mm_storeu_si128(p, _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
        _mm_storeu_si128(s, _mm_packus_epi16(_mm_and_si128(_mm_srli_epi16(lo, 9), alphaLanes),
                                             _mm_and_si128(_mm_srli_epi16(hi, 9), alphaLanes)));
    }
#endif
    zarvoTintBrushGeneral(brush + done * 4, shadow + done * 4, count - done, k);
}
