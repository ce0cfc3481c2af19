#include "core/ZarvoBrushTint.h"

std::array<uint16_t, 4> zarvoTintFactors(const VemoFARGBColor& color) {
    auto factor = [](float channel) -> uint16_t {
        if (!(channel > 0.0f)) return 0;  // also NaN
        if (channel >= 1.0f) return 256;
        return uint16_t(channel * 256.0f);
    };
    return {factor(color.red), factor(color.green), factor(color.blue), factor(color.alpha)};
}

void zarvoTintBrush(uint8_t* __restrict brush, uint8_t* __restrict shadow, size_t count,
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
