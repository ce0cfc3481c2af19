// VemoCompression: whole-buffer zlib compression (zlib stream format) for PNG image data and
// compressed container chunks. Every failure raises error 51 "Compression Error".
#pragma once

#include "Core/VemoTypes.h"

struct libdeflate_compressor;

class VemoCompression {
public:
    // Compresses src_len bytes into dst. dst_len is in: the room at dst, out: the bytes produced.
    // Levels above 9 are used as 9. Returns 0; a room too small for the whole stream raises 51.
    static VemoLong compress(const void* src, VemoLong src_len, void* dst, VemoLong& dst_len, uint16_t level);

    // Inflates one complete zlib stream into dst. dst_len is in: the exact size expected, out: the
    // bytes produced. Returns 0; a damaged, truncated or wrongly sized stream raises 51.
    static VemoLong uncompress(const void* src, VemoLong src_len, void* dst, VemoLong& dst_len);

    // The room compress() may need for src_len bytes at any level.
    static VemoLong compress_bound(VemoLong src_len);

    // Adler-32 of the buffer continued from a running value (1 starts a new checksum).
    static VemoULong adler32(VemoULong adler, const unsigned char* buf, VemoULong len);

    // The calling thread's deflate compressor for a level (0 to 9), made at its first use and kept
    // for the thread's life. No memory for it raises 51.
    static libdeflate_compressor* thread_compressor(int level);
};
