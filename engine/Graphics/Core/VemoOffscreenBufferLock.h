// VemoOffscreenBufferLock: keeps an offscreen buffer locked, its pixels addressable, for a
// scope, however the scope ends.
#pragma once

#include "Graphics/Core/VemoOffscreenBuffer.h"

class VemoOffscreenBufferLock {
public:
    explicit VemoOffscreenBufferLock(VemoOffscreenBuffer& buffer) : buffer_(buffer) { buffer_.lock(); }
    ~VemoOffscreenBufferLock() { buffer_.unlock(); }
    VemoOffscreenBufferLock(const VemoOffscreenBufferLock&) = delete;
    VemoOffscreenBufferLock& operator=(const VemoOffscreenBufferLock&) = delete;

private:
    VemoOffscreenBuffer& buffer_;
};
