// VemoMoveableMem: a resizable block of memory that may move while unlocked and stays in place
// while locked. lock() returns the current address, valid until the matching unlock().
#pragma once

#include "Core/VemoTypes.h"
#include "OS/Linux/Core/VemoLnxRtgMoveMem.h"

class VemoMoveableMem {
public:
    // Allocates a block of size bytes (zero-filled); error 1 when it cannot be allocated.
    explicit VemoMoveableMem(VemoLong size = 0);
    virtual ~VemoMoveableMem();

    VemoMoveableMem(const VemoMoveableMem&) = delete;
    VemoMoveableMem& operator=(const VemoMoveableMem&) = delete;

    // getsize, setsize, lock and unlock are defined here so that a caller appending in small
    // steps pays no call for the common case (growing within the room, locking an unlocked block).
    virtual VemoLong getsize() const { return half()->size; }
    // Keeps the bytes up to the smaller size; new bytes are zero. While locked the block may
    // only change size within the room it already has. Failure: error 15, block unchanged.
    virtual void setsize(VemoLong size) {
        if (!half()->grow_in_place(size)) resize_slow(size);
    }
    virtual void* lock() {
        VemoLnxRtgMoveMem* const h = half();
        if (lock_count == 0) h->pin();
        ++lock_count;
        // An empty block still gives a usable address, so that copies of 0 bytes need no special case.
        return h->handle ? h->handle : empty_block;
    }
    // An unlock without a matching lock is ignored.
    virtual void unlock() {
        if (lock_count <= 0) return;
        if (--lock_count == 0) half()->unpin();
    }
    virtual void init_retarget();

    // Bytes the block can hold without moving.
    VemoLong getcapacity() const;

    // Tunes the C library's allocator for a program that makes, drops and makes again large
    // streams, containers and images: the heap keeps up to 64 MB of freed memory rather than
    // handing its top back to the system at every free past 128 KB, and serves blocks up to 32 MB
    // itself rather than mapping each afresh, so that they are not faulted in page by page each
    // time. It holds for every allocation of the whole process, so the engine never does it on
    // its own: a program calls it once, early in main. A threshold the user set through the C
    // library's environment (GLIBC_TUNABLES) stays as set.
    static void tune_heap_for_reuse();

    VemoLong lock_count;
    VemoRetarget* retarget;  // the platform half below

private:
    // The platform half lives inside the block's object: reaching its size and address is one
    // step from this, not a second pointer to follow on every append.
    VemoLnxRtgMoveMem* half() { return &platform_; }
    const VemoLnxRtgMoveMem* half() const { return &platform_; }
    void resize_slow(VemoLong size);

    static uint8_t empty_block[1];
    VemoLnxRtgMoveMem platform_;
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
