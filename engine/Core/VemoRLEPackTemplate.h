// VemoRLEPackTemplate: the run-length packer on one unit width (uint8_t, uint16_t or uint32_t).
// Header units are stored little-endian; data units are copied byte for byte.
#pragma once

#include "Core/VemoTypes.h"

#include <cstring>

template <class Unit>
class VemoRLEPackTemplate {
public:
    static constexpr int32_t unit_size = int32_t(sizeof(Unit));
    static constexpr int32_t max_packet = 128;

    // Packs units whole units from src; returns the bytes written. Both pointers advance.
    static VemoLong rle_pack(const char*& src, char*& dst, int32_t units);
    // Unpacks exactly dst_units units, reading at most src_units units.
    static bool rle_unpack(const char*& src, char*& dst, int32_t src_units, int32_t dst_units);

private:
    explicit VemoRLEPackTemplate(char* out) : dst(out) {}
    void PutUnit(const char* unit);
    void put_header(int32_t h);
    void put_literal(int32_t count);
    void put_run(const char* unit, int32_t count);

    char pending[max_packet * sizeof(Unit)] = {};
    char* dst;
    VemoLong written = 0;
};
