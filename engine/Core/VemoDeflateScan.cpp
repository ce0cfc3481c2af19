#include "Core/VemoDeflateScan.h"

#include "Core/VemoError.h"

#include <cstring>

// Codes are looked up in two steps: the low bits of the bit buffer index a primary table whose
// entry is either the symbol and its code length, or a link to a subtable indexed by the bits
// that follow. An entry of length 0 marks a bit pattern no code of the block uses.

namespace {

constexpr unsigned max_code_bits = 15;
constexpr unsigned litlen_primary = 10;
constexpr unsigned dist_primary = 8;
constexpr unsigned precode_primary = 7;
constexpr uint32_t link_flag = 0x80;

constexpr uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t dist_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t precode_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

[[noreturn]] void bad(const char* why) { VEMO_RAISE_MSG(vrx_Err_Compression, why); }

// A decoding table for up to Symbols symbols whose primary part takes Primary bits.
template <unsigned Symbols, unsigned Primary>
struct Table {
    static constexpr unsigned sub_bits = max_code_bits - Primary;
    // Every code longer than the primary bits may open a subtable of its own.
    uint32_t entries[(1u << Primary) + Symbols * (1u << sub_bits)];

    void build(const uint8_t* lengths, unsigned n) {
        unsigned count[max_code_bits + 1] = {};
        for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
        count[0] = 0;
        // A complete or incomplete set of prefix codes; more codes than the lengths allow is
        // not one.
        int left = 1;
        for (unsigned len = 1; len <= max_code_bits; ++len) {
            left = (left << 1) - int(count[len]);
            if (left < 0) bad("over-subscribed code lengths");
        }
        unsigned next[max_code_bits + 2] = {};
        for (unsigned len = 1; len <= max_code_bits; ++len) next[len + 1] = (next[len] + count[len]) << 1;

        std::memset(entries, 0, sizeof(uint32_t) << Primary);
        unsigned free_at = 1u << Primary;
        for (unsigned s = 0; s < n; ++s) {
            const unsigned len = lengths[s];
            if (!len) continue;
            // Codes go into the stream from their top bit down: the table is indexed by the
            // code with its bits reversed.
            const unsigned code = next[len]++;
            unsigned rev = 0;
            for (unsigned b = 0; b < len; ++b) rev |= ((code >> b) & 1u) << (len - 1 - b);
            const uint32_t entry = (uint32_t(s) << 8) | len;
            if (len <= Primary) {
                for (unsigned i = rev; i < (1u << Primary); i += 1u << len) entries[i] = entry;
                continue;
            }
            uint32_t& link = entries[rev & ((1u << Primary) - 1)];
            if (!(link & link_flag)) {
                link = (uint32_t(free_at) << 8) | link_flag;
                std::memset(entries + free_at, 0, sizeof(uint32_t) << sub_bits);
                free_at += 1u << sub_bits;
            }
            uint32_t* sub = entries + (link >> 8);
            for (unsigned i = rev >> Primary; i < (1u << sub_bits); i += 1u << (len - Primary)) sub[i] = entry;
        }
    }

    // The entry for the code at the low end of bits: its symbol above bit 8, its length below.
    uint32_t lookup(uint64_t bits) const {
        uint32_t e = entries[bits & ((1u << Primary) - 1)];
        if (e & link_flag) e = entries[(e >> 8) + ((bits >> Primary) & ((1u << sub_bits) - 1))];
        return e;
    }
};

using LitLenTable = Table<288, litlen_primary>;
using DistTable = Table<32, dist_primary>;
using PrecodeTable = Table<19, precode_primary>;

// Bits from the low end of each byte first. Past the end of the buffer it reads zero bytes and
// counts them, so that a stream cut short is found at the end, and a walk over endless padding
// stops.
class Bits {
public:
    Bits(const uint8_t* data, size_t size) : start_(data), p_(data), end_(data + size) {}

    void refill() {
        if (end_ - p_ >= 8) {
            uint64_t word;
            std::memcpy(&word, p_, 8);
            word = le64(word);
            // Bits above the new count are those of the next byte, which the following refill
            // ors in again at the same place.
            buf_ |= word << count_;
            p_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            if (p_ < end_) {
                buf_ |= uint64_t(*p_++) << count_;
            } else if (++padding_ > 16) {
                bad("deflate stream cut short");
            }
            count_ += 8;
        }
    }

    uint64_t peek() const { return buf_; }
    unsigned count() const { return count_; }
    void drop(unsigned n) {
        buf_ >>= n;
        count_ -= n;
    }
    uint32_t take(unsigned n) {
        const auto v = uint32_t(buf_ & ((uint64_t(1) << n) - 1));
        drop(n);
        return v;
    }

    // The bit offset of the next bit to be read.
    uint64_t position() const { return uint64_t(p_ - start_ + padding_) * 8 - count_; }

    // Moves to the next byte boundary, then n bytes further (the stored block's data).
    void skip_stored(size_t n) {
        const uint64_t at = (position() + 7) / 8;
        if (at > uint64_t(end_ - start_) || n > size_t(end_ - start_) - size_t(at)) bad("stored block cut short");
        p_ = start_ + at + n;
        buf_ = 0;
        count_ = 0;
        padding_ = 0;
    }

    uint64_t size_bits() const { return uint64_t(end_ - start_) * 8; }

private:
    static uint64_t le64(uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return __builtin_bswap64(v);
#else
        return v;
#endif
    }

    const uint8_t* start_;
    const uint8_t* p_;
    const uint8_t* end_;
    uint64_t buf_ = 0;
    unsigned count_ = 0;
    size_t padding_ = 0;
};

struct Tables {
    LitLenTable litlen;
    DistTable dist;
    PrecodeTable precode;
};

void build_fixed(Tables& t) {
    uint8_t lengths[288 + 32];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    std::memset(lengths + 288, 5, 32);
    t.litlen.build(lengths, 288);
    t.dist.build(lengths + 288, 32);
}

void read_dynamic_header(Bits& in, Tables& t) {
    in.refill();
    const unsigned nlit = in.take(5) + 257;
    const unsigned ndist = in.take(5) + 1;
    const unsigned nprecode = in.take(4) + 4;
    if (nlit > 286 || ndist > 30) bad("too many codes");
    uint8_t pre[19] = {};
    for (unsigned i = 0; i < nprecode; ++i) {
        if (in.count() < 3) in.refill();
        pre[precode_order[i]] = uint8_t(in.take(3));
    }
    t.precode.build(pre, 19);

    uint8_t lengths[286 + 30];
    const unsigned total = nlit + ndist;
    for (unsigned i = 0; i < total;) {
        if (in.count() < 14) in.refill();
        const uint32_t e = t.precode.lookup(in.peek());
        const unsigned len = e & 31;
        if (!len) bad("bad code length code");
        in.drop(len);
        const unsigned sym = e >> 8;
        if (sym < 16) {
            lengths[i++] = uint8_t(sym);
            continue;
        }
        unsigned repeat;
        uint8_t value = 0;
        if (sym == 16) {
            if (i == 0) bad("repeat with no length before it");
            value = lengths[i - 1];
            repeat = 3 + in.take(2);
        } else if (sym == 17) {
            repeat = 3 + in.take(3);
        } else {
            repeat = 11 + in.take(7);
        }
        if (repeat > total - i) bad("code lengths overrun");
        std::memset(lengths + i, value, repeat);
        i += repeat;
    }
    if (!lengths[256]) bad("no end-of-block code");
    t.litlen.build(lengths, nlit);
    t.dist.build(lengths + nlit, ndist);
}

// Walks one Huffman-coded block's codes up to its end code; returns the bytes it inflates to.
uint64_t walk_codes(Bits& bits, const Tables& t, uint64_t inflated, uint64_t max_inflated) {
    const uint64_t begin = inflated;
    // A copy the compiler can keep in registers for the loop.
    Bits in = bits;
    for (;;) {
        // 48 bits cover the longest length code with its extra bits and distance code with its.
        if (in.count() < 48) in.refill();
        const uint32_t e = t.litlen.lookup(in.peek());
        const unsigned len = e & 31;
        if (!len) bad("bad literal/length code");
        in.drop(len);
        const unsigned sym = e >> 8;
        if (sym < 256) {
            ++inflated;
            continue;
        }
        if (sym == 256) break;
        const unsigned l = sym - 257;
        if (l >= 29) bad("bad length symbol");
        const unsigned length = length_base[l] + in.take(length_extra[l]);
        const uint32_t d = t.dist.lookup(in.peek());
        const unsigned dlen = d & 31;
        if (!dlen) bad("bad distance code");
        in.drop(dlen);
        const unsigned dsym = d >> 8;
        if (dsym >= 30) bad("bad distance symbol");
        const unsigned dist = dist_base[dsym] + in.take(dist_extra[dsym]);
        if (dist > inflated) bad("distance before the start");
        inflated += length;
        if (inflated > max_inflated) bad("stream longer than allowed");
    }
    if (inflated > max_inflated || inflated < begin) bad("stream longer than allowed");
    bits = in;
    return inflated;
}

}  // namespace

VemoDeflateScan::Ends VemoDeflateScan::scan(const uint8_t* data, size_t size, uint64_t max_inflated) {
    if (!data || size == 0) bad("empty deflate stream");
    thread_local Tables tables;
    Bits in(data, size);
    Ends ends;
    for (;;) {
        const uint64_t header = in.position();
        if (in.count() < 3) in.refill();
        const unsigned last = in.take(1);
        const unsigned type = in.take(2);
        if (type == 0) {
            in.skip_stored(0);
            in.refill();
            const uint32_t len = in.take(16);
            const uint32_t nlen = in.take(16);
            if ((len ^ nlen) != 0xFFFF) bad("stored block length mismatch");
            in.skip_stored(len);
            ends.inflated += len;
            if (ends.inflated > max_inflated) bad("stream longer than allowed");
        } else if (type == 1) {
            build_fixed(tables);
            ends.inflated = walk_codes(in, tables, ends.inflated, max_inflated);
        } else if (type == 2) {
            read_dynamic_header(in, tables);
            ends.inflated = walk_codes(in, tables, ends.inflated, max_inflated);
        } else {
            bad("bad block type");
        }
        if (last) {
            ends.final_block_bit = header;
            ends.end_bit = in.position();
            break;
        }
    }
    if (ends.end_bit > in.size_bits()) bad("deflate stream cut short");
    return ends;
}
