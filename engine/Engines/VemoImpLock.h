// VemoImpLock: holds one implementation lock of a master or slave for a scope. The normal path
// calls release(), so that an error of a slave's refresh reaches the caller; when an exception
// is already on its way, the lock is given back quietly.
#pragma once

#include <cstdint>

#include "Engines/VemoEngineImplementation.h"

class VemoImpLock {
public:
    VemoImpLock(VemoEngineImplementation& target, uint16_t flags) : target_(&target) { target.lock(flags); }
    ~VemoImpLock() {
        if (!target_) return;
        try {
            target_->unlock();
        } catch (...) {
        }
    }
    VemoImpLock(const VemoImpLock&) = delete;
    VemoImpLock& operator=(const VemoImpLock&) = delete;

    void release() {
        VemoEngineImplementation* const t = target_;
        target_ = nullptr;
        t->unlock();
    }

private:
    VemoEngineImplementation* target_;
};
