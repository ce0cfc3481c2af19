// The brush the painting benchmarks paint with: a soft white disc, 64 pixels across, whose
// alpha falls from the centre to its rim.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/ZarvoRGBAImage.h"

constexpr int benchBrushSide = 64;

inline ZarvoRGBAImage benchBrush() {
    constexpr int side = benchBrushSide;
    ZarvoRGBAImage b;
    b.width = b.height = side;
    b.pixels.resize(size_t(side * side * 4));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double r = std::hypot(x - 31.5, y - 31.5) / 32.0;
            uint8_t* p = &b.pixels[size_t(y * side + x) * 4];
            p[0] = p[1] = p[2] = 0xFF;
            p[3] = uint8_t(r >= 1 ? 0 : 255 * (1 - r));
        }
    return b;
}
