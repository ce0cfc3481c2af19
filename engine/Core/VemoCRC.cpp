#include "Core/VemoCRC.h"

#include <libdeflate.h>

// libdeflate's crc32 is this same CRC with the register complemented on entry and exit; it is
// table-free at run time (no lazily built table two threads could race to fill) and folds with
// carry-less multiplication where the processor has it.
VemoULong VemoCRC::update_crc(VemoULong crc, const unsigned char* buf, int len) {
    if (len <= 0 || !buf) return crc;
    return ~VemoULong(libdeflate_crc32(uint32_t(~crc), buf, size_t(len)));
}

VemoULong VemoCRC::crc(const unsigned char* buf, int len) {
    return ~update_crc(0xFFFFFFFFu, buf, len);
}
