/*
 * Tests of VemoMemStream, a growable in-memory stream. Each test starts from an empty stream or
 * one built by stream_of, then writes or reads through the stream operators and raw read/write. It
 * checks size, position, and the stored bytes from stream_bytes. Values go in big-endian, so int32
 * 1 becomes 0,0,0,1. Several tests lock the memory block directly: while it is locked, a write
 * needing more room throws VemoError instead of moving the block. A buffered stream must produce
 * the same bytes once flushed.
 */
#include "Stream/VemoMemStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "Stream/StreamBytes.h"

TEST(VemoMemStream, WritingALongIntoANewStream) {
    VemoMemStream s;
    EXPECT_EQ(s.getsize(), 0u);
    s << int32_t(1);
    EXPECT_EQ(stream_bytes(s), (std::vector<uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(s.getposition(), 4);
}

TEST(VemoMemStream, PositionsAreClampedToTheData) {
    auto s = stream_of({1, 2, 3, 4});
    struct Case {
        VemoLong offset;
        int16_t mode;
        VemoLong expected;
    } cases[] = {{10, 0, 4}, {-1, 0, 0}, {0, 1, 4}, {1, 1, 3}, {-3, 2, 0}, {9, 2, 4}, {-5, 1, 4}, {2, 0, 2}, {2, 7, 2}};
    for (const auto& c : cases) {
        s->setposition(c.offset, c.mode);
        EXPECT_EQ(s->getposition(), c.expected) << c.offset << "/" << c.mode;
    }
}

TEST(VemoMemStream, ReadAtTheEndDeliversWhatIsThere) {
    auto s = stream_of({1, 2, 3, 4, 5, 6});
    s->setposition(4, 0);
    uint8_t out[4] = {9, 9, 9, 9};
    s->read(out, 4);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], 6);
    EXPECT_EQ(out[2], 9);
    EXPECT_EQ(s->getposition(), 6);
    s->read(out, 4);  // nothing at the end itself
    EXPECT_EQ(out[0], 5);
}

TEST(VemoMemStream, FillingTheBlockDirectlyThenReading) {
    VemoMemStream s;
    s.setsize(100);
    std::vector<uint8_t> data(100);
    for (int i = 0; i < 100; ++i) data[size_t(i)] = uint8_t(i * 3);
    // setsize alone leaves the position at 0, so the read below sees exactly what memcpy put in
    // the block.
    void* p = s.memory.lock();
    std::memcpy(p, data.data(), 100);
    s.memory.unlock();
    EXPECT_EQ(s.getposition(), 0);
    std::vector<uint8_t> out(100);
    s.read(out.data(), 100);
    EXPECT_EQ(out, data);
}

TEST(VemoMemStream, ShrinkingBelowThePositionClampsIt) {
    VemoMemStream s;
    for (int i = 0; i < 10; ++i) s << int32_t(i);
    // Ten int32 values fill 40 bytes with the position at 40. Shrinking to 8 pulls the position
    // back to the new end, so the next read finds nothing and leaves v as it was. The int16 write
    // then appends, giving 8+2=10.
    s.setsize(8);
    EXPECT_EQ(s.getposition(), 8);
    int32_t v = 77;
    s >> v;
    EXPECT_EQ(v, 77);
    s << int16_t(-1);
    EXPECT_EQ(s.getsize(), 10u);
}

TEST(VemoMemStream, OverwritingInTheMiddleKeepsTheSize) {
    auto s = stream_of({1, 2, 3, 4, 5});
    s->setposition(1, 0);
    *s << uint16_t(0xABCD);
    // The value lands big-endian over bytes 1 and 2, and the size stays 5.
    EXPECT_EQ(stream_bytes(*s), (std::vector<uint8_t>{1, 0xAB, 0xCD, 4, 5}));
}

TEST(VemoMemStream, WriteWhileTheOwnerHoldsTheBlockLockedCannotMoveIt) {
    VemoMemStream s;
    s << int32_t(1);
    void* p = s.memory.lock();
    const VemoLong room = s.memory.getcapacity();
    // One byte past the capacity forces the block to grow, which the held lock forbids.
    std::vector<uint8_t> big(size_t(room) + 1, 7);
    EXPECT_THROW(s.write(big.data(), VemoULong(big.size())), VemoError);
    EXPECT_EQ(s.getposition(), 4);  // nothing copied, position unchanged
    // A second lock returns the same pointer, which shows the block did not move. It also raises
    // the count, hence two unlocks below.
    EXPECT_EQ(s.memory.lock(), p);
    s.memory.unlock();
    s.memory.unlock();
}

// The bytes lent in place are those from the position on, the position stays, and the block is
// locked until they are given back: a write that would move it fails meanwhile. A buffered
// stream, whose window may hold newer bytes, lends none.
TEST(VemoMemStream, LendsItsBytesFromThePositionOnInPlace) {
    auto s = stream_of({1, 2, 3, 4, 5, 6});
    s->setposition(2, 0);
    VemoULong count = 99;
    const uint8_t* p = s->lock_bytes_in_place(count);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(std::vector<uint8_t>(p, p + count), (std::vector<uint8_t>{3, 4, 5, 6}));
    EXPECT_EQ(s->getposition(), 2);
    EXPECT_EQ(s->memory.lock_count, 1);
    std::vector<uint8_t> big(size_t(s->memory.getcapacity()) + 1, 7);
    EXPECT_THROW(s->write(big.data(), VemoULong(big.size())), VemoError);
    s->unlock_bytes_in_place();
    EXPECT_EQ(s->memory.lock_count, 0);

    // At the end the pointer is still non-null but lends zero bytes; it must still be given back.
    s->setposition(0, 1);
    ASSERT_NE(s->lock_bytes_in_place(count), nullptr);
    EXPECT_EQ(count, 0u);
    s->unlock_bytes_in_place();

    s->set_buffer_size(16);
    count = 99;
    // Buffered, nothing is lent, count is zeroed and no lock is taken.
    EXPECT_EQ(s->lock_bytes_in_place(count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(s->memory.lock_count, 0);
}

TEST(VemoMemStream, BufferedAndUnbufferedGiveTheSameBytes) {
    auto fill = [](VemoMemStream& s) {
        for (int i = 0; i < 3000; ++i) {
            s << int32_t(i * 7919) << uint8_t(i) << std::string(size_t(i % 5), 'q') << (i % 3 == 0) << float(i) * 0.5f
              << double(i) / 3.0 << int16_t(-i);
        }
    };
    VemoMemStream plain, buffered;
    buffered.set_buffer_size(2048);
    fill(plain);
    fill(buffered);
    // The buffered stream's last window only reaches the block after flush_buffer.
    buffered.flush_buffer();
    EXPECT_EQ(stream_bytes(plain), stream_bytes(buffered));

    buffered.setposition(0, 0);
    bool all = true;
    for (int i = 0; i < 3000; ++i) {
        int32_t a;
        uint8_t b;
        std::string c;
        bool d;
        float e;
        double f;
        int16_t g;
        buffered >> a >> b >> c >> d >> e >> f >> g;
        all = all && a == i * 7919 && b == uint8_t(i) && c == std::string(size_t(i % 5), 'q') && d == (i % 3 == 0) &&
              e == float(i) * 0.5f && f == double(i) / 3.0 && g == int16_t(-i);
    }
    EXPECT_TRUE(all);
    EXPECT_EQ(VemoULong(buffered.getposition()), buffered.getsize());
}

TEST(VemoMemStream, BufferedShortReadAtTheEndKeepsTheVariable) {
    auto s = stream_of({1, 2, 3, 4, 5, 6});
    s->set_buffer_size(4);
    int32_t a = 0, b = 99;
    *s >> a >> b;
    // The first four bytes make a; only two remain for b, so b stays 99 while the position still
    // reaches 6.
    EXPECT_EQ(a, 0x01020304);
    EXPECT_EQ(b, 99);
    EXPECT_EQ(s->getposition(), 6);
}

TEST(VemoMemStream, WritingFourMegabytesGrowsTheBlockGeometrically) {
    VemoMemStream s;
    int moves = 0;
    void* last = nullptr;
    // 2^20 int32 values make 4 MiB. Sampling the block address every 1024 writes counts moves, so
    // fewer than 64 shows that the capacity grows by multiplying rather than by fixed steps.
    for (int32_t i = 0; i < (1 << 20); ++i) {
        s << i;
        if ((i & 1023) == 0) {
            void* now = s.memory.lock();
            s.memory.unlock();
            if (now != last) ++moves;
            last = now;
        }
    }
    EXPECT_EQ(s.getsize(), 4u << 20);
    EXPECT_GE(s.memory.getcapacity(), s.memory.getsize());
    EXPECT_LT(moves, 64);
}
