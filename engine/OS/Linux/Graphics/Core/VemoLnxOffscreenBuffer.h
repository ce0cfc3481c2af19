// VemoLnxOffscreenBuffer: an offscreen buffer whose pixels live in memory it owns, rows padded
// to 16 bytes, native-endian 0x00RRGGBB or 1-5-5-5 pixels, copied into a window's surface.
#pragma once

#include <cstdint>
#include <memory>

#include "Graphics/Core/VemoOffscreenBuffer.h"
#include "OS/Linux/Platform/VemoLnxSDLWindow.h"

class VemoLnxOffscreenBuffer : public VemoOffscreenBuffer {
public:
    // 16 bits per pixel for format 0, 32 for every other. A negative size raises 15 (EINVAL),
    // more than 2^30 bytes raises 1.
    VemoLnxOffscreenBuffer(VemoVideoEngine* engine, VemoLong width, VemoLong height, vrx_OffscreenBufferPixelFormat format);
    ~VemoLnxOffscreenBuffer() override;

    void lock() override;
    // An unlock without a lock is ignored.
    void unlock() override;
    // Null and 0 while unlocked.
    void get_pixmap(void*& base, VemoLong& rowbytes) override;
    // Copies into the window's surface at (x, y), clipped to the window; a window without a
    // system window is left alone.
    void draw(VemoWindow* window, VemoLong x, VemoLong y) override;

    int32_t depth() const { return depth_; }

    VemoLong lock_count = 0;

private:
    int32_t depth_;
    VemoLong rowbytes_;
    std::unique_ptr<uint8_t[]> pixels_;
    std::unique_ptr<VemoLnxSDLWindow::Pixels> sdl_pixels_;  // made at the first draw
};
