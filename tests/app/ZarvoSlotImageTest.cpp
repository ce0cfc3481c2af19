#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QMimeData>

#include <vector>

#include "Graphics/LibpngReference.h"
#include "ZarvoAppFixture.h"
#include "core/ZarvoPalette.h"
#include "qt/ZarvoImageView.h"
#include "qt/ZarvoPalettePanel.h"
#include "qt/ZarvoSlotImage.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The first pixels of a slot image.
Bytes firstPixels(const ZarvoRGBAImage& image, int n) {
    return Bytes(image.pixels.begin(), image.pixels.begin() + std::min<size_t>(image.pixels.size(), size_t(n) * 4));
}

QImage fromPng(const std::vector<uint8_t>& png) {
    return QImage::fromData(png.data(), int(png.size()), "PNG");
}

using ZarvoSlotImageTest = ZarvoAppFixture;

// Sources of every depth, written with libpng or made in memory, become the stated RGBA bytes
// once they reach a slot through the image view.
TEST_F(ZarvoSlotImageTest, EveryDepthGivesTheStatedRGBABytes) {
    RefEncodeOptions rgba;
    RefEncodeOptions rgb;
    rgb.color_type = PNG_COLOR_TYPE_RGB;
    RefEncodeOptions grey16;
    grey16.color_type = PNG_COLOR_TYPE_GRAY;
    grey16.bit_depth = 16;
    RefEncodeOptions greyAlpha;
    greyAlpha.color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
    RefEncodeOptions grey;
    grey.color_type = PNG_COLOR_TYPE_GRAY;
    RefEncodeOptions indexed;
    indexed.color_type = PNG_COLOR_TYPE_PALETTE;

    QImage rgb565(2, 1, QImage::Format_RGB16);
    reinterpret_cast<uint16_t*>(rgb565.scanLine(0))[0] = 0xF800;  // red
    reinterpret_cast<uint16_t*>(rgb565.scanLine(0))[1] = 0x07E0;  // green
    QImage indexed8(2, 1, QImage::Format_Indexed8);
    indexed8.setColorTable({qRgba(10, 20, 30, 255), qRgba(200, 100, 50, 128)});
    indexed8.scanLine(0)[0] = 1;
    indexed8.scanLine(0)[1] = 0;

    const struct {
        const char* what;
        QImage source;
        Bytes expected;  // the first two pixels, R G B A
    } cases[] = {
        {"32 bpp RGBA png", fromPng(libpng_encode(2, 1, {1, 2, 3, 4, 250, 251, 252, 253}, 8, rgba)),
         {1, 2, 3, 4, 250, 251, 252, 253}},
        {"24 bpp RGB png", fromPng(libpng_encode(2, 1, {1, 2, 3, 200, 100, 50}, 6, rgb)),
         {1, 2, 3, 255, 200, 100, 50, 255}},
        {"16 bpp grey png", fromPng(libpng_encode(2, 1, {0x12, 0x34, 0xFF, 0xFF}, 4, grey16)),
         {0x12, 0x12, 0x12, 255, 255, 255, 255, 255}},
        {"16 bpp grey+alpha png", fromPng(libpng_encode(2, 1, {90, 255, 30, 255}, 4, greyAlpha)),
         {90, 90, 90, 255, 30, 30, 30, 255}},
        {"16 bpp RGB565 image", rgb565, {255, 0, 0, 255, 0, 255, 0, 255}},
        {"8 bpp grey png", fromPng(libpng_encode(2, 1, {0, 77}, 2, grey)), {0, 0, 0, 255, 77, 77, 77, 255}},
        {"indexed png", fromPng(libpng_encode(2, 1, {1, 0}, 2, indexed, {{10, 20, 30}, {200, 100, 50}})),
         {200, 100, 50, 255, 10, 20, 30, 255}},
        {"indexed image with alpha", indexed8, {200, 100, 50, 128, 10, 20, 30, 255}},
    };
    ZarvoPalette palette;
    ZarvoPalettePanel panel(palette);
    for (const auto& c : cases) {
        ASSERT_FALSE(c.source.isNull()) << c.what;
        QMimeData data;
        data.setImageData(c.source);
        ASSERT_TRUE(panel.imageView()->takeMimeData(&data)) << c.what;
        const ZarvoRGBAImage slot = palette.slotImage(0);
        ASSERT_EQ(slot.width, 2) << c.what;
        ASSERT_EQ(slot.height, 1) << c.what;
        EXPECT_EQ(firstPixels(slot, 2), c.expected) << c.what;
    }
}

TEST_F(ZarvoSlotImageTest, RowsArePackedWithoutQtsPadding) {
    QImage odd(3, 2, QImage::Format_RGB888);  // 9-byte rows, padded to 12 by Qt
    odd.fill(QColor(7, 8, 9));
    odd.setPixelColor(2, 1, QColor(1, 1, 1));
    const ZarvoRGBAImage image = zarvoRGBAImageFrom(odd);
    ASSERT_TRUE(image.valid());
    EXPECT_EQ(image.pixels.size(), 24u);
    EXPECT_EQ(Bytes(image.pixels.end() - 4, image.pixels.end()), (Bytes{1, 1, 1, 255}));
    const QImage back = zarvoQImageFrom(image);
    EXPECT_EQ(back.pixelColor(2, 1), QColor(1, 1, 1));
    EXPECT_EQ(back.pixelColor(0, 0), QColor(7, 8, 9));
    EXPECT_TRUE(zarvoRGBAImageFrom(QImage()).empty());
    ZarvoRGBAImage bad{2, 2, Bytes(3)};
    EXPECT_TRUE(zarvoQImageFrom(bad).isNull());
}

}  // namespace
