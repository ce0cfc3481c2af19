#include "Graphics/Renderers/VemoMipmapGenerator.h"

#include <cstddef>
#include <cstring>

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
    if (width > 1 && height > 1) {
        // Both halvings in one sweep: the average of the two row averages is what halving the
        // width and then the height gives. Row r is written only after every row it covers was
        // read (r <= 2r), and within a row position x after 2x and 2x + 1.
        width /= 2;
        height /= 2;
        for (VemoLong r = 0; r < height; ++r) {
            const VemoULong* a = pixels + 2 * r * stride;
            const VemoULong* b = a + stride;
            VemoULong* out = pixels + r * stride;
            VemoLong x = 0;
            // Eight pixels at a time through local copies, which the compiler may keep in
            // vector registers: the rows overlap the output, so it may not assume otherwise.
            for (; x + 8 <= width; x += 8) {
                VemoULong top[16], bottom[16], result[8];
                std::memcpy(top, a + 2 * x, sizeof top);
                std::memcpy(bottom, b + 2 * x, sizeof bottom);
                for (int k = 0; k < 8; ++k)
                    result[k] = average(average(top[2 * k], top[2 * k + 1]), average(bottom[2 * k], bottom[2 * k + 1]));
                std::memcpy(out + x, result, sizeof result);
            }
            for (; x < width; ++x)
                out[x] = average(average(a[2 * x], a[2 * x + 1]), average(b[2 * x], b[2 * x + 1]));
        }
    } else if (width > 1) {
        width /= 2;
        for (VemoLong r = 0; r < height; ++r) {
            VemoULong* row = pixels + r * stride;
            for (VemoLong x = 0; x < width; ++x) row[x] = average(row[2 * x], row[2 * x + 1]);
        }
    } else {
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
