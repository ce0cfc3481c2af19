// User image slots: images handed over by the panel, stored data read back, the PNG saved.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "ErrorIdOf.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoDrawLock.h"
#include "Graphics/LibpngReference.h"
#include "Stream/VemoMemStream.h"
#include "core/ZarvoPalette.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct StoredCase {
    const char* name;
    int colorType;
    int bitDepth;
    Bytes rows;       // two pixels, one row, as stored
    std::vector<png_color> palette;
    Bytes expected;   // the slot's RGBA
};

// The record a canvas writes of w x h pixels given in memory order, with its flags.
Bytes canvasRecord(int32_t w, int32_t h, const Bytes& pixels, VemoULong flags) {
    VemoCanvas c;
    c.flags = flags;
    c.create(w, h, nullptr);
    {
        VemoDrawLock lock(c, 3);
        std::memcpy(c.pixels, pixels.data(), pixels.size());
        lock.release();
    }
    VemoMemStream record;
    c.write_class(record);
    record.setposition(0, 0);
    Bytes bytes(size_t(record.getsize()));
    record.read(bytes.data(), VemoULong(bytes.size()));
    return bytes;
}

}  // namespace

// Stored slot data of 32, 24, 16 (grey with alpha, or one 16-bit grey sample) and 8 bits a pixel
// and indexed, written by libpng.
TEST(ZarvoSlotImage, StoredImagesOfEveryLayoutGiveRGBA) {
    const StoredCase cases[] = {
        {"32-bit RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4, 250, 251, 252, 253}, {}, {1, 2, 3, 4, 250, 251, 252, 253}},
        {"24-bit RGB", PNG_COLOR_TYPE_RGB, 8, {10, 20, 30, 40, 50, 60}, {}, {10, 20, 30, 255, 40, 50, 60, 255}},
        {"16-bit grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, {77, 128, 200, 0}, {}, {77, 77, 77, 128, 200, 200, 200, 0}},
        {"8-bit grey", PNG_COLOR_TYPE_GRAY, 8, {0, 99}, {}, {0, 0, 0, 255, 99, 99, 99, 255}},
        {"16-bit grey (the high byte counts)", PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xAB, 0xCD}, {},
         {0x12, 0x12, 0x12, 255, 0xAB, 0xAB, 0xAB, 255}},
        {"indexed", PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{9, 8, 7}, {200, 100, 50}}, {200, 100, 50, 255, 9, 8, 7, 255}},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.name);
        RefEncodeOptions o;
        o.color_type = c.colorType;
        o.bit_depth = c.bitDepth;
        const Bytes png = libpng_encode(2, 1, c.rows, c.rows.size(), o, c.palette);
        ZarvoPalette palette;
        palette.loadSlotFromData(5, png.data(), png.size());
        const ZarvoRGBAImage img = palette.slotImage(5);
        EXPECT_EQ(img.width, 2);
        EXPECT_EQ(img.height, 1);
        EXPECT_EQ(img.pixels, c.expected);
        EXPECT_FALSE(palette.slotDirty(5)) << "read back, not replaced";
        EXPECT_TRUE(palette.slotsToSave().empty());
    }
}

TEST(ZarvoSlotImage, CorruptStoredDataLeavesTheSlotEmpty) {
    ZarvoPalette palette;
    palette.imageChanged(5, ZarvoRGBAImage{1, 1, {1, 2, 3, 4}});
    const Bytes junk{0x89, 'P', 'N', 'G', 1, 2, 3};
    EXPECT_EQ(error_id_of([&] { palette.loadSlotFromData(5, junk.data(), junk.size()); }), vrx_Err_BadFormat);
    EXPECT_FALSE(palette.slotHasImage(5));
    EXPECT_TRUE(palette.slotImage(5).empty());
    EXPECT_NE(error_id_of([&] { palette.loadSlotFromData(6, nullptr, 0); }), -1);
    EXPECT_FALSE(palette.slotHasImage(6));
}

TEST(ZarvoSlotImage, LargeImagesAreScaledDownToATile) {
    ZarvoRGBAImage big;
    big.width = 2000;
    big.height = 1000;
    big.pixels.assign(size_t(2000) * 1000 * 4, 200);
    ZarvoPalette palette;
    palette.imageChanged(0, big);
    const ZarvoRGBAImage slot = palette.slotImage(0);
    EXPECT_EQ(slot.width, 512);
    EXPECT_EQ(slot.height, 256);
    EXPECT_EQ(slot.pixels, Bytes(size_t(512) * 256 * 4, 200)) << "a uniform image stays uniform";

    // Stored data larger than a tile is scaled when read too.
    RefEncodeOptions o;
    const Bytes rows(size_t(600) * 700 * 4, 90);
    const Bytes png = libpng_encode(600, 700, rows, 600 * 4, o);
    palette.loadSlotFromData(1, png.data(), png.size());
    EXPECT_EQ(palette.slotImage(1).width, 439);
    EXPECT_EQ(palette.slotImage(1).height, 512);
}

TEST(ZarvoSlotImage, ImagesThatDisagreeWithTheirSizeAreRefused) {
    ZarvoPalette palette;
    EXPECT_EQ(error_id_of([&] { palette.imageChanged(2, ZarvoRGBAImage{2, 2, {1, 2, 3}}); }), vrx_Err_InvalidParameter);
    EXPECT_FALSE(palette.slotHasImage(2));
    EXPECT_FALSE(palette.slotDirty(2));
}

// What quitting writes: the PNG of the slot's canvas, which libpng decodes to the same pixels.
TEST(ZarvoSlotImage, SavedPNGDecodesToTheSlot) {
    ZarvoPalette palette;
    ZarvoRGBAImage img{3, 2, {}};
    for (int i = 0; i < 24; ++i) img.pixels.push_back(uint8_t(i * 10));
    palette.imageChanged(7, img);
    EXPECT_EQ(palette.slotsToSave(), (std::vector<int32_t>{7}));
    const Bytes png = palette.slotPNG(7);
    const RefImage decoded = libpng_decode(png);
    EXPECT_EQ(decoded.width, 3u);
    EXPECT_EQ(decoded.height, 2u);
    EXPECT_EQ(decoded.rgba, img.pixels);
    EXPECT_TRUE(palette.slotPNG(8).empty());
}

// A slot stored as a canvas record whose pixels are kept A, R, G, B reads as R, G, B, A, like a
// document's tile: the slot, its PNG and a slot scaled down to a tile all agree.
TEST(ZarvoSlotImage, AlphaFirstCanvasRecordsGiveRGBA) {
    struct Case {
        const char* name;
        int32_t width, height;
        int32_t slotWidth, slotHeight;
    };
    for (const Case& c : {Case{"small", 2, 1, 2, 1}, Case{"larger than a tile", 1024, 2, 512, 1}}) {
        SCOPED_TRACE(c.name);
        Bytes argb, rgba;
        for (int32_t i = 0; i < c.width * c.height; ++i) {
            // Alpha 40, red 10, green 20, blue 30: uniform, so scaling keeps it.
            argb.insert(argb.end(), {40, 10, 20, 30});
            rgba.insert(rgba.end(), {10, 20, 30, 40});
        }
        const Bytes record = canvasRecord(c.width, c.height, argb, vrc_CanvasARGB);
        ZarvoPalette palette;
        palette.loadSlotFromData(4, record.data(), record.size());
        const ZarvoRGBAImage slot = palette.slotImage(4);
        ASSERT_EQ(slot.width, c.slotWidth);
        ASSERT_EQ(slot.height, c.slotHeight);
        EXPECT_EQ(slot.pixels, Bytes(rgba.begin(), rgba.begin() + long(slot.pixels.size())));
        const RefImage saved = libpng_decode(palette.slotPNG(4));
        EXPECT_EQ(saved.rgba, slot.pixels);
    }
}
