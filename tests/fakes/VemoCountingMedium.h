// A stream medium in a byte vector that counts and logs every call of the primitives, so tests
// can see exactly which buffered operations reach the medium.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "Core/VemoError.h"
#include "Stream/VemoStream.h"

class VemoCountingMedium : public VemoStream {
public:
    struct Access {
        char kind;  // 'r' read, 'w' write
        VemoLong position;
        VemoULong count;
        bool operator==(const Access&) const = default;
    };

    // raise_at_end: a read past the end raises 15 like a file; otherwise it is short like memory.
    explicit VemoCountingMedium(bool raise_at_end = false) : raise_at_end(raise_at_end) {}

    void do_read(void* dest, VemoULong count) override {
        ++reads;
        log.push_back({'r', pos, count});
        const size_t avail = pos < VemoLong(data.size()) ? data.size() - size_t(pos) : 0;
        if (count > avail && raise_at_end) VEMO_RAISE_CODE(vrx_Err_OSError, EIO);
        const size_t n = std::min<size_t>(count, avail);
        if (n) std::memcpy(dest, data.data() + pos, n);
        pos += VemoLong(n);
    }
    void do_write(const void* source, VemoULong count) override {
        ++writes;
        log.push_back({'w', pos, count});
        if (size_t(pos) + count > data.size()) data.resize(size_t(pos) + count);
        if (count) std::memcpy(data.data() + pos, source, count);
        pos += VemoLong(count);
    }
    void do_setposition(VemoLong offset, int16_t mode) override {
        ++seeks;
        const int64_t size = int64_t(data.size());
        int64_t t = mode == 0 ? offset : mode == 1 ? size - offset : int64_t(pos) + offset;
        pos = VemoLong(std::clamp<int64_t>(t, 0, size));
    }
    VemoLong do_getposition() override {
        ++position_queries;
        return pos;
    }
    VemoULong do_getsize() override {
        ++size_queries;
        return VemoULong(data.size());
    }
    void do_setsize(VemoULong size) override {
        ++resizes;
        data.resize(size);
        pos = std::min(pos, VemoLong(size));
    }

    // Calls that move bytes or change the medium (size and position queries are free).
    int medium_calls() const { return reads + writes + seeks + resizes; }
    void reset_counts() {
        reads = writes = seeks = resizes = position_queries = size_queries = 0;
        log.clear();
    }

    // The window's state, for tests of the buffer rules.
    VemoLong window_start() const { return buffer_start; }
    VemoLong window_end() const { return buffer_end; }
    bool window_dirty() const { return buffer_dirty; }

    std::vector<uint8_t> data;
    VemoLong pos = 0;
    bool raise_at_end;
    int reads = 0, writes = 0, seeks = 0, resizes = 0, position_queries = 0, size_queries = 0;
    std::vector<Access> log;
};
