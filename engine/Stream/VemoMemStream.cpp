/*
 * A stream over one growable memory block, with a position kept between 0 and the block's size.
 * Reads deliver only what lies before the end, and writes first grow the block to reach their end.
 * lock_bytes_in_place hands out the bytes from the position directly, but only while the stream
 * has no buffer, and it must be paired with unlock_bytes_in_place.
 */
#include "Stream/VemoMemStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Core/VemoError.h"

VemoMemStream::VemoMemStream() : memory(0), position(0) {}

VemoMemStream::~VemoMemStream() = default;

VemoULong VemoMemStream::do_getsize() { return VemoULong(memory.getsize()); }

VemoLong VemoMemStream::do_getposition() { return position; }

void VemoMemStream::do_setsize(VemoULong size) {
    // Sizes and positions are held as VemoLong, so larger sizes raise EFBIG.
    if (size > VemoULong(std::numeric_limits<VemoLong>::max())) VEMO_RAISE_CODE(vrx_Err_OSError, EFBIG);
    memory.setsize(VemoLong(size));
    // Shrinking below the position pulls the position back to the new end.
    if (position > VemoLong(size)) position = VemoLong(size);
}

void VemoMemStream::do_setposition(VemoLong offset, int16_t mode) {
    const int64_t size = memory.getsize();
    int64_t target;
    switch (mode) {
        case 0: target = offset; break;
        // Mode 1 counts back from the end: size 100 and offset 10 give 90. Targets outside the
        // block are clamped.
        case 1: target = size - offset; break;
        case 2: target = int64_t(position) + offset; break;
        default: return;
    }
    position = VemoLong(std::clamp<int64_t>(target, 0, size));
}

const uint8_t* VemoMemStream::lock_bytes_in_place(VemoULong& count) {
    count = 0;
    // A window may hold bytes newer than the block's.
    if (buffer_size != 0) return nullptr;
    const uint8_t* data = static_cast<const uint8_t*>(memory.lock());
    count = VemoULong(std::max<int64_t>(0, memory.getsize() - int64_t(position)));
    return data + position;
}

void VemoMemStream::unlock_bytes_in_place() { memory.unlock(); }

void VemoMemStream::do_read(void* buffer, VemoULong count) {
    const int64_t size = memory.getsize();
    // Reads short without error: size 10, position 8 and count 5 copy 2 bytes.
    const int64_t n = std::min<int64_t>(count, std::max<int64_t>(0, size - position));
    if (n <= 0) return;
    VemoMoveableMemLock locked(memory);
    std::memcpy(buffer, locked.data() + position, size_t(n));
    position += VemoLong(n);
}

void VemoMemStream::do_write(const void* buffer, VemoULong count) {
    if (count == 0) return;
    // The end is summed in 64 bits so the limit check sees overflow before the block grows.
    const int64_t end = int64_t(position) + count;
    if (end > std::numeric_limits<VemoLong>::max()) VEMO_RAISE_CODE(vrx_Err_OSError, EFBIG);
    // The block keeps spare room of its own, so growing by exact sizes stays linear.
    if (end > memory.getsize()) do_setsize(VemoULong(end));
    const int64_t n = std::min<int64_t>(count, memory.getsize() - position);
    if (n <= 0) return;
    VemoMoveableMemLock locked(memory);
    std::memmove(locked.data() + position, buffer, size_t(n));
    position += VemoLong(n);
}
