/*
 * Tests the buffered window of a stream against a counting fake medium. Each test sets a buffer
 * size, then reads, writes, seeks or resizes. It then checks the medium's access log and counters,
 * the stream position, the window bounds and the bytes that reach the medium. Seek mode 0 counts
 * from the start, mode 1 counts back from the end and mode 2 is relative to the current position.
 * Positions past either end clamp to the data.
 */
#include "Stream/VemoStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "Core/VemoError.h"
#include "Stream/Formatted/VemoFSBufferedChunk.h"
#include "Stream/StreamBytes.h"
#include "fakes/VemoCountingMedium.h"

using Access = VemoCountingMedium::Access;

namespace {
// Returns n bytes counting up from first and wrapping past 255, so byte i of ramp(3000) is i &
// 0xFF; for example, byte 2000 is 208.
std::vector<uint8_t> ramp(size_t n, uint8_t first = 0) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// Counts log entries that are reads of exactly count bytes, which tells one large medium read
// apart from reads in window-sized pieces.
int count_reads_of(const VemoCountingMedium& m, VemoULong count) {
    int n = 0;
    for (const Access& a : m.log)
        if (a.kind == 'r' && a.count == count) ++n;
    return n;
}
}  // namespace

// With no buffer size set, each call reaches the medium. The log holds the write at 0 and then the
// read at 7, which is the size 10 minus 3 because mode 1 counts back from the end.
TEST(VemoStreamBuffer, UnbufferedGoesStraightToThePrimitives) {
    VemoCountingMedium m;
    const auto data = ramp(10);
    m.write(data.data(), 10);
    m.setposition(3, 1);
    uint8_t out[3] = {};
    m.read(out, 3);
    EXPECT_EQ(m.log, (std::vector<Access>{{'w', 0, 10}, {'r', 7, 3}}));
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(m.getposition(), 10);
    m.setsize(4);
    EXPECT_EQ(m.data.size(), 4u);
    EXPECT_EQ(m.getsize(), 4u);
}

// The 952 bytes past the first 2048 stay in the window starting at 2048. getsize still reports
// 3000 while the medium holds only 2048 bytes until flush_buffer.
TEST(VemoStreamBuffer, WriteOf3000BytesOnAnEmptyMedium) {
    VemoCountingMedium m;
    m.set_buffer_size(2048);
    const auto data = ramp(3000);
    m.write(data.data(), 3000);
    // The first 2048 bytes fill the buffer without a read; moving on flushes them at 0.
    EXPECT_EQ(m.reads, 0);
    EXPECT_EQ(m.log, (std::vector<Access>{{'w', 0, 2048}}));
    EXPECT_EQ(m.getposition(), 3000);
    EXPECT_EQ(m.getsize(), 3000u);
    EXPECT_EQ(m.data.size(), 2048u);
    EXPECT_EQ(m.window_start(), 2048);
    m.flush_buffer();
    EXPECT_EQ(m.data, data);
}

// 5000 is more than twice the 2048 buffer (4096), so it is a single medium read of 5000 bytes
// instead of window-sized pieces.
TEST(VemoStreamBuffer, ReadBeyondTwiceTheBufferGoesToTheMediumInOneCall) {
    VemoCountingMedium m;
    m.data = ramp(10000);
    m.set_buffer_size(2048);
    std::vector<uint8_t> out(5000);
    m.read(out.data(), 5000);
    EXPECT_EQ(count_reads_of(m, 5000), 1);
    EXPECT_EQ(out, std::vector<uint8_t>(m.data.begin(), m.data.begin() + 5000));
    EXPECT_EQ(m.getposition(), 5000);
    EXPECT_EQ(m.window_start(), 5000);  // the window was reloaded at the new position
    EXPECT_EQ(m.window_end(), 5000 + 2048);
}

// A read of exactly 4096 is not beyond twice the buffer, so it goes through the window. Every
// medium read is 2048 bytes and none is larger.
TEST(VemoStreamBuffer, ReadOfTwiceTheBufferGoesThroughTheBufferInPieces) {
    VemoCountingMedium m;
    m.data = ramp(10000);
    m.set_buffer_size(2048);
    std::vector<uint8_t> out(4096);
    m.read(out.data(), 4096);
    for (const Access& a : m.log) EXPECT_LE(a.count, 2048u);
    EXPECT_EQ(count_reads_of(m, 2048), m.reads);
    EXPECT_EQ(out, std::vector<uint8_t>(m.data.begin(), m.data.begin() + 4096));
    EXPECT_EQ(m.getposition(), 4096);
}

// After one read, the window covers bytes 0 to 2048 of the 3000. Each case stays inside it: -4
// from 100 gives 96, +10 gives 106, and 1000 back from the end gives 2000. The end 2048 itself
// also counts as inside.
TEST(VemoStreamBuffer, SeeksInsideTheWindowTouchNoMedium) {
    VemoCountingMedium m;
    m.data = ramp(3000);
    m.set_buffer_size(2048);
    uint8_t b = 0;
    m.read(&b, 1);
    m.reset_counts();
    struct Case {
        VemoLong offset;
        int16_t mode;
        VemoLong expected;
    } cases[] = {{0, 0, 0}, {2048, 0, 2048}, {100, 0, 100}, {-4, 2, 96}, {10, 2, 106}, {3000 - 2000, 1, 2000}};
    for (const auto& c : cases) {
        m.setposition(c.offset, c.mode);
        EXPECT_EQ(m.getposition(), c.expected) << c.offset << "/" << c.mode;
    }
    EXPECT_EQ(m.medium_calls(), 0);
    m.read(&b, 1);
    EXPECT_EQ(b, uint8_t(2000 & 0xFF));
    EXPECT_EQ(m.medium_calls(), 0);
}

// Mode 1 with offset 0 lands on the size 5000. Then -4 relative gives 4996, so the four bytes read
// end with byte 4999.
TEST(VemoStreamBuffer, SeekToTheEndAndBackFourBytes) {
    VemoCountingMedium m;
    m.data = ramp(5000);
    m.set_buffer_size(2048);
    m.setposition(0, 1);
    EXPECT_EQ(m.getposition(), 5000);
    m.setposition(-4, 2);
    EXPECT_EQ(m.getposition(), 4996);
    uint8_t b[4];
    m.read(b, 4);
    EXPECT_EQ(b[3], uint8_t(4999 & 0xFF));
}

// 500 from the start clamps to the size 100, -50 relative gives 50, and -10 from the start clamps
// to 0.
TEST(VemoStreamBuffer, SeeksNeverPassTheEndOfTheData) {
    VemoCountingMedium m;
    m.data = ramp(100);
    m.set_buffer_size(64);
    m.setposition(500, 0);
    EXPECT_EQ(m.getposition(), 100);
    EXPECT_LE(m.window_start(), m.window_end());
    m.setposition(-50, 2);
    EXPECT_EQ(m.getposition(), 50);
    m.setposition(-10, 0);
    EXPECT_EQ(m.getposition(), 0);
}

// The 1000 written bytes stay in the 2048 buffer. Cutting to 600 moves the position from 1000 down
// to 600.
TEST(VemoStreamBuffer, ShrinkingBelowThePositionLeavesThePositionAtTheNewSize) {
    VemoCountingMedium m;
    m.set_buffer_size(2048);
    const auto data = ramp(1000);
    m.write(data.data(), 1000);
    EXPECT_TRUE(m.data.empty());  // still in the buffer
    m.setsize(600);
    EXPECT_EQ(m.getposition(), 600);
    EXPECT_EQ(m.getsize(), 600u);
    // The dirty bytes were written before the medium was cut.
    EXPECT_EQ(m.data, std::vector<uint8_t>(data.begin(), data.begin() + 600));
}

// The 10-byte medium with a 64-byte window grows to 40 only in the window: no resize call reaches
// the medium, and the flush writes bytes 10 to 39 as zeros.
TEST(VemoStreamBuffer, GrowingInsideTheWindowWaitsForTheFlushAndIsZero) {
    VemoCountingMedium m;
    m.data = ramp(10, 1);
    m.set_buffer_size(64);
    m.setsize(40);
    EXPECT_EQ(m.getsize(), 40u);
    EXPECT_EQ(m.data.size(), 10u);
    EXPECT_EQ(m.resizes, 0);
    m.flush_buffer();
    ASSERT_EQ(m.data.size(), 40u);
    for (size_t i = 10; i < 40; ++i) EXPECT_EQ(m.data[i], 0) << i;
    m.setsize(1000);  // beyond the window: the medium grows at once
    EXPECT_EQ(m.data.size(), 1000u);
}

// Setting a buffer size moves position 100 to 0. The byte written at 50 reaches the medium when
// the buffer is turned off, and the position 51 is kept.
TEST(VemoStreamBuffer, SetBufferSizeFlushesAndMovesToZero) {
    VemoCountingMedium m;
    m.data = ramp(200);
    m.setposition(100, 0);
    m.set_buffer_size(2048);
    EXPECT_EQ(m.getposition(), 0);
    m.setposition(50, 0);
    const uint8_t x = 0xAA;
    m.write(&x, 1);
    m.set_buffer_size(0);  // flushes; the medium is left where the stream was
    EXPECT_EQ(m.data[50], 0xAA);
    EXPECT_EQ(m.getposition(), 51);
}

// writes starts at -1, so any other value proves the probe's destructor ran. A value of 0 means
// the dirty byte had not been written by then.
TEST(VemoStreamBuffer, DestroyingADirtyBufferDoesNotWriteIt) {
    int writes = -1;
    {
        struct Probe : VemoCountingMedium {
            int* out;
            explicit Probe(int* o) : out(o) {}
            ~Probe() override { *out = writes; }
        } m(&writes);
        m.set_buffer_size(16);
        const uint8_t x = 1;
        m.write(&x, 1);
    }
    // The probe's destructor runs before the base's: the base must not flush afterwards either,
    // which ASan would see as a call on a destroyed medium.
    EXPECT_EQ(writes, 0);
}

// A window that ends short of a read hands the rest to the medium, whose own rule applies.
TEST(VemoStreamBuffer, ReadAcrossTheEndFollowsTheMediumsRule) {
    struct Case {
        VemoULong count;
        VemoLong buffer;
    } cases[] = {{8, 4}, {8, 8}, {40, 4}, {5, 2}};
    for (const auto& c : cases) {
        // Ten bytes counting from 1 leave four bytes (7 to 10) from position 6. This medium
        // delivers those four, leaves the rest of out at 0xEE and ends at 10, whatever the count
        // and buffer.
        VemoCountingMedium shortread(false);
        shortread.data = ramp(10, 1);
        shortread.set_buffer_size(c.buffer);
        shortread.setposition(6, 0);
        std::vector<uint8_t> out(c.count, 0xEE);
        shortread.read(out.data(), c.count);
        EXPECT_EQ(out[0], 7) << c.count;
        EXPECT_EQ(out[3], 10) << c.count;
        EXPECT_EQ(out[4], 0xEE) << c.count << ": stale bytes delivered";
        EXPECT_EQ(shortread.getposition(), 10) << c.count;

        // This medium reports the same short read as an OS error instead. The position may stop
        // anywhere up to 10.
        VemoCountingMedium file(true);
        file.data = ramp(10, 1);
        file.set_buffer_size(c.buffer);
        file.setposition(6, 0);
        try {
            file.read(out.data(), c.count);
            ADD_FAILURE() << c.count << ": no error";
        } catch (const VemoError& e) {
            EXPECT_EQ(e.error_id, vrx_Err_OSError);
        }
        EXPECT_LE(file.getposition(), 10);
    }
}

// 1024 int32 values are 4096 bytes, exactly two full 2048-byte windows, so the flush leaves two
// writes and no reads, and reading back needs at most two reads.
TEST(VemoStreamBuffer, ManySmallValuesCostOneMediumAccessPerWindow) {
    VemoCountingMedium m;
    m.set_buffer_size(2048);
    for (int32_t i = 0; i < 1024; ++i) m << i;  // 4096 bytes
    m.flush_buffer();
    EXPECT_EQ(m.writes, 2);
    EXPECT_EQ(m.reads, 0);
    m.setposition(0, 0);
    m.reset_counts();
    int32_t v = -1;
    bool all = true;
    for (int32_t i = 0; i < 1024; ++i) {
        m >> v;
        all = all && v == i;
    }
    EXPECT_TRUE(all);
    EXPECT_LE(m.reads, 2);
}

namespace {
// Every value type, with the byte order switched between rounds as readers of foreign formats
// do; the same calls write and read.
template <class Op>
void mixed_values(VemoStreamOperators& s, bool first_reverse, Op op) {
    // Rounds where r % 3 is 2 (r = 2, 5, 8 and so on) use the opposite byte order to
    // first_reverse, so order switches land between values.
    for (int r = 0; r < 40; ++r) {
        s.reverse_bytes = first_reverse != (r % 3 == 2);
        op(char('a' + r % 26));
        op(int8_t(-r));
        op(uint8_t(200 + r));
        op(int16_t(-300 * r));
        op(uint16_t(0x1234 + r));
        op(int32_t(-70001 * r));
        op(uint32_t(0xDEADBEEFu + uint32_t(r)));
        op(float(r) * 0.25f);
        op(double(r) / 3.0);
        op(r % 2 == 0);
    }
}
}  // namespace

// Values stored and loaded in place inside the window give the unbuffered stream's bytes, also
// where they meet the window's edge (buffers smaller than a value included).
TEST(VemoStreamBuffer, ValuesAtEveryWindowEdgeMatchTheUnbufferedEncoding) {
    // Buffer sizes 1, 2, 3, 5 and 7 are smaller than, or do not divide, the 2-, 4- and 8-byte
    // values, so values straddle window edges. The bytes are compared with a plain memory stream
    // given the same calls, and read-back values are compared by their bits.
    for (const VemoLong size : {1, 2, 3, 5, 7, 8, 64, 2048}) {
        for (const bool reverse : {false, true}) {
            VemoMemStream plain;
            mixed_values(plain, reverse, [&](auto v) { plain << v; });
            VemoCountingMedium m;
            m.set_buffer_size(size);
            mixed_values(m, reverse, [&](auto v) { m << v; });
            m.flush_buffer();
            EXPECT_EQ(m.data, stream_bytes(plain)) << size << (reverse ? " reversed" : "");

            m.setposition(0, 0);
            bool all = true;
            mixed_values(m, reverse, [&](auto expected) {
                decltype(expected) v{};
                m >> v;
                all = all && std::memcmp(&v, &expected, sizeof v) == 0;
            });
            EXPECT_TRUE(all) << size << (reverse ? " reversed" : "");
            EXPECT_EQ(VemoULong(m.getposition()), m.getsize()) << size;

            // Three bytes before the end a double cannot be read: it stays as it was.
            m.setposition(3, 1);
            // d starts at 42.0, so any partial read into it would show.
            double d = 42.0;
            m >> d;
            EXPECT_EQ(d, 42.0) << size;
        }
    }
}

// A window that reaches the largest 32-bit position takes no value that would pass it.
TEST(VemoStreamBuffer, ValuesNeverPassTheLargestPosition) {
    // Reports the largest VemoLong as its size and reads zeros. written keeps only the bytes of
    // the last write call.
    struct HugeMedium : VemoStream {
        VemoLong pos = 0;
        std::vector<uint8_t> written;
        void do_read(void* dest, VemoULong count) override {
            std::memset(dest, 0, count);
            pos += VemoLong(count);
        }
        void do_write(const void* source, VemoULong count) override {
            written.assign(static_cast<const uint8_t*>(source), static_cast<const uint8_t*>(source) + count);
        }
        void do_setposition(VemoLong offset, int16_t) override { pos = offset; }
        VemoLong do_getposition() override { return pos; }
        VemoULong do_getsize() override { return VemoULong(std::numeric_limits<VemoLong>::max()); }
    } m;
    // At last - 2, only two bytes fit. The four-byte int32 is refused with OutOfRange and leaves
    // the position, a two-byte int16 ends exactly at last, and then even one byte fails. The flush
    // then writes just 1, 2, the int16 0x0102 in big-endian order.
    constexpr VemoLong last = std::numeric_limits<VemoLong>::max();
    m.set_buffer_size(64);
    m.setposition(last - 2, 0);
    try {
        m << int32_t(1);
        ADD_FAILURE() << "a value passed the largest position";
    } catch (const VemoError& e) {
        EXPECT_EQ(e.error_id, vrx_Err_OutOfRange);
    }
    EXPECT_EQ(m.getposition(), last - 2);
    m << int16_t(0x0102);
    EXPECT_EQ(m.getposition(), last);
    EXPECT_THROW(m << uint8_t(3), VemoError);
    m.flush_buffer();
    EXPECT_EQ(m.written, (std::vector<uint8_t>{1, 2}));
}

// The memory copy of a compressed chunk learns of every change, also of values written while it
// has a buffer.
TEST(VemoStreamBuffer, ValuesWrittenIntoABufferedChunkCopyMarkItChanged) {
    // modified is cleared after the first value, so only the later values written into the 64-byte
    // buffer can set it again. The flushed bytes are int32 1, int32 2 big-endian, then 3.
    VemoFSBufferedChunk copy;
    copy.set_buffer_size(64);
    copy << int32_t(1);
    copy.modified = false;
    copy << int32_t(2) << uint8_t(3);
    EXPECT_TRUE(copy.modified);
    copy.flush_buffer();
    EXPECT_EQ(stream_bytes(copy), (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 2, 3}));
}
