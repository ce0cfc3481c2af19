/*
 * Converts 16-bit channels to and from packed 8-bit and 5-bit forms, and lays an alpha colour over
 * this one. Going down scales by 255/65535 or 31/65535 and truncates. Going up masks the low bits
 * and scales back, so 255 or 31 returns exactly 65535.
 */
#include "Graphics/Core/VemoRGBColor.h"

#include "Graphics/Core/VemoARGBColor.h"

namespace {
// A 16-bit channel goes down by truncation, so only 65535 itself reaches the top value.
inline uint32_t down8(uint32_t c) { return c * 255u / 65535u; }
// The mask lets callers pass a shifted word unmasked: 0x80 becomes 128*65535/255 = 32896.
inline uint16_t up8(uint32_t b) { return uint16_t((b & 255u) * 65535u / 255u); }
// 0x8000 becomes 32768*31/65535 = 15.5, truncated to 15.
inline uint32_t down5(uint32_t c) { return c * 31u / 65535u; }
inline uint16_t up5(uint32_t b) { return uint16_t((b & 31u) * 65535u / 31u); }
}  // namespace

// Red 0xFFFF, green 0, blue 0x8000 give 0xFF, 0x00 and 0x7F (127.5 truncated), packed as
// 0x00FF007F.
VemoULong VemoRGBColor::getrgb32bits() const { return (down8(red) << 16) | (down8(green) << 8) | down8(blue); }
void VemoRGBColor::setrgb32bits(VemoULong v) {
    red = up8(v >> 16);
    green = up8(v >> 8);
    blue = up8(v);
}
VemoULong VemoRGBColor::getbgr32bits() const { return (down8(blue) << 16) | (down8(green) << 8) | down8(red); }
void VemoRGBColor::setbgr32bits(VemoULong v) {
    red = up8(v);
    green = up8(v >> 8);
    blue = up8(v >> 16);
}

uint8_t VemoRGBColor::getred8bits() const { return uint8_t(down8(red)); }
uint8_t VemoRGBColor::getgreen8bits() const { return uint8_t(down8(green)); }
uint8_t VemoRGBColor::getblue8bits() const { return uint8_t(down8(blue)); }
void VemoRGBColor::setred8bits(uint8_t b) { red = up8(b); }
void VemoRGBColor::setgreen8bits(uint8_t b) { green = up8(b); }
void VemoRGBColor::setblue8bits(uint8_t b) { blue = up8(b); }

uint16_t VemoRGBColor::getrgb16bits() const {
    return uint16_t((down5(red) << 10) | (down5(green) << 5) | down5(blue));
}
void VemoRGBColor::setrgb16bits(uint16_t v) {
    red = up5(v >> 10);
    green = up5(v >> 5);
    blue = up5(v);
}
uint16_t VemoRGBColor::getbgr16bits() const {
    return uint16_t((down5(blue) << 10) | (down5(green) << 5) | down5(red));
}
void VemoRGBColor::setbgr16bits(uint16_t v) {
    red = up5(v);
    green = up5(v >> 5);
    blue = up5(v >> 10);
}

void VemoRGBColor::apply(const VemoARGBColor& src, bool exact) {
    const uint32_t a = src.alpha;
    // With alpha 0, the shifted mix would give c*65535>>16, one step below c (100 becomes 99), so
    // returning early keeps the colour exact.
    if (a == 0) return;
    red = vrf_mix_channel(red, src.red, a, exact);
    green = vrf_mix_channel(green, src.green, a, exact);
    blue = vrf_mix_channel(blue, src.blue, a, exact);
}
