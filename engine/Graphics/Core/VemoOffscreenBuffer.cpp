/*
 * Enters each buffer in its video engine's list on construction and removes it on destruction. The
 * stored list iterator lets removal skip a search. The file also gives a default rectangle fill
 * that works through the subclass's lock, get_pixmap and unlock.
 */
#include "Graphics/Core/VemoOffscreenBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "Graphics/Core/VemoRGBColor.h"

VemoOffscreenBuffer::VemoOffscreenBuffer(VemoVideoEngine* engine, VemoLong width, VemoLong height,
                                         vrx_OffscreenBufferPixelFormat format)
    : width(width), height(height), pixel_format(format), engine(engine) {
    // std::list iterators stay valid while other buffers join or leave, so engine_position can be
    // kept until the destructor erases it.
    engine->offscreen_buffers.push_back(this);
    engine_position = std::prev(engine->offscreen_buffers.end());
}

VemoOffscreenBuffer::~VemoOffscreenBuffer() {
    // Out of its engine's list first: a listener that deletes the engine must not find it there.
    engine->offscreen_buffers.erase(engine_position);
    // Only VemoError is caught here, so the destructor finishes after such a listener error.
    try {
        broadcast_deletion(vrsg_OffscreenBufferDeleted, nullptr);
    } catch (const VemoError&) {
        // The buffer goes whatever a listener did.
    }
}

void VemoOffscreenBuffer::fill(const VemoRGBColor& color, const VemoRect* rect) {
    lock();
    void* base = nullptr;
    VemoLong rowbytes = 0;
    get_pixmap(base, rowbytes);

    // Right and bottom are exclusive here. For a 100 by 50 buffer, a rect with left -10, top 40,
    // right 20, bottom 60 clips to left 0, top 40, right 20, bottom 50, which fills 20 columns on
    // 10 rows.
    VemoRect r = rect != nullptr ? *rect : VemoRect{0, 0, width, height};
    // A null pixmap, or a rectangle wholly outside the buffer, fills nothing, but unlock still
    // runs.
    if (base != nullptr && r.top < height && r.left < width && r.bottom > 0 && r.right > 0) {
        r.left = std::max<VemoLong>(r.left, 0);
        r.top = std::max<VemoLong>(r.top, 0);
        r.right = std::min(r.right, width);
        r.bottom = std::min(r.bottom, height);
        if (r.right > r.left && r.bottom > r.top) {
            // Pixels are words of the host's order, so each row is filled with typed words.
            const size_t count = size_t(r.right - r.left);
            uint8_t* row = static_cast<uint8_t*>(base) + size_t(r.top) * size_t(rowbytes);
            if (pixel_format == vrx_Offscreen16) {
                // Keeps the top five bits of each channel as 0RRRRRGGGGGBBBBB. White gives 0x7C00
                // | 0x03E0 | 0x001F = 0x7FFF.
                const uint16_t value =
                    uint16_t(((color.red >> 1) & 0x7C00) | ((color.green >> 6) & 0x03E0) | (color.blue >> 11));
                for (VemoLong y = r.top; y < r.bottom; ++y, row += rowbytes)
                    std::fill_n(reinterpret_cast<uint16_t*>(row) + r.left, count, value);
            } else {
                // Keeps the top byte of each channel as 0x00RRGGBB. Red 0x8000 alone gives
                // 0x00800000.
                const uint32_t value =
                    (uint32_t(color.red & 0xFF00) << 8) | uint32_t(color.green & 0xFF00) | uint32_t(color.blue >> 8);
                for (VemoLong y = r.top; y < r.bottom; ++y, row += rowbytes)
                    std::fill_n(reinterpret_cast<uint32_t*>(row) + r.left, count, value);
            }
        }
    }
    unlock();
}
