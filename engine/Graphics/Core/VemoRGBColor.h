// A colour with 16-bit integer channels (0 none to 65535 full), the colour of canvas work,
// with its packed 8-bit and 5-bit forms.
#pragma once

#include <cstdint>

#include "Core/VemoTypes.h"

struct VemoARGBColor;

// Lays channel s over channel c by alpha a (0 to 65535). The sum is formed first and divided
// once; exact divides by 65535, otherwise shifts by 16 (cheaper, up to one step lower).
inline uint16_t vrf_mix_channel(uint32_t c, uint32_t s, uint32_t a, bool exact) {
    const uint32_t sum = c * (65535u - a) + s * a;
    return uint16_t(exact ? sum / 65535u : sum >> 16);
}

struct VemoRGBColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;

    VemoULong getrgb32bits() const;  // 0x00RRGGBB
    void setrgb32bits(VemoULong v);
    VemoULong getbgr32bits() const;  // 0x00BBGGRR
    void setbgr32bits(VemoULong v);

    uint8_t getred8bits() const;
    uint8_t getgreen8bits() const;
    uint8_t getblue8bits() const;
    void setred8bits(uint8_t b);
    void setgreen8bits(uint8_t b);
    void setblue8bits(uint8_t b);

    uint16_t getrgb16bits() const;  // 0RRRRRGGGGGBBBBB
    void setrgb16bits(uint16_t v);
    uint16_t getbgr16bits() const;  // 0BBBBBGGGGGRRRRR
    void setbgr16bits(uint16_t v);

    // Lays src over this colour by src's alpha; exact divides by 65535, otherwise shifts by 16
    // (cheaper, up to one step lower).
    void apply(const VemoARGBColor& src, bool exact);
};
