// VemoEngineImplementation: base of implementation masters and slaves: a nesting lock count
// with the union of the current locks' flags (1 read, 2 write).
#pragma once

#include <cstdint>

#include "Core/VemoTypes.h"

class VemoEngineImplementation {
public:
    static constexpr uint16_t lock_read = 1;
    static constexpr uint16_t lock_write = 2;

    VemoEngineImplementation() = default;
    virtual ~VemoEngineImplementation();
    VemoEngineImplementation(const VemoEngineImplementation&) = delete;
    VemoEngineImplementation& operator=(const VemoEngineImplementation&) = delete;

    // Nests; the first lock sets the flags, the nested ones add theirs.
    virtual void lock(uint16_t flags);
    // Raises error 44 when there is no lock to release (count and flags stay as they are).
    virtual void unlock();
    // Size in bytes of the data or cache, for memory budgets.
    virtual VemoLong get_approximate_size();

    uint16_t locked_flags = 0;
    int32_t lock_count = 0;
};
