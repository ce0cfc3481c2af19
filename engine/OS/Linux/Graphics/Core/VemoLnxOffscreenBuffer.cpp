/*
 * Keeps an offscreen buffer's pixels in zeroed memory it allocates itself and copies them into a
 * window's system surface on draw. The lock count gates access: get_pixmap hands out the pixels
 * only while it is above zero, and draw locks around its own copy.
 */
#include "OS/Linux/Graphics/Core/VemoLnxOffscreenBuffer.h"

#include <cerrno>
#include <new>

#include "Application/VemoWindow.h"
#include "Core/VemoError.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"
#include "OS/Linux/Platform/VemoLnxSDLWindow.h"

namespace {

constexpr uint64_t max_bytes = uint64_t(1) << 30;

}  // namespace

VemoLnxOffscreenBuffer::VemoLnxOffscreenBuffer(VemoVideoEngine* engine, VemoLong width, VemoLong height,
                                               vrx_OffscreenBufferPixelFormat format)
    : VemoOffscreenBuffer(engine, width, height, format), depth_(format == vrx_Offscreen16 ? 16 : 32), rowbytes_(0) {
    if (width < 0 || height < 0) VEMO_RAISE_CODE(vrx_Err_OSError, EINVAL);
    // Rounds each row up to a multiple of 16 bytes, e.g. width 3 at 32 bits: 12 + 15 = 27, masked
    // to 16.
    const uint64_t row = (uint64_t(width) * uint64_t(depth_ / 8) + 15) & ~uint64_t(15);
    const uint64_t total = row * uint64_t(height);
    // The row is checked alone too, so a zero height cannot carry an oversized width into
    // rowbytes_.
    if (row > max_bytes || total > max_bytes) VEMO_RAISE(vrx_Err_OutOfMemory);
    rowbytes_ = VemoLong(row);
    // A zero-sized buffer keeps no pixels, and draw then does nothing.
    if (total > 0) {
        // Zero-filled; nothrow turns a failed allocation into error 1 instead of std::bad_alloc.
        pixels_.reset(new (std::nothrow) uint8_t[size_t(total)]());
        if (pixels_ == nullptr) VEMO_RAISE(vrx_Err_OutOfMemory);
    }
}

VemoLnxOffscreenBuffer::~VemoLnxOffscreenBuffer() = default;

void VemoLnxOffscreenBuffer::lock() {
    ++lock_count;
}

void VemoLnxOffscreenBuffer::unlock() {
    // Below zero the count would never come back to a lock that unlocks.
    if (lock_count > 0) --lock_count;
}

void VemoLnxOffscreenBuffer::get_pixmap(void*& base, VemoLong& rowbytes) {
    if (lock_count == 0) {
        base = nullptr;
        rowbytes = 0;
        return;
    }
    base = pixels_.get();
    rowbytes = rowbytes_;
}

void VemoLnxOffscreenBuffer::draw(VemoWindow* window, VemoLong x, VemoLong y) {
    if (window == nullptr || window->retarget == nullptr || window->retarget->system_window == nullptr) return;
    if (pixels_ == nullptr) return;
    lock();
    // The pixels never move, so one wrapping serves every draw.
    if (sdl_pixels_ == nullptr)
        sdl_pixels_ = std::make_unique<VemoLnxSDLWindow::Pixels>(pixels_.get(), width, height, rowbytes_, depth_ == 32);
    window->retarget->system_window->blit(*sdl_pixels_, x, y);
    unlock();
}
