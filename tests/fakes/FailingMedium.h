// A stream medium in a byte vector that fails like a disk filling up or a write cut short: it
// refuses every write after a chosen number of writes, or stops at a chosen byte of all the bytes
// written (writing the part before it). Whatever was written before the failure stays, as on a
// disk after a crash; a test then opens those bytes as a file of its own.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/VemoError.h"
#include "Stream/VemoStream.h"

class FailingMedium : public VemoStream {
public:
    void do_read(void* dest, VemoULong count) override {
        const size_t avail = size_t(pos) < data.size() ? data.size() - size_t(pos) : 0;
        const size_t n = std::min<size_t>(count, avail);
        if (n) std::memcpy(dest, data.data() + pos, n);
        pos += VemoLong(n);
    }
    void do_write(const void* source, VemoULong count) override {
        if (writes_left == 0) VEMO_RAISE_CODE(vrx_Err_OSError, ENOSPC);
        VemoULong n = count;
        if (bytes_left >= 0 && int64_t(count) > bytes_left) n = VemoULong(bytes_left);
        if (size_t(pos) + n > data.size()) data.resize(size_t(pos) + n);
        if (n) std::memcpy(data.data() + pos, source, n);
        pos += VemoLong(n);
        if (writes_left > 0) --writes_left;
        if (bytes_left >= 0) bytes_left -= int64_t(n);
        ++writes;
        if (n != count) VEMO_RAISE_CODE(vrx_Err_OSError, ENOSPC);
    }
    void do_setposition(VemoLong offset, int16_t mode) override {
        const int64_t size = int64_t(data.size());
        const int64_t t = mode == 0 ? offset : mode == 1 ? size - offset : int64_t(pos) + offset;
        pos = VemoLong(std::clamp<int64_t>(t, 0, size));
    }
    VemoLong do_getposition() override { return pos; }
    VemoULong do_getsize() override { return VemoULong(data.size()); }
    void do_setsize(VemoULong size) override {
        data.resize(size);
        pos = std::min(pos, VemoLong(size));
    }
    void sync() override {
        VemoStream::sync();
        ++syncs;
    }

    // Fails from now on after that many more writes, or at that many more bytes; -1: never.
    void fail_after_writes(int64_t n) { writes_left = n; }
    void fail_after_bytes(int64_t n) { bytes_left = n; }
    void heal() { writes_left = bytes_left = -1; }

    std::vector<uint8_t> data;
    VemoLong pos = 0;
    int64_t writes_left = -1;
    int64_t bytes_left = -1;
    int writes = 0;
    int syncs = 0;
};
