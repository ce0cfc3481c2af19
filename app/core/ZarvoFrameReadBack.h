// ZarvoFrameReadBack: copies the frame that the current OpenGL context just drew into a new
// canvas, top row first, in one of the two layouts its users want: the canvas's own R, G, B with
// opaque alpha (image export), or opaque alpha first, A, R, G, B (movie frames).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class VemoCanvas;

class ZarvoFrameReadBack {
public:
    // Rewrites `count` pixels in place from the bytes R, G, B, A: alphaFirst gives 255, R, G, B;
    // otherwise R, G, B, 255.
    static void applyLayout(uint8_t* pixels, size_t count, bool alphaFirst);
    // Copies `height` rows of `width` pixels delivered bottom row first (as OpenGL reads them)
    // into `out` top row first, applying the layout on the way.
    static void flipRows(const uint8_t* bottomUp, int32_t width, int32_t height, bool alphaFirst, uint8_t* out);
    // Reads width x height pixels from (0, 0) of the current context's back buffer into a new
    // unlocked canvas of that size; null when either side is 0 or less. The caller holds
    // renderLock with the context current, after the render and before the swap.
    static std::unique_ptr<VemoCanvas> read(int32_t width, int32_t height, bool alphaFirst);
};
