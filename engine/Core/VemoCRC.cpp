#include "Core/VemoCRC.h"

#include <zlib.h>

// zlib's crc32 is this same CRC with the register complemented on entry and exit; using it
// avoids a lazily built table that two threads could race to fill.
VemoULong VemoCRC::update_crc(VemoULong crc, const unsigned char* buf, int len) {
    if (len <= 0 || !buf) return crc;
    return ~VemoULong(::crc32(uLong(~crc), buf, uInt(len)));
}

VemoULong VemoCRC::crc(const unsigned char* buf, int len) {
    return ~update_crc(0xFFFFFFFFu, buf, len);
}
