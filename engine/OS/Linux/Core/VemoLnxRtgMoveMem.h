// VemoLnxRtgMoveMem: the platform half of a moveable block, a malloc'd area whose capacity is
// kept apart from its size so that growing by small steps costs amortised constant time.
#pragma once

#include "Core/VemoRetarget.h"
#include "Core/VemoTypes.h"

class VemoLnxRtgMoveMem : public VemoRetarget {
public:
    VemoLnxRtgMoveMem();
    ~VemoLnxRtgMoveMem() override;

    // Each returns 0 on success or an errno value; on failure nothing changes.
    int allocate(VemoLong size);
    int resize(VemoLong size);
    void release();

    void pin() { pinned = true; }
    void unpin() { pinned = false; }

    uint8_t* handle;  // null until the block is allocated
    VemoLong size;
    VemoLong capacity;
    bool allocated;
    bool pinned;
};
