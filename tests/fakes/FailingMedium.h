// A stream medium in a byte vector that fails like a full or failing disk: it refuses every write
// after a chosen number of writes, or it cannot hold a byte at or beyond a chosen position (a
// write reaching it writes the part before it, then fails). Whatever was written before the
// failure stays, as on a disk after a crash; a test then opens those bytes as a file of its own.
// It can also refuse one chosen write alone, like a passing fault.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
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
        if (fail_nth > 0 && --fail_nth == 0) VEMO_RAISE_CODE(vrx_Err_OSError, EIO);
        VemoULong n = count;
        if (full_at >= 0 && int64_t(pos) + count > full_at) n = VemoULong(std::max<int64_t>(full_at - pos, 0));
        if (size_t(pos) + n > data.size()) data.resize(size_t(pos) + n);
        if (n) std::memcpy(data.data() + pos, source, n);
        pos += VemoLong(n);
        if (writes_left > 0) --writes_left;
        ++writes;
        events.push_back({'w', VemoLong(pos) - VemoLong(n)});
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
        events.push_back({'s', pos});
    }

    // Refuses writes after that many more; -1: never.
    void fail_after_writes(int64_t n) { writes_left = n; }
    // Holds no byte at or beyond that position; -1: no limit.
    void fail_from_byte(int64_t position) { full_at = position; }
    // Refuses only the n-th write from now (1: the next one).
    void fail_nth_write(int64_t n) { fail_nth = n; }
    void heal() { writes_left = full_at = fail_nth = -1; }

    std::vector<uint8_t> data;
    VemoLong pos = 0;
    int64_t writes_left = -1;
    int64_t full_at = -1;
    int64_t fail_nth = -1;
    int writes = 0;
    std::vector<std::pair<char, VemoLong>> events;  // 'w' with the write's position, 's' a sync
    int syncs = 0;
};
