// VemoRLEPacker: PackBits-style run-length packing of 8-, 16- or 32-bit units, used by the legacy
// image file. Lengths are in bytes; VemoRLEPackTemplate does the work on unit counts.
#pragma once

#include "Core/VemoTypes.h"

enum vrx_RLEPackMode : int32_t {
    vrx_RLEPack_8Bit = 0,
    vrx_RLEPack_16Bit = 1,
    vrx_RLEPack_32Bit = 2,
};

class VemoRLEPacker {
public:
    // The largest packed size of len bytes; 0 for a negative length or an unknown mode.
    static VemoLong rle_max_pack_size(int16_t len, vrx_RLEPackMode mode);

    // Packs the whole units of len bytes, advances both pointers and returns the bytes written.
    // The destination needs rle_max_pack_size(len) bytes. A length of 0 or less packs nothing.
    static VemoLong rle_pack(const char*& src, char*& dst, int16_t len, vrx_RLEPackMode mode);

    // Unpacks until dst_len bytes are produced, never reading beyond src_len bytes nor writing
    // beyond dst_len. False when the source runs short, a packet does not fit, a length is
    // negative or the mode is unknown; the pointers then stand after the last whole packet.
    static bool rle_unpack(const char*& src, char*& dst, int16_t src_len, int16_t dst_len, vrx_RLEPackMode mode);
};
