// Offscreen buffers with their own pixels: fills read back as native pixels, clipping, rows
// longer than 16-bit counts reach, locks, and drawing into a dummy-driver window.
#include <cerrno>
#include <cstring>

#include "Application/VemoSingleWindow.h"
#include "Core/VemoMessageIds.h"
#include "ErrorIdOf.h"
#include "OS/Linux/Application/WindowFixtures.h"
#include "OS/Linux/Graphics/Core/VemoLnxOffscreenBuffer.h"
#include "fakes/MessageRecorder.h"

namespace {

using Buffers = std::list<VemoOffscreenBuffer*>;

// Reads the native pixel of type T at column x, row y. It locks the buffer so that get_pixmap
// hands back a base address, since unlocked it gives null. It copies sizeof(T) bytes from base +
// y*rowbytes + x*sizeof(T), then unlocks, leaving the lock count as it found it. For a
// 5-pixel-wide 32-bit buffer, whose 20-byte rows are padded to 32, pixel (4, 2) starts at byte
// 2*32 + 4*4 = 80.
template <class T>
T pixel(VemoOffscreenBuffer& buffer, VemoLong x, VemoLong y) {
    buffer.lock();
    void* base = nullptr;
    VemoLong rowbytes = 0;
    buffer.get_pixmap(base, rowbytes);
    T value{};
    // memcpy rather than a cast, so the read does not depend on the address being aligned for T.
    std::memcpy(&value, static_cast<uint8_t*>(base) + y * rowbytes + x * VemoLong(sizeof(T)), sizeof(T));
    buffer.unlock();
    return value;
}

// Builds the engine on first use only, so a test that never calls engine() has none. TearDown
// destroys it before the base fixture's own teardown runs.
struct OffscreenTest : WindowTest {
    VemoLnxVideoEngine& engine() {
        if (engine_ == nullptr) engine_ = std::make_unique<VemoLnxVideoEngine>(nullptr, vrx_Engine_Platform);
        return *engine_;
    }
    void TearDown() override {
        engine_.reset();
        WindowTest::TearDown();
    }
    std::unique_ptr<VemoLnxVideoEngine> engine_;
};

TEST_F(OffscreenTest, FillsWriteTheTopBitsOfEachChannelAsNativePixels) {
    auto* b16 = engine().create_offscreen_buffer(5, 3, vrx_Offscreen16);
    auto* b32 = engine().create_offscreen_buffer(5, 3, vrx_Offscreen32);
    EXPECT_EQ(static_cast<VemoLnxOffscreenBuffer*>(b16)->depth(), 16);
    EXPECT_EQ(static_cast<VemoLnxOffscreenBuffer*>(b32)->depth(), 32);
    // Each channel keeps its top bits. In 16 bits, red 65535 gives 0x1F at bits 10 to 14 and blue
    // gives 0x1F at bits 0 to 4, so 0x7C00 | 0x1F = 0x7C1F. In 32 bits, 0x1234, 0xABCD and 0xFFFF
    // keep their high bytes 0x12, 0xAB and 0xFF as 0x0012ABFF.
    b16->fill(VemoRGBColor{65535, 0, 65535}, nullptr);
    b32->fill(VemoRGBColor{0x1234, 0xABCD, 0xFFFF}, nullptr);
    for (VemoLong y = 0; y < 3; ++y) {
        for (VemoLong x = 0; x < 5; ++x) {
            EXPECT_EQ(pixel<uint16_t>(*b16, x, y), 0x7C1F);
            EXPECT_EQ(pixel<uint32_t>(*b32, x, y), 0x0012ABFFu);
        }
    }
    // Any format other than 0 is 32 bits deep.
    auto* other = new VemoLnxOffscreenBuffer(&engine(), 2, 2, vrx_OffscreenBufferPixelFormat(7));
    EXPECT_EQ(other->depth(), 32);
    // A buffer made with the constructor rather than create_offscreen_buffer is expected on the
    // engine's list too, after the others, in the order all three were made.
    EXPECT_EQ(engine().offscreen_buffers, (Buffers{b16, b32, other}));
}

TEST_F(OffscreenTest, FillRectanglesAreClippedToTheBuffer) {
    // Rectangles are left, top, right, bottom, with right and bottom excluded, as the check below
    // reads them. filled is the part inside the 10 by 10 buffer, so a rectangle that only touches
    // an edge fills nothing, and neither does an empty or a reversed one.
    struct Case {
        const char* what;
        VemoRect rect;
        VemoRect filled;  // empty when nothing is filled
    };
    const Case cases[] = {
        {"corner over the top left", {-5, -5, 3, 2}, {0, 0, 3, 2}},
        {"inside", {2, 3, 5, 7}, {2, 3, 5, 7}},
        {"over every edge", {-1, -1, 20, 20}, {0, 0, 10, 10}},
        {"starting at the right edge", {10, 0, 12, 5}, {0, 0, 0, 0}},
        {"starting at the bottom edge", {0, 10, 5, 12}, {0, 0, 0, 0}},
        {"ending at the left edge", {-4, 0, 0, 5}, {0, 0, 0, 0}},
        {"ending at the top edge", {0, -4, 5, 0}, {0, 0, 0, 0}},
        {"empty", {4, 4, 4, 8}, {0, 0, 0, 0}},
        {"reversed", {6, 6, 2, 2}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* buffer = engine().create_offscreen_buffer(10, 10, vrx_Offscreen32);
        // Black first, so that every pixel the clipped fill leaves alone reads 0 and every white
        // one reads 0x00FFFFFF.
        buffer->fill(VemoRGBColor{0, 0, 0}, nullptr);
        buffer->fill(VemoRGBColor{0xFFFF, 0xFFFF, 0xFFFF}, &c.rect);
        for (VemoLong y = 0; y < 10; ++y) {
            for (VemoLong x = 0; x < 10; ++x) {
                const bool inside = x >= c.filled.left && x < c.filled.right && y >= c.filled.top && y < c.filled.bottom;
                // ASSERT stops the case at its first wrong pixel rather than reporting up to 100.
                ASSERT_EQ(pixel<uint32_t>(*buffer, x, y), inside ? 0x00FFFFFFu : 0u) << x << "," << y;
            }
        }
        delete buffer;
    }
}

TEST_F(OffscreenTest, LongRowsAreFilledToTheLastPixel) {
    // Rows of 36000 and 40000 bytes: beyond what a signed 16-bit count can say.
    auto* wide32 = engine().create_offscreen_buffer(9000, 2, vrx_Offscreen32);
    auto* wide16 = engine().create_offscreen_buffer(20000, 2, vrx_Offscreen16);
    wide32->fill(VemoRGBColor{0xFFFF, 0, 0}, nullptr);
    wide16->fill(VemoRGBColor{0, 0xFFFF, 0}, nullptr);
    for (VemoLong y = 0; y < 2; ++y) {
        // Pixel 8191 of the 32-bit row starts at byte 32764, and pixel 16383 of the 16-bit row
        // starts at byte 32766: the last offsets a signed 16-bit count holds. The last pixels lie
        // well past that. Red 0xFFFF keeps its top byte in bits 16 to 23.
        for (const VemoLong x : {VemoLong(0), VemoLong(8191), VemoLong(8999)}) EXPECT_EQ(pixel<uint32_t>(*wide32, x, y), 0x00FF0000u);
        // Green 0xFFFF in 16 bits keeps 0x1F at bits 5 to 9, which is 0x03E0.
        for (const VemoLong x : {VemoLong(0), VemoLong(16383), VemoLong(19999)}) EXPECT_EQ(pixel<uint16_t>(*wide16, x, y), 0x03E0);
    }
}

TEST_F(OffscreenTest, RowsArePaddedTo16BytesAndThePixmapIsThereOnlyWhileLocked) {
    auto* buffer = engine().create_offscreen_buffer(9001, 3, vrx_Offscreen32);
    // Starts from non-null values to show that get_pixmap, while unlocked, overwrites both, with
    // null and 0.
    void* base = reinterpret_cast<void*>(1);
    VemoLong rowbytes = 1;
    buffer->get_pixmap(base, rowbytes);
    EXPECT_EQ(base, nullptr);
    EXPECT_EQ(rowbytes, 0);
    buffer->lock();
    buffer->get_pixmap(base, rowbytes);
    EXPECT_NE(base, nullptr);
    // 9001 pixels of 4 bytes make 36004, rounded up to the next multiple of 16, which is 36016.
    EXPECT_EQ(rowbytes, 36016);  // not masked to 13 bits
    void* const first = base;
    // Locks nest: after two locks and one unlock the pixels stay addressable, at the same address.
    buffer->lock();
    buffer->unlock();
    buffer->get_pixmap(base, rowbytes);
    EXPECT_EQ(base, first);
    EXPECT_EQ(rowbytes, 36016);
    buffer->unlock();
    buffer->get_pixmap(base, rowbytes);
    EXPECT_EQ(base, nullptr);

    // An unlock without a lock is ignored: the next lock still makes the pixels addressable.
    buffer->unlock();
    EXPECT_EQ(static_cast<VemoLnxOffscreenBuffer*>(buffer)->lock_count, 0);
    buffer->lock();
    buffer->get_pixmap(base, rowbytes);
    // The pixels come back at the address they had under the first lock.
    EXPECT_EQ(base, first);
    buffer->unlock();

    auto* narrow = engine().create_offscreen_buffer(3, 1, vrx_Offscreen16);
    narrow->lock();
    narrow->get_pixmap(base, rowbytes);
    // 3 pixels of 2 bytes make 6, padded up to 16.
    EXPECT_EQ(rowbytes, 16);
    narrow->unlock();
}

TEST_F(OffscreenTest, BadSizesRaiseAndLeaveTheEngineListAsItWas) {
    // kept is the one buffer that must remain on the engine's list after every failed creation.
    auto* kept = engine().create_offscreen_buffer(4, 4, vrx_Offscreen32);
    struct Case {
        VemoLong width, height;
        int error;
        int32_t code;
    };
    // Negative sizes are expected to fail as an OS error with EINVAL. 16384 by 16385 pixels at 4
    // bytes is 1,073,807,360 bytes. 0x7FFFFFFF pixels at 4 bytes is past what a 32-bit signed
    // count holds. Both of these are expected as out of memory with code 0.
    const Case cases[] = {
        {-1, 4, vrx_Err_OSError, EINVAL},
        {4, -1, vrx_Err_OSError, EINVAL},
        {16384, 16385, vrx_Err_OutOfMemory, 0},
        {0x7FFFFFFF, 1, vrx_Err_OutOfMemory, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        try {
            engine().create_offscreen_buffer(c.width, c.height, vrx_Offscreen32);
            ADD_FAILURE() << "no error";
        } catch (const VemoError& e) {
            EXPECT_EQ(e.error_id, c.error);
            EXPECT_EQ(e.result_code, c.code);
        }
        // A failed creation must not leave a half-made buffer on the engine's list.
        EXPECT_EQ(engine().offscreen_buffers, (Buffers{kept}));
    }
    // An empty buffer fills nothing.
    auto* empty = engine().create_offscreen_buffer(0, 5, vrx_Offscreen32);
    // A width of zero is a valid size, and filling such a buffer must touch no memory.
    empty->fill(VemoRGBColor{1, 2, 3}, nullptr);
}

TEST_F(OffscreenTest, DeletingOneOfThreeTellsItsListenersOnceAndKeepsTheOthersInOrder) {
    auto* a = engine().create_offscreen_buffer(2, 2, vrx_Offscreen32);
    auto* b = engine().create_offscreen_buffer(2, 2, vrx_Offscreen16);
    auto* c = engine().create_offscreen_buffer(2, 2, vrx_Offscreen32);
    std::vector<VemoLong> log;
    MessageRecorder port(&log);
    // Only b has a listener, so the log holds exactly one message: b's deletion.
    b->addlistener(&port);
    delete b;
    EXPECT_EQ(log, (std::vector<VemoLong>{vrsg_OffscreenBufferDeleted}));
    // The remaining buffers keep their creation order.
    EXPECT_EQ(engine().offscreen_buffers, (Buffers{a, c}));
}

TEST_F(OffscreenTest, DrawPutsThePixelsAtTheirPlaceAndClipsAtTheWindowsEdge) {
    VemoSingleWindow window(nullptr, true, false);
    for (const auto format : {vrx_Offscreen32, vrx_Offscreen16}) {
        SCOPED_TRACE(format);
        // Black before each format, so any window pixel the draw does not reach reads 0.
        paint_surface(window, 0x000000);
        auto* buffer = engine().create_offscreen_buffer(20, 10, format);
        buffer->fill(VemoRGBColor{0xFFFF, 0, 0}, nullptr);
        // The buffer is red with its bottom-right 5 by 5 corner blue (x 15 to 19, y 5 to 9). Drawn
        // at (30, 40), it covers x 30 to 49 and y 40 to 49. Window (49, 44) is buffer (19, 4),
        // just above the blue corner, and (49, 49) is buffer (19, 9), inside it. The last four
        // pixel checks are the pixels just outside each edge.
        const VemoRect corner{15, 5, 20, 10};
        buffer->fill(VemoRGBColor{0, 0, 0xFFFF}, &corner);
        buffer->draw(&window, 30, 40);
        EXPECT_EQ(pixel_at(window, 30, 40), 0xFF0000u);
        EXPECT_EQ(pixel_at(window, 49, 44), 0xFF0000u);
        EXPECT_EQ(pixel_at(window, 49, 49), 0x0000FFu);
        EXPECT_EQ(pixel_at(window, 29, 40), 0u);
        EXPECT_EQ(pixel_at(window, 50, 40), 0u);
        EXPECT_EQ(pixel_at(window, 30, 39), 0u);
        EXPECT_EQ(pixel_at(window, 30, 50), 0u);
        // draw locks the buffer itself and is expected to leave it unlocked.
        EXPECT_EQ(static_cast<VemoLnxOffscreenBuffer*>(buffer)->lock_count, 0);

        // Over the right and bottom edges, and from before the left and top.
        paint_surface(window, 0x000000);
        // At (310, 315), window pixel (319, 319) is buffer pixel (9, 4), which is red. Window
        // (309, 319) lies left of the buffer and stays black.
        buffer->draw(&window, 310, 315);
        EXPECT_EQ(pixel_at(window, 319, 319), 0xFF0000u);
        EXPECT_EQ(pixel_at(window, 309, 319), 0u);
        // At (-15, -5), window (0, 0) is buffer (15, 5) and window (4, 4) is buffer (19, 9), both
        // in the blue corner. Window (5, 0) would be column 20, one past the buffer's last.
        buffer->draw(&window, -15, -5);
        EXPECT_EQ(pixel_at(window, 0, 0), 0x0000FFu);
        EXPECT_EQ(pixel_at(window, 4, 4), 0x0000FFu);
        EXPECT_EQ(pixel_at(window, 5, 0), 0u);
        delete buffer;
    }
    // A window without a system window is left alone.
    VemoSingleWindow deferred(nullptr, true, true);
    auto* buffer = engine().create_offscreen_buffer(4, 4, vrx_Offscreen32);
    buffer->draw(&deferred, 0, 0);
    // Neither the deferred window nor a null one may fault; the only check is that both calls
    // return.
    buffer->draw(nullptr, 0, 0);
}

}  // namespace
