// VemoMemStream: a stream over a moveable memory block that grows as it is written. The owner
// may lock `memory` to reach the bytes directly.
#pragma once

#include "Core/VemoMoveableMem.h"
#include "Stream/VemoStream.h"

class VemoMemStream : public VemoStream {
public:
    VemoMemStream();
    ~VemoMemStream() override;

    void do_read(void* buffer, VemoULong count) override;
    void do_write(const void* buffer, VemoULong count) override;
    void do_setposition(VemoLong offset, int16_t mode) override;
    VemoLong do_getposition() override;
    VemoULong do_getsize() override;
    void do_setsize(VemoULong size) override;
    // The block's bytes from the position on, locked, unless a stream window stands in between.
    const uint8_t* lock_bytes_in_place(VemoULong& count) override;
    void unlock_bytes_in_place() override;

    VemoMoveableMem memory;

protected:
    VemoLong position;  // always within 0 and the block's size
};
