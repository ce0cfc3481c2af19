/*
 * The red-first routines that are not shared with the alpha-first blitter: the pattern fill, the
 * A1555 conversion and the free outcode function.
 */
#include "Graphics/Canvas/VemoBlitter.h"

#include <cstring>

void VemoBlitter::raw_fill(uint8_t* dst, VemoULong pattern, int32_t count) {
    if (count <= 0) return;
    uint8_t p[4];
    vrf_store_be32(p, pattern);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) std::memcpy(dst + i, p, 4);
    // The tail writes byte i & 3 of the pattern, so a count of 6 ends with its first two bytes.
    for (; i < count; ++i) dst[i] = p[i & 3];
}

void VemoBlitter::remap_to_A1555(const VemoULong* src, uint16_t* dst, VemoLong count) {
    for (VemoLong i = 0; i < count; ++i) {
        uint8_t b[4];
        std::memcpy(b, src + i, 4);
        // Each channel keeps its top five bits: 200 becomes 25.
        dst[i] = uint16_t((b[3] ? 0x8000u : 0u) | ((b[0] >> 3u) << 10) | ((b[1] >> 3u) << 5) | (b[2] >> 3u));
    }
}

int32_t vrfclip_find_code(int16_t x, int16_t y, const VemoShortRect* clip) {
    return VemoBlitter::clip_find_code(x, y, clip);
}
