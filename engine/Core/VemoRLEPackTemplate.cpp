/*
 * Implements PackBits-style packing for one unit width. A signed header h ≥ 0 is followed by h+1
 * literal units. Any other negative h is followed by one unit repeated 1-h times. A header of -128
 * is an empty packet. rle_pack moves units through a pending literal buffer and emits packets
 * through put_literal and put_run, which write via put_header and PutUnit and count bytes in
 * written. rle_unpack walks packets in unit counts until the output is full.
 */
#include "Core/VemoRLEPackTemplate.h"

namespace {

// The header unit is signed and little-endian at every width.
template <class Unit>
int64_t load_header(const char* p) {
    // Bytes are read unsigned and then narrowed to the signed width, so a single byte 0xFF reads
    // as -1, not 255.
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    if constexpr (sizeof(Unit) == 1) return int8_t(b[0]);
    else if constexpr (sizeof(Unit) == 2) return int16_t(vrf_load_le16(b));
    else return int32_t(vrf_load_le32(b));
}

}  // namespace

template <class Unit>
void VemoRLEPackTemplate<Unit>::put_header(int32_t h) {
    // The header is cut to the unit width; put_literal and put_run only pass values in -127..127,
    // so the cut loses nothing.
    if constexpr (sizeof(Unit) == 1) dst[0] = char(int8_t(h));
    else if constexpr (sizeof(Unit) == 2) vrf_store_le16(dst, uint16_t(int16_t(h)));
    else vrf_store_le32(dst, uint32_t(h));
    dst += unit_size;
    written += unit_size;
}

template <class Unit>
void VemoRLEPackTemplate<Unit>::PutUnit(const char* unit) {
    std::memcpy(dst, unit, sizeof(Unit));
    dst += unit_size;
    written += unit_size;
}

template <class Unit>
void VemoRLEPackTemplate<Unit>::put_literal(int32_t count) {
    // A literal of count units has header count-1, so 1 unit gives 0 and 128 units give 127.
    put_header(count - 1);
    for (int32_t i = 0; i < count; ++i) PutUnit(pending + i * unit_size);
}

template <class Unit>
void VemoRLEPackTemplate<Unit>::put_run(const char* unit, int32_t count) {
    // A run of count units has header 1-count, so 2 gives -1 and 128 gives -127; the value is
    // written once.
    put_header(1 - count);
    PutUnit(unit);
}

template <class Unit>
VemoLong VemoRLEPackTemplate<Unit>::rle_pack(const char*& src, char*& dst, int32_t units) {
    // A zero or negative count writes nothing and leaves both pointers where they were.
    if (units <= 0) return 0;
    VemoRLEPackTemplate packer(dst);
    const char* in = src;
    auto unit_at = [&](int32_t i) { return in + i * unit_size; };
    auto same = [&](const char* a, const char* b) { return std::memcmp(a, b, sizeof(Unit)) == 0; };

    // Literal state: the pending buffer holds count units and equal units begin at run_start.
    // Run state: run_len copies of the unit at run_unit.
    bool in_run = false;
    int32_t count = 1;
    int32_t run_start = 0;
    const char* run_unit = nullptr;
    int32_t run_len = 0;
    // The first unit opens the literal, so the loop starts at index 1.
    std::memcpy(packer.pending, unit_at(0), sizeof(Unit));

    for (int32_t i = 1; i < units; ++i) {
        const char* c = unit_at(i);
        if (in_run) {
            // A run ends at 128 units or at the first different unit, which then starts a new
            // literal.
            if (same(c, run_unit) && run_len < max_packet) {
                ++run_len;
                continue;
            }
            packer.put_run(run_unit, run_len);
            in_run = false;
            std::memcpy(packer.pending, c, sizeof(Unit));
            count = 1;
            run_start = 0;
            continue;
        }
        // A full literal goes out before the new unit is appended, so pending never exceeds 128
        // units.
        if (count == max_packet) {
            packer.put_literal(max_packet);
            std::memcpy(packer.pending, c, sizeof(Unit));
            count = 1;
            run_start = 0;
            continue;
        }
        const char* p = packer.pending + (count - 1) * unit_size;
        const bool equal = same(c, p);
        std::memcpy(packer.pending + count * unit_size, c, sizeof(Unit));
        ++count;
        if (equal) {
            // Example: pending A B C C C C C plus another C gives count 8 and run_start 2, so
            // equal_units is 6. A B goes out as a literal and C opens a run of 6 (header -5). A A
            // at the packet start has run_start 0 and opens a run of 2 at once.
            const int32_t equal_units = count - run_start;
            // Two equal units open a run at the start of a packet; inside a literal a run only
            // pays once six units are equal.
            if (equal_units >= 6 || run_start == 0) {
                if (run_start > 0) packer.put_literal(run_start);
                in_run = true;
                run_unit = c;
                run_len = equal_units;
            }
        } else {
            // A differing unit is the new candidate start of a run.
            run_start = count - 1;
        }
    }
    // Whatever is still open is flushed: the run, or the literal of count units.
    if (in_run) packer.put_run(run_unit, run_len);
    else packer.put_literal(count);

    src += units * unit_size;
    dst = packer.dst;
    return packer.written;
}

template <class Unit>
bool VemoRLEPackTemplate<Unit>::rle_unpack(const char*& src, char*& dst, int32_t src_units, int32_t dst_units) {
    // Counts are in units; int64 keeps n+1 from overflowing when a 32-bit header is near its
    // limit.
    if (src_units < 0 || dst_units < 0) return false;
    int64_t src_left = src_units;
    int64_t dst_left = dst_units;
    while (dst_left > 0) {
        if (src_left < 1) return false;
        const int64_t h = load_header<Unit>(src);
        if (h >= 0) {
            const int64_t n = h + 1;
            // The check comes before the copy, so a short source or a full output leaves the
            // pointers after the previous packet.
            if (src_left - 1 < n || dst_left < n) return false;
            std::memcpy(dst, src + unit_size, size_t(n) * sizeof(Unit));
            src += (n + 1) * unit_size;
            dst += n * unit_size;
            src_left -= n + 1;
            dst_left -= n;
        } else if (h == -128) {
            src += unit_size;
            src_left -= 1;
        } else {
            const int64_t n = 1 - h;
            if (src_left < 2 || dst_left < n) return false;
            const char* value = src + unit_size;
            for (int64_t i = 0; i < n; ++i) std::memcpy(dst + i * unit_size, value, sizeof(Unit));
            src += 2 * unit_size;
            dst += n * unit_size;
            src_left -= 2;
            dst_left -= n;
        }
    }
    // Source units left after the output is full stay unread.
    return true;
}

// The members are defined only in this file, so only these three widths link.
template class VemoRLEPackTemplate<uint8_t>;
template class VemoRLEPackTemplate<uint16_t>;
template class VemoRLEPackTemplate<uint32_t>;
