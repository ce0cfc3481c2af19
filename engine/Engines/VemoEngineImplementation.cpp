/*
 * Keeps a nesting lock count and the union of the nested locks' flags, cleared when the count
 * returns to zero.
 */
#include "Engines/VemoEngineImplementation.h"

#include "Core/VemoError.h"

VemoEngineImplementation::~VemoEngineImplementation() = default;

void VemoEngineImplementation::lock(uint16_t flags) {
    ++lock_count;
    // Example: lock(1) then lock(2) gives count 2 and flags 3; two unlocks bring both back to 0.
    if (lock_count == 1)
        locked_flags = flags;
    else
        locked_flags = uint16_t(locked_flags | flags);
}

void VemoEngineImplementation::unlock() {
    if (lock_count == 0)
        VEMO_RAISE_MSG(vrx_Err_CheckStringField, "Unbalanced VemoEngineImplementation lock count");
    if (--lock_count == 0) locked_flags = 0;
}

VemoLong VemoEngineImplementation::get_approximate_size() { return 0; }
