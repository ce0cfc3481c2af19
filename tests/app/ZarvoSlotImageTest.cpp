#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <string>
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

// What an image copied in another program looks like on the X clipboard to Qt: the PNG's bytes,
// and an image that Qt decodes from them when asked for one.
class ClipboardPng : public QMimeData {
public:
    explicit ClipboardPng(const std::vector<uint8_t>& png)
        : png_(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())) {}
    QStringList formats() const override { return {"image/png", "application/x-qt-image"}; }
    bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        if (type == "image/png") return png_;
        if (type == "application/x-qt-image") return QImage::fromData(png_, "PNG");
        return {};
    }

private:
    QByteArray png_;
};

// A 48 x 48 PNG of every sample layout: a green ground with a magenta disc (for palette and
// grey images, index and grey values that stand for them) and, where there is a transparent
// colour, the disc in that colour with a ring of colours one step from it (one sample apart, for
// 16 bits apart in the low byte only). Palette images have two entries of the same colour that
// the transparency chunk tells apart.
struct PngKind {
    int colorType;
    int depth;
    bool transparency;
    bool interlace = false;
};

std::string kindName(const PngKind& k) {
    static const char* const types[] = {"grey", "?", "RGB", "palette", "grey+alpha", "?", "RGBA"};
    return std::string(types[k.colorType]) + " " + std::to_string(k.depth) + " bit" +
           (k.transparency ? " with tRNS" : "") + (k.interlace ? ", interlaced" : "");
}

std::vector<uint8_t> makePng(const PngKind& k) {
    constexpr int side = 48;
    const int channels = k.colorType == PNG_COLOR_TYPE_RGB        ? 3
                         : k.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : k.colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                    : 1;
    const uint32_t top = (1u << k.depth) - 1;
    // The disc's samples, the ground's, and a sample one step from the disc's.
    const auto disc = [&](int c) -> uint32_t {
        if (channels == 1) return k.colorType == PNG_COLOR_TYPE_PALETTE ? 1 : top / 3;
        return c == 1 ? 0 : c == 3 ? top / 2 : top;
    };
    const auto ground = [&](int c) -> uint32_t {
        if (channels == 1) return k.colorType == PNG_COLOR_TYPE_PALETTE ? 0 : top;
        return c == 1 ? top : c == 3 ? top : top / 5;
    };
    const auto near = [&](int c) -> uint32_t {
        const uint32_t v = disc(c);
        // The disc's colour, told apart by its alpha (where the depth leaves room for it).
        if (k.colorType == PNG_COLOR_TYPE_PALETTE) return std::min<uint32_t>(2, top);
        if (c != 0) return v;
        return k.depth == 16 ? (v ^ 1u) : (v == 0 ? 1 : v - 1);
    };
    const size_t rowBytes = (size_t(side) * size_t(channels) * size_t(k.depth) + 7) / 8;
    std::vector<uint8_t> rows(rowBytes * side, 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int dx = x - side / 2, dy = y - side / 2, r2 = dx * dx + dy * dy;
            for (int c = 0; c < channels; ++c) {
                const uint32_t v = r2 < 100 ? disc(c) : r2 < 196 ? near(c) : (x + y) % 7 == 0 ? disc(c) : ground(c);
                const size_t bit = (size_t(x) * size_t(channels) + size_t(c)) * size_t(k.depth);
                uint8_t* row = rows.data() + size_t(y) * rowBytes;
                if (k.depth == 16) {
                    row[bit / 8] = uint8_t(v >> 8);
                    row[bit / 8 + 1] = uint8_t(v);
                } else if (k.depth == 8) {
                    row[bit / 8] = uint8_t(v);
                } else {
                    row[bit / 8] |= uint8_t(v << (8 - k.depth - bit % 8));
                }
            }
        }
    RefEncodeOptions o;
    o.color_type = k.colorType;
    o.bit_depth = k.depth;
    o.interlace = k.interlace;
    std::vector<png_color> palette;
    if (k.colorType == PNG_COLOR_TYPE_PALETTE) {
        palette = {{20, 200, 40}, {220, 30, 210}, {220, 30, 210}, {90, 90, 90}};
        palette.resize(std::min<size_t>(palette.size(), size_t(top) + 1));
        if (k.transparency) o.trans_alpha = {255, 0, 128};
        o.trans_alpha.resize(std::min(o.trans_alpha.size(), palette.size()));
    } else if (k.transparency) {
        o.has_trans_color = true;
        o.trans_color.gray = png_uint_16(disc(0));
        o.trans_color.red = png_uint_16(disc(0));
        o.trans_color.green = png_uint_16(disc(1));
        o.trans_color.blue = png_uint_16(disc(2));
    }
    return libpng_encode(side, side, rows, rowBytes, o, palette);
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

// Every kind of PNG pasted from another program or dropped as a file shows in the slot as libpng
// reads it, a transparent colour or palette alpha included, whatever Qt's own reader makes of it.
TEST_F(ZarvoSlotImageTest, APastedOrDroppedPngIsTakenAsLibpngReadsIt) {
    std::vector<PngKind> kinds;
    for (int depth : {1, 2, 4, 8, 16})
        for (bool t : {false, true}) kinds.push_back({PNG_COLOR_TYPE_GRAY, depth, t});
    for (int depth : {1, 2, 4, 8})
        for (bool t : {false, true}) kinds.push_back({PNG_COLOR_TYPE_PALETTE, depth, t});
    for (int depth : {8, 16}) {
        for (bool t : {false, true}) kinds.push_back({PNG_COLOR_TYPE_RGB, depth, t});
        kinds.push_back({PNG_COLOR_TYPE_GRAY_ALPHA, depth, false});
        kinds.push_back({PNG_COLOR_TYPE_RGB_ALPHA, depth, false});
    }
    kinds.push_back({PNG_COLOR_TYPE_RGB, 16, true, true});
    ZarvoPalette palette;
    ZarvoPalettePanel panel(palette);
    const std::filesystem::path file = root() / "picture.png";
    for (const PngKind& k : kinds) {
        SCOPED_TRACE(kindName(k));
        const std::vector<uint8_t> png = makePng(k);
        const RefImage expected = libpng_decode(png, true);
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        }
        ClipboardPng pasted(png);
        QMimeData dropped;
        dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        for (QMimeData* data : {static_cast<QMimeData*>(&pasted), &dropped}) {
            SCOPED_TRACE(data == &pasted ? "pasted" : "dropped");
            palette.imageChanged(0, {});
            ASSERT_TRUE(panel.imageView()->takeMimeData(data));
            const ZarvoRGBAImage slot = palette.slotImage(0);
            ASSERT_EQ(slot.width, int32_t(expected.width));
            ASSERT_EQ(slot.height, int32_t(expected.height));
            // Pixels differ where their alpha does, or their colour where it shows.
            size_t wrong = 0, first = 0;
            for (size_t i = 0; i < slot.pixels.size(); i += 4) {
                const bool same = slot.pixels[i + 3] == expected.rgba[i + 3] &&
                                  (expected.rgba[i + 3] == 0 ||
                                   std::equal(&slot.pixels[i], &slot.pixels[i] + 3, &expected.rgba[i]));
                if (!same && wrong++ == 0) first = i;
            }
            EXPECT_EQ(wrong, 0u) << "pixels differ, the first at pixel " << first / 4 << ": "
                                 << int(slot.pixels[first / 4 * 4]) << ","
                                 << int(slot.pixels[first / 4 * 4 + 1]) << ","
                                 << int(slot.pixels[first / 4 * 4 + 2]) << ","
                                 << int(slot.pixels[first / 4 * 4 + 3]) << " where libpng reads "
                                 << int(expected.rgba[first / 4 * 4]) << ","
                                 << int(expected.rgba[first / 4 * 4 + 1]) << ","
                                 << int(expected.rgba[first / 4 * 4 + 2]) << ","
                                 << int(expected.rgba[first / 4 * 4 + 3]);
        }
    }
}

// A PNG pasted or dropped is held to the limit Qt keeps for the images its readers make by the
// size it decodes to (4 bytes a pixel, known from its header), whatever the size of its bytes: a
// small file of a large image is refused under a limit, any file is taken with the limit off (0).
TEST_F(ZarvoSlotImageTest, APastedOrDroppedPngIsHeldToQtsAllocationLimitByItsDecodedSize) {
    const int oldLimit = QImageReader::allocationLimit();
    struct Restore {
        int limit;
        ~Restore() { QImageReader::setAllocationLimit(limit); }
    } restore{oldLimit};
    RefEncodeOptions grey;
    grey.color_type = PNG_COLOR_TYPE_GRAY;
    const auto blank = [&](uint32_t width, uint32_t height) {
        return libpng_encode(width, height, std::vector<uint8_t>(size_t(width) * height, 7), width, grey);
    };
    const struct {
        const char* what;
        int limitMB;
        std::vector<uint8_t> png;
        bool taken;
    } cases[] = {
        {"48 x 48 with the limit off", 0, makePng({PNG_COLOR_TYPE_RGB, 8, false}), true},
        {"1024 x 1024 (4 MB) with the limit off", 0, blank(1024, 1024), true},
        {"512 x 512 (1 MB) under 1 MB", 1, blank(512, 512), true},
        {"512 x 513 (a row over 1 MB) under 1 MB", 1, blank(512, 513), false},
        {"1024 x 1024 (4 MB) under 1 MB", 1, blank(1024, 1024), false},
        {"1024 x 1024 (4 MB) under 4 MB", 4, blank(1024, 1024), true},
    };
    ZarvoPalette palette;
    ZarvoPalettePanel panel(palette);
    const std::filesystem::path file = root() / "picture.png";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LT(c.png.size(), 40000u);  // far below any limit itself
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(c.png.data()), std::streamsize(c.png.size()));
        }
        QImageReader::setAllocationLimit(c.limitMB);
        ClipboardPng pasted(c.png);
        QMimeData dropped;
        dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        for (QMimeData* data : {static_cast<QMimeData*>(&pasted), &dropped}) {
            SCOPED_TRACE(data == &pasted ? "pasted" : "dropped");
            palette.imageChanged(0, {});
            EXPECT_EQ(panel.imageView()->takeMimeData(data), c.taken);
            EXPECT_EQ(palette.slotImage(0).empty(), !c.taken);
        }
    }
}

}  // namespace
