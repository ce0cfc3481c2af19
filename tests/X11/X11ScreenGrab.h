// Pixels read back from an X server: a rectangle of a window (or of the root window, the whole
// screen) as the server shows it, on the tests' 24-bit screens. Include it after the engine's
// headers: Xlib's macros (None, Bool, Status...) would break them.
#pragma once

#include <cstdint>
#include <vector>

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

struct X11Pixel {
    uint8_t r, g, b;
    bool operator==(const X11Pixel&) const = default;
};

// The pixels of the rectangle of the drawable, row by row; none when it cannot be read (a
// rectangle outside the window, a window not shown).
inline std::vector<X11Pixel> grab_pixels(Display* display, Drawable drawable, int x, int y, int w, int h) {
    XSync(display, False);
    XImage* image = XGetImage(display, drawable, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    std::vector<X11Pixel> pixels;
    if (image == nullptr) return pixels;
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const unsigned long p = XGetPixel(image, col, row);
            pixels.push_back(X11Pixel{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        }
    }
    XDestroyImage(image);
    return pixels;
}
