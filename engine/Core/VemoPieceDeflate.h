// VemoPieceDeflate: one zlib stream deflated in pieces on several threads at once. The input is
// cut into pieces of whole units (image rows, say); each piece is deflated on its own, every piece
// but the last closed with an empty stored block so that the next one starts on a byte, and the
// pieces are joined behind one zlib header and one Adler-32. Any inflater reads the result as one
// ordinary stream. The cut depends only on the sizes, never on the number of cores, so the same
// input always gives the same bytes. Every failure raises error 51 "Compression Error", but for
// errors a source raises, which pass through as they are.
#pragma once

#include "Core/VemoTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class VemoPieceDeflate {
public:
    // Pieces hold at least this many bytes (rounded up to whole units): large enough that
    // starting each with an empty history costs well under one percent of the size.
    static constexpr VemoLong default_piece_bytes = 128 * 1024;

    // The most helper threads that deflate pieces beside the calling thread: by default one per
    // further CPU the process may use (those it may run on, fewer where its control group's CPU
    // quota grants less; VemoLnxCpuLimit), as the first call finds them. Helpers start when a
    // compression first wants them and then stay, asleep between compressions, for the life of
    // the process or until the limit drops.
    static size_t helper_threads();
    // Sets that limit; 0 deflates every piece on the calling thread. Helpers beyond the new limit
    // have ended when it returns (after the piece each may be deflating). The bytes made never
    // depend on it. Not to be called from inside a compression's source.
    static void set_helper_threads(size_t n);

    // How many pieces compress() cuts src_len bytes into.
    static VemoLong piece_count(VemoLong src_len, VemoLong unit, VemoLong piece_bytes = default_piece_bytes);

    // The room compress() may need for src_len bytes at any level.
    static VemoLong compress_bound(VemoLong src_len, VemoLong unit, VemoLong piece_bytes = default_piece_bytes);

    // Compresses src_len bytes into one zlib stream at dst. dst_len is in: the room at dst, out:
    // the bytes produced. Pieces end on multiples of unit bytes (a unit below 1 counts as 1).
    // Input of one piece gives exactly what VemoCompression::compress gives. Levels above 9 are
    // used as 9. Returns 0; a room too small for the whole stream raises 51.
    static VemoLong compress(const void* src, VemoLong src_len, void* dst, VemoLong& dst_len, uint16_t level,
                             VemoLong unit, VemoLong piece_bytes = default_piece_bytes);

    // Makes the len bytes of the input that start at byte at, into out. compress_from calls it
    // for each piece (whole units) on the thread that deflates the piece, so calls for different
    // pieces run at the same time, and a piece is made twice when the caller deflates it again
    // beside a helper that fell behind. No call is made after compress_from returns.
    using Source = std::function<void(VemoLong at, VemoLong len, uint8_t* out)>;

    // As compress, for input that source makes a piece at a time where it is deflated instead of
    // in one buffer beforehand. When crc is given it is in: a CRC-32 (finished, as VemoCRC::crc
    // gives, 0 for no bytes) of bytes that come before, out: that CRC continued over the dst_len
    // bytes produced, found from the pieces as they are made.
    static VemoLong compress_from(const Source& source, VemoLong src_len, void* dst, VemoLong& dst_len, uint16_t level,
                                  VemoLong unit, VemoULong* crc = nullptr, VemoLong piece_bytes = default_piece_bytes);

    // Receive the stream of compress_to: begin once with its size in bytes, once every piece is
    // deflated, then write with its bytes in order, in several parts.
    using Begin = std::function<void(VemoLong size)>;
    using Write = std::function<void(const uint8_t* data, VemoLong len)>;

    // As compress_from, but the stream goes to begin and write, straight from the pieces, instead
    // of being joined in one buffer; nothing is handed on when the compression fails.
    static void compress_to(const Source& source, VemoLong src_len, uint16_t level, VemoLong unit, const Begin& begin,
                            const Write& write, VemoULong* crc = nullptr, VemoLong piece_bytes = default_piece_bytes);
};
