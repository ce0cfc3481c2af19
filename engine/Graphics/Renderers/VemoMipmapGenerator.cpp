#include "Graphics/Renderers/VemoMipmapGenerator.h"

#include <cstddef>

namespace {
// The per-byte average of two pixels, truncating; byte order does not matter.
inline VemoULong average(VemoULong a, VemoULong b) {
    // Halving each byte first keeps the sums inside their byte; the carry of the two low bits
    // comes back through (a & b & 1).
    return ((a >> 1) & 0x7F7F7F7Fu) + ((b >> 1) & 0x7F7F7F7Fu) + (a & b & 0x01010101u);
}
}  // namespace

VemoMipmapGenerator::VemoMipmapGenerator(VemoLong w, VemoLong h, VemoLong row, VemoULong* p)
    : width(w), height(h), row_length(row), pixels(p) {}

bool VemoMipmapGenerator::generate_next_mipmap() {
    if (width <= 1 && height <= 1) return false;
    const std::ptrdiff_t stride = row_length;
    if (width > 1) {
        width /= 2;
        for (VemoLong r = 0; r < height; ++r) {
            VemoULong* row = pixels + r * stride;
            for (VemoLong x = 0; x < width; ++x) row[x] = average(row[2 * x], row[2 * x + 1]);
        }
    }
    if (height > 1) {
        height /= 2;
        for (VemoLong r = 0; r < height; ++r) {
            VemoULong* out = pixels + r * stride;
            const VemoULong* a = pixels + 2 * r * stride;
            const VemoULong* b = a + stride;
            for (VemoLong x = 0; x < width; ++x) out[x] = average(a[x], b[x]);
        }
    }
    ++level;
    return true;
}
