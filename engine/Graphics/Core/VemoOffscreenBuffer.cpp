#include "Graphics/Core/VemoOffscreenBuffer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "Graphics/Canvas/VemoBlitter.h"
#include "Graphics/Core/VemoRGBColor.h"

VemoOffscreenBuffer::VemoOffscreenBuffer(VemoVideoEngine* engine, VemoLong width, VemoLong height,
                                         vrx_OffscreenBufferPixelFormat format)
    : width(width), height(height), pixel_format(format), engine(engine) {
    engine->offscreen_buffers.push_back(this);
    engine_position = std::prev(engine->offscreen_buffers.end());
}

VemoOffscreenBuffer::~VemoOffscreenBuffer() {
    try {
        broadcast_message(vrsg_OffscreenBufferDeleted, nullptr);
    } catch (const VemoError&) {
        // The buffer leaves its engine's list whatever a listener did.
    }
    engine->offscreen_buffers.erase(engine_position);
}

void VemoOffscreenBuffer::fill(const VemoRGBColor& color, const VemoRect* rect) {
    lock();
    void* base = nullptr;
    VemoLong rowbytes = 0;
    get_pixmap(base, rowbytes);

    // The raw fill writes its pattern most significant byte first, so the pattern is made of
    // the pixel's bytes in memory order, whatever the host's.
    uint8_t bytes[4];
    int32_t pixel_bytes;
    if (pixel_format == vrx_Offscreen16) {
        const uint16_t value = uint16_t(((color.red >> 1) & 0x7C00) | ((color.green >> 6) & 0x03E0) | (color.blue >> 11));
        std::memcpy(bytes, &value, 2);
        std::memcpy(bytes + 2, &value, 2);
        pixel_bytes = 2;
    } else {
        const uint32_t value = (uint32_t(color.red & 0xFF00) << 8) | uint32_t(color.green & 0xFF00) | uint32_t(color.blue >> 8);
        std::memcpy(bytes, &value, 4);
        pixel_bytes = 4;
    }
    const VemoULong pattern =
        (VemoULong(bytes[0]) << 24) | (VemoULong(bytes[1]) << 16) | (VemoULong(bytes[2]) << 8) | VemoULong(bytes[3]);

    VemoRect r = rect != nullptr ? *rect : VemoRect{0, 0, width, height};
    if (base != nullptr && r.top < height && r.left < width && r.bottom > 0 && r.right > 0) {
        r.left = std::max<VemoLong>(r.left, 0);
        r.top = std::max<VemoLong>(r.top, 0);
        r.right = std::min(r.right, width);
        r.bottom = std::min(r.bottom, height);
        if (r.right > r.left && r.bottom > r.top) {
            // The whole row's byte count: buffers are limited to 2^30 bytes, so it fits.
            const int32_t count = (r.right - r.left) * pixel_bytes;
            uint8_t* row = static_cast<uint8_t*>(base) + size_t(r.top) * size_t(rowbytes) + size_t(r.left) * size_t(pixel_bytes);
            for (VemoLong y = r.top; y < r.bottom; ++y, row += rowbytes) VemoBlitter::raw_fill(row, pattern, count);
        }
    }
    unlock();
}
