#include "Graphics/Core/VemoARGBColor.h"

#include <algorithm>

namespace {
inline uint32_t scale(uint32_t x, uint32_t a, bool exact) { return exact ? x * a / 65535u : (x * a) >> 16; }
}  // namespace

void VemoARGBColor::apply(const VemoARGBColor& src, bool exact) {
    if (src.alpha > alpha) alpha = src.alpha;
    // No early return for a transparent src: the channels still go through the division.
    const uint32_t a = src.alpha;
    red = vrf_mix_channel(red, src.red, a, exact);
    green = vrf_mix_channel(green, src.green, a, exact);
    blue = vrf_mix_channel(blue, src.blue, a, exact);
}

void VemoARGBColor::scaled_add(const VemoARGBColor& src, bool exact) {
    // With equal alphas src is the low colour, so the receiver's channels stay unscaled.
    const VemoARGBColor high = src.alpha > alpha ? src : *this;
    const VemoARGBColor low = src.alpha > alpha ? *this : src;
    auto add = [&](uint32_t h, uint32_t l) {
        return uint16_t(std::min<uint32_t>(h + scale(l, low.alpha, exact), 65535u));
    };
    red = add(high.red, low.red);
    green = add(high.green, low.green);
    blue = add(high.blue, low.blue);
    alpha = high.alpha;
}
