// Reads arbitrary bytes as the stored image of a palette slot, as launch does with each
// "Image_k" value. An error must leave the slot empty; an image must fit a tile afterwards and
// write back as PNG. The seeds are small PNG and GIF files and a slot larger than a tile.
#include <cstdint>
#include <cstdlib>

#include "Core/VemoError.h"
#include "core/ZarvoPalette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZarvoPalette palette;
    try {
        palette.loadSlotFromData(3, data, size);
    } catch (const VemoError&) {
        if (palette.slotHasImage(3)) std::abort();
        return 0;
    }
    const ZarvoRGBAImage image = palette.slotImage(3);
    if (image.empty() || !image.valid()) std::abort();
    if (image.width > ZarvoPalette::maxSlotSide || image.height > ZarvoPalette::maxSlotSide) std::abort();
    if (palette.slotDirty(3)) std::abort();
    if (palette.slotPNG(3).empty()) std::abort();
    return 0;
}
