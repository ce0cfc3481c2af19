// Vemo3DRecordReader: reads the 3D records (materials, polygons, shapes) from a stream through a
// window of bytes, so that a mesh of many small values costs a few stream reads. Every value
// that is not all there raises 4, counts are checked against what remains before anything is
// allocated, and object links of one record are resolved once each.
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
    // Releases the locks the resolved links held. The stream may stand ahead of what was used:
    // finish() puts it where the record's reading ended.
    ~Vemo3DRecordReader();
    Vemo3DRecordReader(const Vemo3DRecordReader&) = delete;
    Vemo3DRecordReader& operator=(const Vemo3DRecordReader&) = delete;

    // The next n bytes; 4 when the stream holds fewer.
    const uint8_t* take(VemoULong n) {
        if (size_ - used_ < n) refill(n);
        const uint8_t* p = window_.get() + used_;
        used_ += n;
        return p;
    }
    uint16_t u16() { return load16(take(2)); }
    int16_t i16() { return int16_t(u16()); }
    uint32_t u32() { return load32(take(4)); }
    int32_t i32() { return int32_t(u32()); }
    float f32() { return vrf_bits_float(u32()); }
    bool flag() { return u16() != 0; }

    uint16_t load16(const uint8_t* p) const { return reverse_ ? vrf_load_le16(p) : vrf_load_be16(p); }
    uint32_t load32(const uint8_t* p) const { return reverse_ ? vrf_load_le32(p) : vrf_load_be32(p); }
    float loadf(const uint8_t* p) const { return vrf_bits_float(load32(p)); }

    // Bytes left to read: what the window still holds and what the stream holds beyond it.
    int64_t remaining();
    // 4 unless 0 <= count and count elements of at least element_size bytes each can still be
    // there. Every count is checked so before the loop or allocation it drives.
    void check_count(int64_t count, int64_t element_size) {
        // Most counts are covered by what the window already holds.
        if (element_size > 0 && count >= 0 && count <= int64_t(size_ - used_) / element_size) return;
        check_count_in_stream(count, element_size);
    }

    // Reads an object link (a bool, then the chunk type and id when it is true) and returns the
    // linked object if it is of the given chunk type, else none. The object stays locked by this
    // reader until it goes; the caller takes its own lock.
    VemoDBObject* link(VemoULong type);

    // Puts the stream at the first byte not yet used.
    void finish();

private:
    // Makes the window hold at least n unused bytes, reading ahead when the stream has more.
    void refill(VemoULong n);
    void check_count_in_stream(int64_t count, int64_t element_size);

    VemoStreamOperators& s_;
    const bool reverse_;
    // Bytes read ahead from the stream; never cleared, since every byte used was read first.
    std::unique_ptr<uint8_t[]> window_;
    size_t capacity_ = 0;
    size_t size_ = 0;  // bytes of the window read from the stream
    size_t used_ = 0;  // bytes of the window already taken
    int64_t stream_left_ = -1;  // bytes of the stream behind the window; -1 not yet asked
    // Chunk type and id of each link read so far, with its object (locked by the reader) or none.
    std::unordered_map<uint64_t, VemoDBObject*> links_;
};
