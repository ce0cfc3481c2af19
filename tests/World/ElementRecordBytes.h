// Hand-written element records: big-endian fields appended one by one, so tests state the
// expected bytes field by field.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Core/VemoTypes.h"

struct RecordBytes {
    std::vector<uint8_t> bytes;

    RecordBytes& l(int32_t v) {
        uint8_t b[4];
        vrf_store_be32(b, uint32_t(v));
        bytes.insert(bytes.end(), b, b + 4);
        return *this;
    }
    RecordBytes& u(uint32_t v) { return l(int32_t(v)); }
    RecordBytes& f(float v) { return u(vrf_float_bits(v)); }
    RecordBytes& type(const char (&code)[5]) { return u(vrf_fourcc(code)); }
    // The 32-bit text form: FF FF, the length, the characters.
    RecordBytes& text(const std::string& s) {
        bytes.push_back(0xFF);
        bytes.push_back(0xFF);
        l(int32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // An "Econ" part header: reserved 0 and the count.
    RecordBytes& econ(int32_t count) { return l(0).l(count); }
    // The "Elem" fields after the container part.
    RecordBytes& elem_fields(float x, float y, float z, float ax, float ay, float az, int32_t hide,
                             int32_t id, uint32_t flags, const std::string& desc, int32_t layer) {
        f(x).f(y).f(z).f(ax).f(ay).f(az).l(hide).l(id).u(flags).text(desc).l(layer);
        return *this;
    }
    RecordBytes& raw(const std::vector<uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
};
