// Vemo3DRecordWriter: gathers the values of a 3D record in the engine's encoding (big-endian,
// little-endian while the stream's reverse_bytes is set) and hands them to the stream in large
// writes. flush() must end the writing; bytes still gathered when it goes are dropped.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/VemoTypes.h"

class VemoDBObject;
class VemoStreamOperators;

class Vemo3DRecordWriter {
public:
    explicit Vemo3DRecordWriter(VemoStreamOperators& s);
    Vemo3DRecordWriter(const Vemo3DRecordWriter&) = delete;
    Vemo3DRecordWriter& operator=(const Vemo3DRecordWriter&) = delete;

    void u16(uint16_t v);
    void i16(int16_t v) { u16(uint16_t(v)); }
    void u32(uint32_t v);
    void i32(int32_t v) { u32(uint32_t(v)); }
    void f32(float v) { u32(vrf_float_bits(v)); }
    void flag(bool v) { u16(v ? 1 : 0); }
    // An object link as the database's links store it: true with the chunk type and id when the
    // object belongs to the database of the stream's current object, else a lone false.
    void link(const VemoDBObject* object);

    void flush();

private:
    uint8_t* grow(size_t n);

    VemoStreamOperators& s_;
    const bool reverse_;
    std::vector<uint8_t> bytes_;
};
