/*
 * Allocation, release and the slow resize of the movable block, each done by the embedded platform
 * half. A failed allocation or resize raises an engine error, and a failed resize also prints the
 * platform's code to standard error.
 */
#include "Core/VemoMoveableMem.h"

#include <cstdio>

#include "Core/VemoError.h"

VemoMoveableMem::VemoMoveableMem(VemoLong size) : lock_count(0), retarget(nullptr) {
    init_retarget();
    if (half()->allocate(size) != 0) VEMO_RAISE_CODE(vrx_Err_OutOfMemory, 0);
}

VemoMoveableMem::~VemoMoveableMem() {
    // A block destroyed while still locked is unpinned once, however deep its lock count.
    if (lock_count > 0) half()->unpin();
    half()->release();
}

void VemoMoveableMem::init_retarget() { retarget = &platform_; }

VemoLong VemoMoveableMem::getcapacity() const { return half()->capacity; }

uint8_t VemoMoveableMem::empty_block[1];

void VemoMoveableMem::tune_heap_for_reuse() { VemoLnxRtgMoveMem::tune_heap_for_reuse(); }

void VemoMoveableMem::resize_slow(VemoLong size) {
    const int code = half()->resize(size);
    if (code != 0) {
        // Standard error, since a program's standard output may carry its data.
        std::fprintf(stderr, "%d\n", code);
        VEMO_RAISE_CODE(vrx_Err_OSError, code);
    }
}
