#include "Core/VemoMoveableMem.h"

#include <cstdio>
#include <new>

#include "Core/VemoError.h"
#include "OS/Linux/Core/VemoLnxRtgMoveMem.h"

namespace {
VemoLnxRtgMoveMem* platform_half(VemoRetarget* r) { return static_cast<VemoLnxRtgMoveMem*>(r); }
}  // namespace

VemoMoveableMem::VemoMoveableMem(VemoLong size) : lock_count(0), retarget(nullptr) {
    init_retarget();
    if (platform_half(retarget)->allocate(size) != 0) {
        delete retarget;
        retarget = nullptr;
        VEMO_RAISE_CODE(vrx_Err_OutOfMemory, 0);
    }
}

VemoMoveableMem::~VemoMoveableMem() {
    if (retarget) {
        VemoLnxRtgMoveMem* const half = platform_half(retarget);
        if (lock_count > 0) half->unpin();
        half->release();
        delete retarget;
    }
}

void VemoMoveableMem::init_retarget() {
    retarget = new (std::nothrow) VemoLnxRtgMoveMem;
    if (!retarget) VEMO_RAISE_CODE(vrx_Err_OutOfMemory, 0);
}

VemoLong VemoMoveableMem::getsize() const { return platform_half(retarget)->size; }

VemoLong VemoMoveableMem::getcapacity() const { return platform_half(retarget)->capacity; }

void VemoMoveableMem::setsize(VemoLong size) {
    const int code = platform_half(retarget)->resize(size);
    if (code != 0) {
        std::printf("%d\n", code);
        VEMO_RAISE_CODE(vrx_Err_OSError, code);
    }
}

void* VemoMoveableMem::lock() {
    VemoLnxRtgMoveMem* const half = platform_half(retarget);
    if (lock_count == 0) half->pin();
    ++lock_count;
    // An empty block still gives a usable address, so that copies of 0 bytes need no special case.
    static uint8_t empty_block[1];
    return half->handle ? half->handle : empty_block;
}

void VemoMoveableMem::unlock() {
    if (lock_count <= 0) return;
    if (--lock_count == 0) platform_half(retarget)->unpin();
}
