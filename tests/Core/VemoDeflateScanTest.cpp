#include "Core/VemoDeflateScan.h"

#include "Core/VemoError.h"
#include "ErrorIdOf.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Runs of repeats over gradients and noise: streams with matches of every length and distance,
// literals of every kind, and several blocks once they are long.
Bytes image_like(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i / 4 % 700) / 5 + rng() % 5);
    for (size_t i = 0; i + 600 < n; i += 1000 + rng() % 4000) {
        const size_t from = i - std::min<size_t>(i, 1 + rng() % 32000);
        for (size_t k = 0, len = 3 + rng() % 500; k < len; ++k) v[i + k] = v[from + k];
    }
    return v;
}

Bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

Bytes libdeflate_raw(const Bytes& src, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(c, src.size()));
    static const uint8_t none = 0;
    out.resize(libdeflate_deflate_compress(c, src.empty() ? &none : src.data(), src.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// zlib's raw deflate with a strategy, flushed to a new block every flush_every bytes (0: never).
Bytes zlib_raw(const Bytes& src, int level, int strategy, size_t flush_every) {
    z_stream zs{};
    deflateInit2(&zs, level, Z_DEFLATED, -15, 8, strategy);
    Bytes out(deflateBound(&zs, uLong(src.size())) + 64 * (src.size() / std::max<size_t>(flush_every, 1) + 1));
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    size_t at = 0;
    do {
        const size_t n = flush_every ? std::min(flush_every, src.size() - at) : src.size() - at;
        zs.next_in = const_cast<uint8_t*>(src.data() + at);
        zs.avail_in = uInt(n);
        at += n;
        deflate(&zs, at == src.size() ? Z_FINISH : Z_BLOCK);
    } while (at < src.size());
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// The same answers from zlib's inflater, stopped at every block boundary.
VemoDeflateScan::Ends zlib_ends(const Bytes& stream, size_t expected) {
    VemoDeflateScan::Ends ends;
    z_stream zs{};
    inflateInit2(&zs, -15);
    Bytes out(expected + 1);
    zs.next_in = const_cast<uint8_t*>(stream.data());
    zs.avail_in = uInt(stream.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    for (;;) {
        const int rc = inflate(&zs, Z_BLOCK);
        EXPECT_EQ(rc, Z_OK);
        if (rc != Z_OK) break;
        const uint64_t at = uint64_t(zs.next_in - stream.data()) * 8 - uint64_t(zs.data_type & 7);
        if (!(zs.data_type & 128)) continue;
        if (zs.data_type & 64) {
            ends.end_bit = at;
            break;
        }
        ends.final_block_bit = at;
    }
    ends.inflated = zs.total_out;
    inflateEnd(&zs);
    return ends;
}

void expect_same_ends(const Bytes& stream, size_t size, const std::string& what) {
    const VemoDeflateScan::Ends want = zlib_ends(stream, size);
    const VemoDeflateScan::Ends got = VemoDeflateScan::scan(stream.data(), stream.size(), size);
    EXPECT_EQ(got.final_block_bit, want.final_block_bit) << what;
    EXPECT_EQ(got.end_bit, want.end_bit) << what;
    EXPECT_EQ(got.inflated, size) << what;
    EXPECT_EQ(want.inflated, size) << what;
}

}  // namespace

// On streams of stored, fixed and dynamic blocks, one block or many, from libdeflate at every
// level and from zlib with each strategy, the scan finds the final block and its end at the bits
// zlib's inflater stops at, and the size it inflates to.
TEST(VemoDeflateScan, FindsTheBitsZlibStopsAt) {
    const size_t sizes[] = {0, 1, 2, 7, 100, 1000, 5000, 33000, 131200, 400000};
    for (const size_t n : sizes) {
        for (uint32_t seed = 1; seed <= 2; ++seed) {
            const Bytes inputs[] = {image_like(n, seed), random_bytes(n, seed)};
            for (int kind = 0; kind < 2; ++kind) {
                const Bytes& src = inputs[kind];
                const std::string what = "size " + std::to_string(n) + " seed " + std::to_string(seed) + " kind " +
                                         std::to_string(kind);
                for (int level = 0; level <= 9; level += (n > 100000 ? 3 : 1))
                    expect_same_ends(libdeflate_raw(src, level), n, what + " libdeflate " + std::to_string(level));
                for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE, Z_FILTERED})
                    for (const size_t flush : {size_t(0), size_t(777)})
                        expect_same_ends(zlib_raw(src, 6, strategy, flush), n,
                                         what + " zlib strategy " + std::to_string(strategy) + " flush " +
                                             std::to_string(flush));
                expect_same_ends(zlib_raw(src, 0, Z_DEFAULT_STRATEGY, 3000), n, what + " zlib stored");
            }
        }
    }
}

// A stream cut anywhere before its end, or asked to inflate to less than it does, raises 51;
// reading stays inside the buffer (the address sanitizer watches it).
TEST(VemoDeflateScan, CutOrOverlongStreamRaises51) {
    const Bytes src = image_like(20000, 3);
    for (const Bytes& stream : {libdeflate_raw(src, 6), zlib_raw(src, 6, Z_FIXED, 5000), zlib_raw(src, 0, 0, 4000)}) {
        const VemoDeflateScan::Ends whole = VemoDeflateScan::scan(stream.data(), stream.size(), src.size());
        const size_t used = size_t((whole.end_bit + 7) / 8);
        ASSERT_LE(used, stream.size());
        for (size_t cut = 1; cut < used; cut += (cut < 64 ? 1 : 97)) {
            const Bytes part(stream.begin(), stream.begin() + cut);
            EXPECT_EQ(error_id_of([&] { VemoDeflateScan::scan(part.data(), part.size(), src.size()); }),
                      vrx_Err_Compression)
                << cut;
        }
        EXPECT_EQ(error_id_of([&] { VemoDeflateScan::scan(stream.data(), stream.size(), src.size() - 1); }),
                  vrx_Err_Compression);
    }
    EXPECT_EQ(error_id_of([] { VemoDeflateScan::scan(nullptr, 0, 10); }), vrx_Err_Compression);
}

// Damaged streams: block type 3, a stored block whose lengths disagree, a distance before the
// start, and random bytes, which must either raise 51 or be a stream zlib reads the same way.
TEST(VemoDeflateScan, DamagedStreamsRaise51) {
    const Bytes type3 = {0x07, 0x00};
    const Bytes stored_mismatch = {0x01, 0x05, 0x00, 0xFA, 0xF0, 'a', 'b', 'c', 'd', 'e'};
    // Fixed block: the length code 257 (length 3) then distance code 0 (distance 1) with no
    // byte before it.
    const Bytes far_distance = {0x03, 0x02, 0x00, 0x00};
    for (const Bytes& bad : {type3, stored_mismatch, far_distance})
        EXPECT_EQ(error_id_of([&] { VemoDeflateScan::scan(bad.data(), bad.size(), 1000); }), vrx_Err_Compression);

    int raised = 0;
    for (uint32_t seed = 0; seed < 300; ++seed) {
        const Bytes junk = random_bytes(1 + seed % 200, seed);
        try {
            const VemoDeflateScan::Ends got = VemoDeflateScan::scan(junk.data(), junk.size(), 1 << 20);
            const VemoDeflateScan::Ends want = zlib_ends(junk, got.inflated);
            EXPECT_EQ(got.end_bit, want.end_bit) << seed;
        } catch (const VemoError& e) {
            EXPECT_EQ(int(e.error_id), vrx_Err_Compression);
            ++raised;
        }
    }
    EXPECT_GT(raised, 0);
}
