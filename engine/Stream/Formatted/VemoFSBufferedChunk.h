// VemoFSBufferedChunk: the memory copy of an open compressed chunk. The container reads and
// writes the copy and compresses it back into the chunk on closing, only when it was changed.
#pragma once

#include "Stream/VemoMemStream.h"

class VemoFSBufferedChunk : public VemoMemStream {
public:
    // Values go through write, which records the change, even when the copy is buffered.
    VemoFSBufferedChunk() { direct_values = false; }
    ~VemoFSBufferedChunk() override = default;

    // Any write, even of 0 bytes, and any size request, even to the present size, counts as a
    // change.
    void write(const void* buffer, VemoULong count) override;
    void setsize(VemoULong size) override;

    bool modified = false;
    // The level of the stored bytes the copy was loaded from. Until the copy is stored the chunk
    // still holds those bytes, so a copy dropped unstored gives its chunk this level back.
    uint16_t stored_level = 0;
};
