#include "Core/VemoCompression.h"

#include "Core/VemoError.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

// libdeflate compresses and inflates whole buffers two to three times faster than zlib with
// output as small or smaller, and what it writes is an ordinary zlib stream.

namespace {

bool valid_lengths(const void* src, VemoLong src_len, const void* dst, VemoLong dst_len) {
    if (src_len < 0 || dst_len < 0) return false;
    if (src_len > 0 && !src) return false;
    if (dst_len > 0 && !dst) return false;
    return true;
}

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* decompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> cache;
    if (!cache) cache.reset(libdeflate_alloc_decompressor());
    return cache.get();
}

}  // namespace

// A compressor holds a few hundred kilobytes of tables that take longer to allocate and touch
// than a small buffer takes to compress, so each thread keeps one per level it has used.
//
// Levels: libdeflate's 1 to 9 are ordered by effort like zlib's and land on about the same
// sizes, so level n is libdeflate's level n (its 10 to 12 are far slower and are never used).
libdeflate_compressor* VemoCompression::thread_compressor(int level) {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> cache[10];
    auto& slot = cache[level];
    if (!slot) slot.reset(libdeflate_alloc_compressor(level));
    if (!slot) VEMO_RAISE_MSG(vrx_Err_Compression, "no memory for the compressor");
    return slot.get();
}

VemoLong VemoCompression::compress(const void* src, VemoLong src_len, void* dst, VemoLong& dst_len, uint16_t level) {
    if (!valid_lengths(src, src_len, dst, dst_len)) VEMO_RAISE_MSG(vrx_Err_Compression, "bad buffer length");
    // Level 0 stores the data in stored blocks, as zlib's does.
    const int clamped = level > 9 ? 9 : int(level);
    // libdeflate answers 0 when the whole stream does not fit; it never writes past the room.
    static const unsigned char no_input = 0;
    const size_t produced = libdeflate_zlib_compress(thread_compressor(clamped), src_len ? src : &no_input,
                                                     size_t(src_len), dst, size_t(dst_len));
    if (produced == 0) VEMO_RAISE_MSG(vrx_Err_Compression, "output room too small");
    dst_len = VemoLong(produced);
    return 0;
}

VemoLong VemoCompression::uncompress(const void* src, VemoLong src_len, void* dst, VemoLong& dst_len) {
    if (!valid_lengths(src, src_len, dst, dst_len)) VEMO_RAISE_MSG(vrx_Err_Compression, "bad buffer length");
    libdeflate_decompressor* d = decompressor();
    if (!d) VEMO_RAISE_MSG(vrx_Err_Compression, "no memory for the decompressor");
    const VemoLong expected = dst_len;
    // An empty buffer's data() may be null; a valid stream of no bytes must still decode.
    unsigned char no_room = 0;
    static const unsigned char no_input = 0;
    size_t used = 0, produced = 0;
    // Asking for the bytes used lets the stream end before the input does, as zlib allows; asking
    // for the bytes produced lets a short stream be told apart from a damaged one.
    const libdeflate_result rc = libdeflate_zlib_decompress_ex(
        d, src_len ? src : &no_input, size_t(src_len), expected ? dst : &no_room, size_t(expected), &used, &produced);
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) {
        dst_len = expected;
        VEMO_RAISE_MSG(vrx_Err_Compression, "stream longer than the expected size");
    }
    if (rc != LIBDEFLATE_SUCCESS) {
        dst_len = 0;
        VEMO_RAISE_CODE(vrx_Err_Compression, int(rc));
    }
    dst_len = VemoLong(produced);
    if (produced != size_t(expected)) VEMO_RAISE_MSG(vrx_Err_Compression, "stream size differs from the expected size");
    return 0;
}

VemoLong VemoCompression::compress_bound(VemoLong src_len) {
    if (src_len < 0) return 0;
    // The larger of zlib's bound and libdeflate's over every level, so that callers who sized
    // their room with zlib's rule before keep enough.
    const size_t bound = std::max<size_t>(compressBound(uLong(src_len)),
                                          libdeflate_zlib_compress_bound(nullptr, size_t(src_len)));
    return bound > size_t(INT32_MAX) ? INT32_MAX : VemoLong(bound);
}

VemoULong VemoCompression::adler32(VemoULong adler, const unsigned char* buf, VemoULong len) {
    // A null buffer asks for the starting value 1, as with zlib.
    if (!buf) return 1;
    return VemoULong(libdeflate_adler32(uint32_t(adler), buf, size_t(len)));
}
