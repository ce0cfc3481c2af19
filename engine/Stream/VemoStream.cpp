#include "Stream/VemoStream.h"

#include <algorithm>
#include <cstring>

#include "Core/VemoError.h"
#include "Core/VemoMemTools.h"

namespace {
constexpr int64_t max_position = std::numeric_limits<VemoLong>::max();
}  // namespace

VemoStream::VemoStream() = default;

VemoStream::~VemoStream() = default;

void VemoStream::do_read(void*, VemoULong) {}
void VemoStream::do_write(const void*, VemoULong) {}
void VemoStream::do_setposition(VemoLong, int16_t) {}
VemoLong VemoStream::do_getposition() { return 0; }
VemoULong VemoStream::do_getsize() { return 0; }
void VemoStream::do_setsize(VemoULong) {}

void VemoStream::stream2buffer(VemoLong position, bool no_read) {
    if (buffer_size == 0) return;
    flush_buffer();
    const int64_t medium_size = do_getsize();
    // A window can never end before it starts, even at a position beyond the medium's end.
    const int64_t end = std::max<int64_t>(position, std::min<int64_t>(int64_t(position) + buffer_size, medium_size));
    const VemoLong old_position = VemoLong(buffer_start + buffer_offset);
    if (end > position && !no_read) {
        try {
            do_setposition(position, 0);
            do_read(buffer.get(), VemoULong(end - position));
        } catch (...) {
            // The old window is already on the medium; what was read in part must not show.
            buffer_start = buffer_end = old_position;
            buffer_offset = 0;
            throw;
        }
    }
    buffer_start = position;
    buffer_end = VemoLong(end);
    buffer_offset = 0;
}

void VemoStream::flush_buffer() {
    if (buffer_size == 0 || !buffer_dirty) return;
    do_setposition(buffer_start, 0);
    do_write(buffer.get(), VemoULong(buffer_end - buffer_start));
    buffer_dirty = false;
}

void VemoStream::sync() { flush_buffer(); }

void VemoStream::set_buffer_size(VemoLong size) {
    flush_buffer();
    if (size < 0) size = 0;
    const VemoLong logical_position = getposition();
    std::unique_ptr<uint8_t[]> fresh;
    if (size > 0) fresh.reset(new uint8_t[size_t(size)]());
    const bool was_buffered = buffer_size != 0;
    buffer = std::move(fresh);
    buffer_size = size;
    buffer_start = buffer_end = buffer_offset = 0;
    buffer_dirty = false;
    // Dropping the buffer leaves the medium where the stream's reader was, not where the
    // window happened to be loaded from.
    if (was_buffered && size == 0) do_setposition(logical_position, 0);
}

VemoLong VemoStream::getposition() {
    if (buffer_size == 0) return do_getposition();
    return buffer_start + buffer_offset;
}

VemoULong VemoStream::getsize() {
    if (buffer_size == 0) return do_getsize();
    return std::max(do_getsize(), VemoULong(buffer_end));
}

void VemoStream::setposition(VemoLong offset, int16_t mode) {
    if (buffer_size == 0) {
        do_setposition(offset, mode);
        return;
    }
    int64_t target;
    switch (mode) {
        case 0: target = offset; break;
        case 1: target = int64_t(getsize()) - offset; break;
        case 2: target = int64_t(getposition()) + offset; break;
        default: return;
    }
    // The window lies within the data: a position inside it needs no clamping, and asking the
    // medium for its size (a system call for a file) can be left out.
    if (buffer_start != buffer_end && buffer_start <= target && target <= buffer_end) {
        buffer_offset = VemoLong(target - buffer_start);
        return;
    }
    // The position never passes the end of the data.
    target = std::clamp<int64_t>(target, 0, std::min<int64_t>(getsize(), max_position));
    if (buffer_start != buffer_end && buffer_start <= target && target <= buffer_end) {
        buffer_offset = VemoLong(target - buffer_start);
        return;
    }
    stream2buffer(VemoLong(target), false);
}

void VemoStream::read_through_medium(uint8_t* dest, VemoLong position, VemoULong count) {
    do_setposition(position, 0);
    do_read(dest, count);
    // The medium's own end-of-data rule decides how far it got.
    const int64_t after = std::clamp<int64_t>(do_getposition(), position, int64_t(position) + count);
    stream2buffer(VemoLong(std::min(after, max_position)), false);
}

void VemoStream::read(void* dest, VemoULong count) {
    if (buffer_size == 0) {
        do_read(dest, count);
        return;
    }
    if (count == 0) return;
    if (buffer_start == buffer_end) stream2buffer(buffer_start, false);
    int64_t p = int64_t(buffer_start) + buffer_offset;
    if (p + count <= buffer_end) {
        VemoMemTools::copy_short(buffer.get() + buffer_offset, dest, count);
        buffer_offset += VemoLong(count);
        return;
    }
    auto* d = static_cast<uint8_t*>(dest);
    if (int64_t(count) > 2 * int64_t(buffer_size)) {
        flush_buffer();
        read_through_medium(d, VemoLong(p), count);
        return;
    }
    VemoULong left = count;
    while (left > 0) {
        const VemoULong piece = std::min<VemoULong>(left, VemoULong(buffer_size));
        stream2buffer(VemoLong(p), false);
        const VemoULong window = VemoULong(buffer_end - buffer_start);
        if (window < piece) {
            // The data ends inside this piece: take what the window has and let the medium
            // deal with the rest under its own rule (short read, error, ...).
            std::memcpy(d, buffer.get(), window);
            read_through_medium(d + window, VemoLong(p + window), left - window);
            return;
        }
        std::memcpy(d, buffer.get(), piece);
        d += piece;
        p += piece;
        left -= piece;
    }
    buffer_offset = VemoLong(p - buffer_start);
}

bool VemoStream::read_exact(void* dest, VemoULong count) {
    if (buffer_size != 0 && count > 0) {
        // Inside the window the answer is known without asking the medium.
        const int64_t p = int64_t(buffer_start) + buffer_offset;
        if (buffer_start != buffer_end && p + count <= buffer_end) {
            read(dest, count);
            return true;
        }
    }
    const int64_t before = getposition();
    read(dest, count);
    return int64_t(getposition()) - before == int64_t(count);
}

void VemoStream::write(const void* source, VemoULong count) {
    if (buffer_size == 0) {
        do_write(source, count);
        return;
    }
    if (count == 0) return;
    if (buffer_start == buffer_end) stream2buffer(buffer_start, false);
    int64_t p = int64_t(buffer_start) + buffer_offset;
    if (p + count > max_position) VEMO_RAISE(vrx_Err_OutOfRange);
    if (int64_t(buffer_offset) + count <= buffer_size) {
        VemoMemTools::copy_short(source, buffer.get() + buffer_offset, count);
        buffer_offset += VemoLong(count);
        buffer_dirty = true;
        if (buffer_start + buffer_offset > buffer_end) buffer_end = buffer_start + buffer_offset;
        return;
    }
    const auto* s = static_cast<const uint8_t*>(source);
    VemoULong left = count;
    while (left > 0) {
        const VemoULong piece = std::min<VemoULong>(left, VemoULong(buffer_size));
        // A piece that fills the whole buffer need not read the bytes it replaces.
        stream2buffer(VemoLong(p), piece == VemoULong(buffer_size));
        std::memcpy(buffer.get(), s, piece);
        buffer_dirty = true;
        if (p + piece > buffer_end) buffer_end = VemoLong(p + piece);
        p += piece;
        s += piece;
        left -= piece;
    }
    buffer_offset = VemoLong(p - buffer_start);
}

void VemoStream::setsize(VemoULong size) {
    if (buffer_size == 0) {
        do_setsize(size);
        return;
    }
    if (size < getsize()) {
        const VemoLong p = buffer_start + buffer_offset;
        flush_buffer();
        do_setsize(size);
        stream2buffer(VemoLong(std::min<int64_t>(p, size)), false);
        return;
    }
    if (buffer_start == buffer_end) stream2buffer(buffer_start, false);
    if (int64_t(size) <= int64_t(buffer_start) + buffer_size) {
        // Only the window grows; the new bytes are zero, and the medium grows at the next flush.
        std::memset(buffer.get() + (buffer_end - buffer_start), 0, size_t(int64_t(size) - buffer_end));
        buffer_end = VemoLong(size);
        buffer_dirty = true;
    } else {
        do_setsize(size);
    }
}
