// Vemo3DRecordReader: reads the 3D records (materials, polygons, shapes) from a stream through a
// window of bytes, so that a mesh of many small values costs a few stream reads. A stream that
// keeps its bytes in memory lends them in place and the window is all of them, without a copy.
// Every value that is not all there raises 4, counts are checked against what remains before
// anything is allocated, and object links of one record are resolved once each.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "Core/VemoTypes.h"

class VemoDBObject;
class VemoStreamOperators;

class Vemo3DRecordReader {
public:
    explicit Vemo3DRecordReader(VemoStreamOperators& s);
    // Releases the locks the resolved links held and the stream's bytes. The stream may stand
    // elsewhere than where reading stopped: finish() puts it there.
    ~Vemo3DRecordReader();
    Vemo3DRecordReader(const Vemo3DRecordReader&) = delete;
    Vemo3DRecordReader& operator=(const Vemo3DRecordReader&) = delete;

    // The next n bytes; 4 when the stream holds fewer.
    const uint8_t* take(VemoULong n) {
        if (size_ - used_ < n) refill(n);
        const uint8_t* p = bytes_ + used_;
        used_ += n;
        return p;
    }
    // The unused bytes of the window, count set to how many, for a caller that reads a run of
    // values at once and checks their size itself; skip(n) then takes n of them (n <= count).
    const uint8_t* peek(size_t& count) const {
        count = size_ - used_;
        return bytes_ + used_;
    }
    void skip(size_t n) { used_ += n; }
    uint16_t u16() { return load16(take(2)); }
    int16_t i16() { return int16_t(u16()); }
    uint32_t u32() { return load32(take(4)); }
    int32_t i32() { return int32_t(u32()); }
    float f32() { return vrf_bits_float(u32()); }
    bool flag() { return u16() != 0; }

    // Whether values are stored little-endian; the loads below follow it.
    bool reversed() const { return reverse_; }
    uint16_t load16(const uint8_t* p) const { return reverse_ ? vrf_load_le16(p) : vrf_load_be16(p); }
    uint32_t load32(const uint8_t* p) const { return reverse_ ? vrf_load_le32(p) : vrf_load_be32(p); }
    float loadf(const uint8_t* p) const { return vrf_bits_float(load32(p)); }

    // Bytes left to read: what the window still holds and what the stream holds beyond it.
    int64_t remaining();
    // 4 unless 0 <= count and count elements of at least element_size bytes each can still be
    // there. Every count is checked so before the loop or allocation it drives.
    void check_count(int64_t count, int64_t element_size) {
        // Most counts are covered by what the window already holds. Both factors below 2^31, so
        // the product cannot overflow, and no division is paid per polygon.
        if (uint64_t(count) <= INT32_MAX && element_size > 0 && element_size <= INT32_MAX &&
            uint64_t(count) * uint64_t(element_size) <= size_ - used_)
            return;
        check_count_in_stream(count, element_size);
    }

    // Reads an object link (a bool, then the chunk type and id when it is true) and returns the
    // linked object if it is of the given chunk type, else none. The object stays locked by this
    // reader until it goes; the caller takes its own lock.
    VemoDBObject* link(VemoULong type) {
        // Most links of a mesh are empty: one flag, no call.
        if (!flag()) return nullptr;
        return linked_object(type);
    }

    // Puts the stream at the first byte not yet used.
    void finish();

private:
    // Makes the window hold at least n unused bytes, reading ahead when the stream has more.
    void refill(VemoULong n);
    // Borrows the stream's bytes from its position on, when it lends them.
    void lend_in_place();
    void give_back_in_place();
    void check_count_in_stream(int64_t count, int64_t element_size);
    // The rest of link() once its flag said true.
    VemoDBObject* linked_object(VemoULong type);

    VemoStreamOperators& s_;
    const bool reverse_;
    // Bytes read ahead from the stream; never cleared, since every byte used was read first.
    std::unique_ptr<uint8_t[]> window_;
    size_t capacity_ = 0;
    // The window's first byte: in window_, or the stream's own while they are lent in place.
    const uint8_t* bytes_ = nullptr;
    size_t size_ = 0;  // bytes of the window read from the stream
    size_t used_ = 0;  // bytes of the window already taken
    int64_t stream_left_ = -1;  // bytes of the stream behind the window; -1 not yet asked
    // While the stream lends its bytes, the window runs to its end, its position stays, and
    // in_place_start_ is the stream position of the window's first byte.
    bool in_place_ = false;
    VemoLong in_place_start_ = 0;
    // Chunk type and id of each link read so far, with its object (locked by the reader) or none.
    std::unordered_map<uint64_t, VemoDBObject*> links_;
};
