// VemoMoveableMem: a resizable block of memory that may move while unlocked and stays in place
// while locked. lock() returns the current address, valid until the matching unlock().
#pragma once

#include "Core/VemoTypes.h"

class VemoRetarget;

class VemoMoveableMem {
public:
    // Allocates a block of size bytes (zero-filled); error 1 when it cannot be allocated.
    explicit VemoMoveableMem(VemoLong size = 0);
    virtual ~VemoMoveableMem();

    VemoMoveableMem(const VemoMoveableMem&) = delete;
    VemoMoveableMem& operator=(const VemoMoveableMem&) = delete;

    virtual VemoLong getsize() const;
    // Keeps the bytes up to the smaller size; new bytes are zero. While locked the block may
    // only change size within the room it already has. Failure: error 15, block unchanged.
    virtual void setsize(VemoLong size);
    virtual void* lock();
    // An unlock without a matching lock is ignored.
    virtual void unlock();
    virtual void init_retarget();

    // Bytes the block can hold without moving.
    VemoLong getcapacity() const;

    VemoLong lock_count;
    VemoRetarget* retarget;  // a VemoLnxRtgMoveMem, owned
};

// Keeps a block locked for a scope.
class VemoMoveableMemLock {
public:
    explicit VemoMoveableMemLock(VemoMoveableMem& mem) : mem_(mem), data_(static_cast<uint8_t*>(mem.lock())) {}
    ~VemoMoveableMemLock() { mem_.unlock(); }
    VemoMoveableMemLock(const VemoMoveableMemLock&) = delete;
    VemoMoveableMemLock& operator=(const VemoMoveableMemLock&) = delete;
    uint8_t* data() const { return data_; }

private:
    VemoMoveableMem& mem_;
    uint8_t* data_;
};
