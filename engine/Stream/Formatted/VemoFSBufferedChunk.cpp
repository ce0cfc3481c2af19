/*
 * Every write or resize marks the copy as changed, so closing compresses it back.
 */
#include "Stream/Formatted/VemoFSBufferedChunk.h"

void VemoFSBufferedChunk::write(const void* buffer, VemoULong count) {
    // Set before writing, so a write that raises still counts as a change.
    modified = true;
    VemoMemStream::write(buffer, count);
}

void VemoFSBufferedChunk::setsize(VemoULong size) {
    modified = true;
    VemoMemStream::setsize(size);
}
