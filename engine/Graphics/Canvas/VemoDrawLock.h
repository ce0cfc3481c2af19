// VemoDrawLock: holds one lock of a canvas or other drawing surface. The normal path calls
// release(), so that an error of a slave's refresh reaches the caller; when an exception is
// already on its way, the lock is given back quietly.
#pragma once

#include <cstdint>

#include "Graphics/Canvas/VemoDrawInterface.h"

class VemoDrawLock {
public:
    VemoDrawLock(VemoDrawInterface& surface, uint16_t flags) : surface_(&surface) { surface.lock(flags); }
    ~VemoDrawLock() {
        if (!surface_) return;
        try {
            surface_->unlock();
        } catch (...) {
        }
    }
    VemoDrawLock(const VemoDrawLock&) = delete;
    VemoDrawLock& operator=(const VemoDrawLock&) = delete;

    void release() {
        VemoDrawInterface* const s = surface_;
        surface_ = nullptr;
        s->unlock();
    }

private:
    VemoDrawInterface* surface_;
};
