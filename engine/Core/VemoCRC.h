// VemoCRC: the CRC-32 that PNG chunks carry (reflected polynomial 0xEDB88320, register preset
// to all ones, result complemented).
#pragma once

#include "Core/VemoTypes.h"

class VemoCRC {
public:
    // The finished CRC of one buffer; 0 for an empty buffer.
    static VemoULong crc(const unsigned char* buf, int len);

    // Continues the raw register over more bytes without complementing it, so a CRC over several
    // pieces is update_crc chained from 0xFFFFFFFF and complemented once at the end. A length of
    // 0 or less leaves the register unchanged.
    static VemoULong update_crc(VemoULong crc, const unsigned char* buf, int len);
};
