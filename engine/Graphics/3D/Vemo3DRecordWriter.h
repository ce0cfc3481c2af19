// Vemo3DRecordWriter: gathers the values of a 3D record in the engine's encoding (big-endian,
// little-endian while the stream's reverse_bytes is set) and hands them to the stream in large
// writes, or stores them straight into a memory stream's block (see write_in_place). flush() must
// end the writing; bytes still gathered when it goes are dropped.
#pragma once

#include <cstdint>
#include <memory>

#include "Core/VemoTypes.h"

class VemoDBObject;
class VemoDataBase;
class VemoMemStream;
class VemoStreamOperators;

class Vemo3DRecordWriter {
public:
    explicit Vemo3DRecordWriter(VemoStreamOperators& s);
    Vemo3DRecordWriter(const Vemo3DRecordWriter&) = delete;
    Vemo3DRecordWriter& operator=(const Vemo3DRecordWriter&) = delete;
    ~Vemo3DRecordWriter();

    // Stores the values straight into the block of the writer's stream m (one without a window
    // of its own) from its position on, for as long as the stream's present size holds them, and
    // then through the writer's buffer as ever; flush() moves the stream's position behind them.
    // Saves copying a record that the stream was sized for. Nothing may be gathered yet.
    void write_in_place(VemoMemStream& m);

    void u16(uint16_t v) {
        uint8_t* p = grow(2);
        if (reverse_)
            vrf_store_le16(p, v);
        else
            vrf_store_be16(p, v);
    }
    void i16(int16_t v) { u16(uint16_t(v)); }
    void u32(uint32_t v) {
        uint8_t* p = grow(4);
        if (reverse_)
            vrf_store_le32(p, v);
        else
            vrf_store_be32(p, v);
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void f32(float v) { u32(vrf_float_bits(v)); }
    void flag(bool v) { u16(v ? 1 : 0); }
    // An object link as the database's links store it: true with the chunk type and id when the
    // object belongs to the database of the stream's current object (as it was when the writer
    // was made), else a lone false.
    void link(const VemoDBObject* object) {
        if (object == nullptr || database_ == nullptr)
            flag(false);
        else
            link_in_database(object);
    }

    void flush();

    // Room for n bytes (a few values, far below the buffer's size) for the hot loops, which
    // store into it with the helpers below and the byte order of reversed().
    uint8_t* place(size_t n) { return grow(n); }
    bool reversed() const { return reverse_; }
    // Room for at most n bytes behind what is gathered (n far below the buffer's size), of which
    // commit(k) then keeps the first k: for values whose length is known only once stored.
    uint8_t* room(size_t n) {
        if (used_ + n > room_) flush();
        return out_ + used_;
    }
    void commit(size_t n) { used_ += n; }
    // The database whose objects a link names (see link), or none.
    const VemoDataBase* database() const { return database_; }
    static void put16(uint8_t* p, uint16_t v, bool reverse) {
        if (reverse)
            vrf_store_le16(p, v);
        else
            vrf_store_be16(p, v);
    }
    static void put32(uint8_t* p, uint32_t v, bool reverse) {
        if (reverse)
            vrf_store_le32(p, v);
        else
            vrf_store_be32(p, v);
    }
    static void putf(uint8_t* p, float v, bool reverse) { put32(p, vrf_float_bits(v), reverse); }

private:
    static constexpr size_t capacity = 65536;

    void link_in_database(const VemoDBObject* object);

    uint8_t* grow(size_t n) {
        if (used_ + n > room_) flush();
        uint8_t* p = out_ + used_;
        used_ += n;
        return p;
    }
    // Moves the stream's position behind the values stored in its block, and gathers the next
    // ones in the buffer.
    void leave_block();

    VemoStreamOperators& s_;
    const bool reverse_;
    const VemoDataBase* const database_;  // of the stream's current object, or none
    std::unique_ptr<uint8_t[]> bytes_;
    uint8_t* out_;          // where values are gathered: the buffer, or the memory stream's block
    size_t room_ = capacity;
    size_t used_ = 0;
    VemoMemStream* in_place_ = nullptr;  // the stream whose block (locked) out_ points into
    VemoLong in_place_start_ = 0;
};
