// A video engine of no platform for the software renderer's tests: one card at a chosen place
// on the desktop with one mode of 16 or 32 bits, linked from the start, and offscreen buffers
// with real pixels whose rows are wider than their pixels and which sit between guard bands.
// Every byte that is not a pixel (the bands and the end of each row) holds a known pattern, so
// a write past a row or past the buffer shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/VemoError.h"
#include "Engines/VemoVideoEngine.h"
#include "Graphics/Core/VemoOffscreenBuffer.h"
#include "Graphics/Renderers/VemoVRXRenderer.h"

class VemoWindow;

struct VemoFakePixelBuffer : VemoOffscreenBuffer {
    static constexpr size_t guard_bytes = 64;    // before and after the rows
    static constexpr VemoLong row_padding = 12;  // bytes past each row's last pixel
    static constexpr uint8_t guard_value = 0xA5;

    VemoFakePixelBuffer(VemoVideoEngine* engine, VemoLong w, VemoLong h,
                        vrx_OffscreenBufferPixelFormat format)
        : VemoOffscreenBuffer(engine, w, h, format),
          pixel_bytes(format == vrx_Offscreen16 ? 2 : 4),
          rowbytes(w * pixel_bytes + row_padding),
          memory(guard_bytes * 2 + size_t(rowbytes) * size_t(h), guard_value) {
        for (VemoLong y = 0; y < h; ++y) std::memset(row(y), 0, size_t(w * pixel_bytes));
    }
    ~VemoFakePixelBuffer() override {
        EXPECT_TRUE(guards_intact()) << "a write outside the pixels of a buffer";
    }

    void lock() override { ++lock_count; }
    void unlock() override { --lock_count; }
    void get_pixmap(void*& base, VemoLong& bytes) override {
        base = lock_count > 0 ? row(0) : nullptr;
        bytes = lock_count > 0 ? rowbytes : 0;
    }
    void draw(VemoWindow* window, VemoLong x, VemoLong y) override { draws.push_back(Draw{window, x, y}); }

    uint8_t* row(VemoLong y) { return memory.data() + guard_bytes + size_t(y) * size_t(rowbytes); }
    uint16_t pixel16(VemoLong x, VemoLong y) {
        uint16_t v;
        std::memcpy(&v, row(y) + x * 2, 2);
        return v;
    }
    uint32_t pixel32(VemoLong x, VemoLong y) {
        uint32_t v;
        std::memcpy(&v, row(y) + x * 4, 4);
        return v;
    }
    void set_pixel16(VemoLong x, VemoLong y, uint16_t v) { std::memcpy(row(y) + x * 2, &v, 2); }
    void set_pixel32(VemoLong x, VemoLong y, uint32_t v) { std::memcpy(row(y) + x * 4, &v, 4); }

    bool guards_intact() const {
        auto untouched = [this](size_t from, size_t count) {
            for (size_t i = from; i < from + count; ++i)
                if (memory[i] != guard_value) return false;
            return true;
        };
        if (!untouched(0, guard_bytes) || !untouched(memory.size() - guard_bytes, guard_bytes)) return false;
        for (VemoLong y = 0; y < height; ++y)
            if (!untouched(guard_bytes + size_t(y) * size_t(rowbytes) + size_t(width * pixel_bytes),
                           size_t(row_padding)))
                return false;
        return true;
    }

    struct Draw {
        VemoWindow* window;
        VemoLong x, y;
    };
    VemoLong pixel_bytes;
    VemoLong rowbytes;
    std::vector<uint8_t> memory;
    VemoLong lock_count = 0;
    std::vector<Draw> draws;
};

struct VemoFakePixelVideoEngine : VemoVideoEngine {
    // A card at (left, top) in a mode of width x height pixels, depth bits deep.
    VemoFakePixelVideoEngine(int16_t depth, int16_t mode_width = 1024, int16_t mode_height = 768,
                             VemoLong left = 0, VemoLong top = 0)
        : VemoVideoEngine(vrx_Engine_Platform, nullptr) {
        VemoVideoCard& card = video_cards.emplace_back();
        card.left = left;
        card.top = top;
        VemoVideoMode mode;
        mode.width = mode_width;
        mode.height = mode_height;
        mode.depth = depth;
        mode.card = &card;
        card.modes.push_back(mode);
        flags = vrc_VideoEngineLinked;
    }

    VemoVideoMode* get_current_video_mode() override {
        if ((flags & vrc_VideoEngineLinked) == 0) VEMO_RAISE(vrx_Err_NoVideoCardLinked);
        return &video_cards.front().modes.front();
    }
    VemoOffscreenBuffer* create_offscreen_buffer(VemoLong w, VemoLong h,
                                                 vrx_OffscreenBufferPixelFormat format) override {
        ++buffers_made;
        last_format = format;
        return new VemoFakePixelBuffer(this, w, h, format);
    }
    void flip_page() override { ++flips; }

    VemoVideoMode& mode() { return video_cards.front().modes.front(); }

    VemoLong buffers_made = 0;
    vrx_OffscreenBufferPixelFormat last_format = vrx_Offscreen32;
    VemoLong flips = 0;
};
