#include "Core/VemoCompression.h"

#include "Core/VemoError.h"

#include <zlib.h>

namespace {

// zlib counts in uInt; the engine's lengths are 32-bit signed, so every valid length fits.
bool valid_lengths(const void* src, VemoLong src_len, const void* dst, VemoLong dst_len) {
    if (src_len < 0 || dst_len < 0) return false;
    if (src_len > 0 && !src) return false;
    if (dst_len > 0 && !dst) return false;
    return true;
}

}  // namespace

VemoLong VemoCompression::compress(const void* src, VemoLong src_len, void* dst, VemoLong& dst_len, uint16_t level) {
    if (!valid_lengths(src, src_len, dst, dst_len)) VEMO_RAISE_MSG(vrx_Err_Compression, "bad buffer length");
    const int zlevel = level > 9 ? 9 : int(level);
    z_stream zs{};
    zs.next_in = static_cast<Bytef*>(const_cast<void*>(src));  // zlib does not write its input
    zs.avail_in = uInt(src_len);
    zs.next_out = static_cast<Bytef*>(dst);
    zs.avail_out = uInt(dst_len);
    int rc = deflateInit(&zs, zlevel);
    if (rc != Z_OK) VEMO_RAISE_CODE(vrx_Err_Compression, rc);
    rc = deflate(&zs, Z_FINISH);
    const VemoLong produced = VemoLong(zs.total_out);
    const int end_rc = deflateEnd(&zs);
    // Z_OK or Z_BUF_ERROR from a finishing deflate both mean the room ran out before the end.
    if (rc != Z_STREAM_END) VEMO_RAISE_MSG(vrx_Err_Compression, "output room too small");
    if (end_rc != Z_OK) VEMO_RAISE_CODE(vrx_Err_Compression, end_rc);
    dst_len = produced;
    return Z_OK;
}

VemoLong VemoCompression::uncompress(const void* src, VemoLong src_len, void* dst, VemoLong& dst_len) {
    if (!valid_lengths(src, src_len, dst, dst_len)) VEMO_RAISE_MSG(vrx_Err_Compression, "bad buffer length");
    const VemoLong expected = dst_len;
    z_stream zs{};
    zs.next_in = static_cast<Bytef*>(const_cast<void*>(src));
    zs.avail_in = uInt(src_len);
    // zlib refuses a null output even with no room, and an empty buffer's data() may be null;
    // a valid stream of no bytes must still decode.
    Bytef no_room = 0;
    zs.next_out = expected == 0 ? &no_room : static_cast<Bytef*>(dst);
    zs.avail_out = uInt(expected);
    int rc = inflateInit(&zs);
    if (rc != Z_OK) VEMO_RAISE_CODE(vrx_Err_Compression, rc);
    rc = inflate(&zs, Z_FINISH);
    const VemoLong produced = VemoLong(zs.total_out);
    inflateEnd(&zs);
    dst_len = produced;
    if (rc != Z_STREAM_END) VEMO_RAISE_CODE(vrx_Err_Compression, rc);
    if (produced != expected) VEMO_RAISE_MSG(vrx_Err_Compression, "stream size differs from the expected size");
    return Z_OK;
}

VemoLong VemoCompression::compress_bound(VemoLong src_len) {
    if (src_len < 0) return 0;
    const uLong bound = compressBound(uLong(src_len));
    return bound > uLong(INT32_MAX) ? INT32_MAX : VemoLong(bound);
}

VemoULong VemoCompression::adler32(VemoULong adler, const unsigned char* buf, VemoULong len) {
    // zlib answers a null buffer with the starting value 1.
    return VemoULong(::adler32(uLong(adler), buf, uInt(len)));
}
