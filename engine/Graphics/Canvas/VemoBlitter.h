// The software pixel routines for images stored red first (R, G, B, A in memory), with the
// raw pattern fill and the conversion to 16-bit A1555 texels.
#pragma once

#include "Graphics/Canvas/VemoBlitterT.h"

class VemoBlitter : public VemoBlitterT<3> {
public:
    // Writes count bytes, byte i being the pattern's byte i mod 4, most significant first.
    static void raw_fill(uint8_t* dst, VemoULong pattern, int32_t count);
    // 0x8000 for a nonzero alpha, then five bits each of red, green and blue.
    static void remap_to_A1555(const VemoULong* src, uint16_t* dst, VemoLong count);
};

// The outcode of a point against a line clip rectangle (see VemoBlitterT::clip_find_code).
int32_t vrfclip_find_code(int16_t x, int16_t y, const VemoShortRect* clip);
