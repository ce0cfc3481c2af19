/*
 * Maps the packer's byte lengths and mode onto VemoRLEPackTemplate's unit counts for 1-, 2- or
 * 4-byte units; an unknown mode yields 0 or false.
 */
#include "Core/VemoRLEPacker.h"

#include "Core/VemoRLEPackTemplate.h"

namespace {

int32_t unit_width(vrx_RLEPackMode mode) {
    switch (mode) {
        case vrx_RLEPack_8Bit: return 1;
        case vrx_RLEPack_16Bit: return 2;
        case vrx_RLEPack_32Bit: return 4;
    }
    // An unknown mode value gives width 0, which rle_max_pack_size turns into a result of 0.
    return 0;
}

}  // namespace

VemoLong VemoRLEPacker::rle_max_pack_size(int16_t len, vrx_RLEPackMode mode) {
    const int32_t w = unit_width(mode);
    if (w == 0 || len < 0) return 0;
    // The byte length plus one header of w bytes per started 128 bytes: 300 bytes in 8-bit mode
    // give 300 + 3 × 1 = 303.
    return VemoLong(len) + ((VemoLong(len) + 127) >> 7) * w;
}

VemoLong VemoRLEPacker::rle_pack(const char*& src, char*& dst, int16_t len, vrx_RLEPackMode mode) {
    if (len <= 0) return 0;
    switch (mode) {
        case vrx_RLEPack_8Bit: return VemoRLEPackTemplate<uint8_t>::rle_pack(src, dst, len);
        // Bytes short of a whole unit are neither packed nor passed over; a 3-byte length in
        // 16-bit mode packs one unit.
        case vrx_RLEPack_16Bit: return VemoRLEPackTemplate<uint16_t>::rle_pack(src, dst, len / 2);
        case vrx_RLEPack_32Bit: return VemoRLEPackTemplate<uint32_t>::rle_pack(src, dst, len / 4);
    }
    return 0;
}

bool VemoRLEPacker::rle_unpack(const char*& src, char*& dst, int16_t src_len, int16_t dst_len, vrx_RLEPackMode mode) {
    if (src_len < 0 || dst_len < 0) return false;
    switch (mode) {
        case vrx_RLEPack_8Bit: return VemoRLEPackTemplate<uint8_t>::rle_unpack(src, dst, src_len, dst_len);
        case vrx_RLEPack_16Bit: return VemoRLEPackTemplate<uint16_t>::rle_unpack(src, dst, src_len / 2, dst_len / 2);
        case vrx_RLEPack_32Bit: return VemoRLEPackTemplate<uint32_t>::rle_unpack(src, dst, src_len / 4, dst_len / 4);
    }
    return false;
}
