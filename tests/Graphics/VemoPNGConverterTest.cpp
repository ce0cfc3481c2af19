#include "Stream/Converter/VemoPNGConverter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "ErrorIdOf.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/LibpngReference.h"
#include "Stream/Converter/VemoCanvasConverter.h"
#include "Stream/StreamBytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

Bytes png_chunk(const char* type, const Bytes& data, uint32_t length_override = 0, bool use_override = false) {
    Bytes b;
    put32(b, use_override ? length_override : uint32_t(data.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (!data.empty()) crc = crc32(crc, data.data(), uInt(data.size()));
    put32(b, uint32_t(crc));
    return b;
}

Bytes ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t ctype, uint8_t interlace = 0) {
    Bytes d;
    put32(d, w);
    put32(d, h);
    d.push_back(depth);
    d.push_back(ctype);
    d.push_back(0);
    d.push_back(0);
    d.push_back(interlace);
    return d;
}

Bytes zlib_of(const Bytes& raw) {
    uLongf n = compressBound(uLong(raw.size()));
    Bytes out(n);
    EXPECT_EQ(compress2(out.data(), &n, raw.data(), uLong(raw.size()), 6), Z_OK);
    out.resize(n);
    return out;
}

const Bytes signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// A PNG of the given chunks, in order.
Bytes png_of(std::initializer_list<Bytes> chunks) {
    Bytes b = signature;
    for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
    return b;
}

Bytes simple_png(uint32_t w, uint32_t h, uint8_t depth, uint8_t ctype, const Bytes& raw_rows,
                 std::initializer_list<Bytes> before_idat = {}) {
    Bytes b = signature;
    const Bytes head = png_chunk("IHDR", ihdr(w, h, depth, ctype));
    b.insert(b.end(), head.begin(), head.end());
    for (const Bytes& c : before_idat) b.insert(b.end(), c.begin(), c.end());
    for (const Bytes& c : {png_chunk("IDAT", zlib_of(raw_rows)), png_chunk("IEND", {})})
        b.insert(b.end(), c.begin(), c.end());
    return b;
}

// Decodes through the format choice into a canvas, as the canvas itself does.
RefImage engine_decode(const Bytes& bytes, VemoCanvas& canvas) {
    auto s = stream_of(bytes);
    auto reader = VemoCanvasConverter::create_best_converter(s.get(), &canvas);
    if (!reader) throw VemoError(vrx_Err_BadFormat, 0, "no reader", __FILE__, __LINE__);
    reader->convert();
    RefImage out;
    out.width = uint32_t(canvas.width);
    out.height = uint32_t(canvas.height);
    out.rgba.resize(size_t(out.width) * out.height * 4);
    if (!out.rgba.empty()) {
        canvas.lock(1);
        std::memcpy(out.rgba.data(), canvas.pixels, out.rgba.size());
        canvas.unlock();
    }
    return out;
}

RefImage engine_decode(const Bytes& bytes) {
    VemoCanvas canvas;
    return engine_decode(bytes, canvas);
}

Bytes read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void expect_same_image(const RefImage& expected, const RefImage& actual) {
    ASSERT_EQ(expected.width, actual.width);
    ASSERT_EQ(expected.height, actual.height);
    for (size_t i = 0; i < expected.rgba.size(); i += 4) {
        if (std::memcmp(&expected.rgba[i], &actual.rgba[i], 4) != 0) {
            const size_t px = i / 4;
            ADD_FAILURE() << "first difference at (" << px % expected.width << ", " << px / expected.width
                          << "): expected " << int(expected.rgba[i]) << "," << int(expected.rgba[i + 1]) << ","
                          << int(expected.rgba[i + 2]) << "," << int(expected.rgba[i + 3]) << " got "
                          << int(actual.rgba[i]) << "," << int(actual.rgba[i + 1]) << ","
                          << int(actual.rgba[i + 2]) << "," << int(actual.rgba[i + 3]);
            return;
        }
    }
}

std::vector<uint8_t> pixel(const RefImage& img, uint32_t x, uint32_t y) {
    const size_t i = (size_t(y) * img.width + x) * 4;
    return {img.rgba[i], img.rgba[i + 1], img.rgba[i + 2], img.rgba[i + 3]};
}

using Px = std::vector<uint8_t>;

}  // namespace

// Every file of the corpus (Pillow and an independent writer: every colour type and depth,
// Adam7, every filter type, split image data, ancillary chunks) decodes as libpng decodes it.
TEST(VemoPNGConverter, CorpusMatchesLibpng) {
    const std::filesystem::path dir = std::filesystem::path(VEMO_TEST_DATA_DIR) / "png";
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".png") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const auto& f : files) {
        SCOPED_TRACE(f.filename().string());
        const Bytes bytes = read_file(f);
        const RefImage ref = libpng_decode(bytes);
        expect_same_image(ref, engine_decode(bytes));
    }
}

// Files that libpng itself writes: every layout, interlaced or not, each filter set, small IDATs.
TEST(VemoPNGConverter, LibpngWrittenFilesMatchLibpng) {
    struct Layout {
        int ctype, depth;
    };
    const Layout layouts[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 2},
                              {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    const int filter_sets[] = {PNG_ALL_FILTERS, PNG_FILTER_PAETH, PNG_FILTER_AVG, PNG_FILTER_SUB | PNG_FILTER_UP};
    std::mt19937 rng(7);
    for (const Layout& l : layouts) {
        const int channels = l.ctype == 2 ? 3 : l.ctype == 4 ? 2 : l.ctype == 6 ? 4 : 1;
        for (bool interlace : {false, true}) {
            for (int filters : filter_sets) {
                const uint32_t w = interlace ? 23 : 41, h = interlace ? 19 : 7;
                const size_t row_bytes = (size_t(w) * channels * l.depth + 7) / 8;
                Bytes rows(row_bytes * h);
                // Gradients with noise, so that the adaptive choice varies from row to row.
                for (uint32_t y = 0; y < h; ++y)
                    for (size_t i = 0; i < row_bytes; ++i)
                        rows[y * row_bytes + i] = uint8_t(i * 3 + y * 5 + (rng() % 9));
                std::vector<png_color> palette;
                if (l.ctype == 3)
                    for (int i = 0; i < (1 << l.depth); ++i)
                        palette.push_back({uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
                RefEncodeOptions o;
                o.color_type = l.ctype;
                o.bit_depth = l.depth;
                o.interlace = interlace;
                o.filters = filters;
                o.idat_size = 64;
                const Bytes file = libpng_encode(w, h, rows, row_bytes, o, palette);
                SCOPED_TRACE("type " + std::to_string(l.ctype) + " depth " + std::to_string(l.depth) +
                             (interlace ? " adam7" : "") + " filters " + std::to_string(filters));
                expect_same_image(libpng_decode(file), engine_decode(file));
            }
        }
    }
}

TEST(VemoPNGConverter, SixteenBitSamplesKeepTheirHighByte) {
    const RefImage img = engine_decode(simple_png(1, 1, 16, 2, {0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
    EXPECT_EQ(pixel(img, 0, 0), (Px{0x12, 0x56, 0x9A, 0xFF}));
}

TEST(VemoPNGConverter, GreyAndAlpha) {
    const RefImage img = engine_decode(simple_png(1, 1, 8, 4, {0, 0x80, 0x40}));
    EXPECT_EQ(pixel(img, 0, 0), (Px{0x80, 0x80, 0x80, 0x40}));
}

TEST(VemoPNGConverter, PaletteIndicesOfSmallDepthsLeftmostInTheHighBits) {
    Bytes plte;
    for (int i = 0; i < 16; ++i) plte.insert(plte.end(), {uint8_t(i), uint8_t(i * 2), uint8_t(i * 3)});
    const RefImage two = engine_decode(simple_png(4, 1, 2, 3, {0, 0x1B}, {png_chunk("PLTE", plte)}));
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(pixel(two, x, 0), (Px{uint8_t(x), uint8_t(x * 2), uint8_t(x * 3), 255}));
    const RefImage four = engine_decode(simple_png(2, 1, 4, 3, {0, 0xA5}, {png_chunk("PLTE", plte)}));
    EXPECT_EQ(pixel(four, 0, 0), (Px{10, 20, 30, 255}));
    EXPECT_EQ(pixel(four, 1, 0), (Px{5, 10, 15, 255}));
}

TEST(VemoPNGConverter, PaletteWithoutPLTEIsWhiteAndBlackAndUnsetEntriesAreOpaqueBlack) {
    const RefImage one = engine_decode(simple_png(2, 1, 1, 3, {0, 0x40}));
    EXPECT_EQ(pixel(one, 0, 0), (Px{255, 255, 255, 255}));
    EXPECT_EQ(pixel(one, 1, 0), (Px{0, 0, 0, 255}));
    // A PLTE of two entries; index 7 was never set.
    const RefImage eight =
        engine_decode(simple_png(2, 1, 8, 3, {0, 1, 7}, {png_chunk("PLTE", {9, 8, 7, 6, 5, 4})}));
    EXPECT_EQ(pixel(eight, 0, 0), (Px{6, 5, 4, 255}));
    EXPECT_EQ(pixel(eight, 1, 0), (Px{0, 0, 0, 255}));
}

TEST(VemoPNGConverter, LowDepthGreyIsARampNotAPalette) {
    struct Case {
        uint8_t depth;
        Bytes row;
        std::vector<uint8_t> greys;
    };
    const Case cases[] = {{1, {0, 0x80}, {255, 0}},
                          {2, {0, 0x1B}, {0, 85, 170, 255}},
                          {4, {0, 0x0F, 0x7A}, {0, 255, 119, 170}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.depth));
        const RefImage img = engine_decode(simple_png(uint32_t(c.greys.size()), 1, c.depth, 0, c.row));
        for (uint32_t x = 0; x < c.greys.size(); ++x) {
            const uint8_t g = c.greys[x];
            EXPECT_EQ(pixel(img, x, 0), (Px{g, g, g, 255}));
        }
    }
}

// Palette images of a depth no palette has, and grey of depths without a ramp, read as palette
// images whose rows hold no index bits: every pixel is entry 0.
TEST(VemoPNGConverter, PaletteOfAnotherDepthDrawsEntryZeroEverywhere) {
    struct Case {
        uint8_t depth, ctype;
        bool with_plte;
    };
    const Case cases[] = {{16, 3, false}, {16, 3, true}, {3, 3, true}, {3, 0, false}, {6, 0, true}, {5, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + " type " + std::to_string(c.ctype));
        std::initializer_list<Bytes> extra = {png_chunk("PLTE", {40, 50, 60, 1, 2, 3})};
        // Three rows, each its filter byte alone.
        const Bytes file = c.with_plte ? simple_png(3, 3, c.depth, c.ctype, {0, 1, 0}, extra)
                                       : simple_png(3, 3, c.depth, c.ctype, {0, 1, 0});
        const RefImage img = engine_decode(file);
        ASSERT_EQ(img.width, 3u);
        ASSERT_EQ(img.height, 3u);
        const Px expected = c.with_plte ? Px{40, 50, 60, 255} : Px{255, 255, 255, 255};
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(pixel(img, x, y), expected) << x << "," << y;
    }
}

TEST(VemoPNGConverter, TRNSChangesNothing) {
    const Bytes plte = {10, 20, 30, 40, 50, 60};
    const Bytes raw = {0, 0, 1};
    const RefImage plain = engine_decode(simple_png(2, 1, 8, 3, raw, {png_chunk("PLTE", plte)}));
    const RefImage with =
        engine_decode(simple_png(2, 1, 8, 3, raw, {png_chunk("PLTE", plte), png_chunk("tRNS", {0, 0})}));
    EXPECT_EQ(pixel(with, 0, 0), (Px{10, 20, 30, 255}));
    EXPECT_EQ(plain.rgba, with.rgba);
}

// Asked for, a tRNS chunk makes the pixels it names transparent exactly as libpng's expansion
// does: palette alpha, and the one transparent grey or RGB colour compared at the full depth (a
// 16-bit sample one apart in its low byte stays opaque), interlaced or not. A tRNS chunk where
// PNG does not allow one, or damaged, is passed over as libpng passes it over.
TEST(VemoPNGConverter, TRNSAskedForMakesThePixelsItNamesTransparentAsLibpngDoes) {
    const auto decode = [](const Bytes& bytes) {
        VemoCanvas canvas;
        auto s = stream_of(bytes);
        auto reader = VemoCanvasConverter::create_best_converter(s.get(), &canvas);
        auto* png = dynamic_cast<VemoPNGConverter*>(reader.get());
        if (!png) throw VemoError(vrx_Err_BadFormat, 0, "no PNG reader", __FILE__, __LINE__);
        png->set_transparency(true);
        png->convert();
        RefImage out;
        out.width = uint32_t(canvas.width);
        out.height = uint32_t(canvas.height);
        out.rgba.resize(size_t(out.width) * out.height * 4);
        canvas.lock(1);
        std::memcpy(out.rgba.data(), canvas.pixels, out.rgba.size());
        canvas.unlock();
        return out;
    };
    // Samples of a 4 x 2 image: the key, the key one apart, and two others; per row.
    struct Case {
        const char* name;
        Bytes png;
        Px first_pixel;  // what the key's pixel becomes
    };
    const auto encoded = [](int ctype, int depth, const Bytes& rows, size_t row_bytes, png_color_16 key,
                            std::vector<png_byte> alpha = {}, bool interlace = false) {
        RefEncodeOptions o;
        o.color_type = ctype;
        o.bit_depth = depth;
        o.interlace = interlace;
        o.trans_alpha = std::move(alpha);
        o.has_trans_color = ctype != 3;
        o.trans_color = key;
        return libpng_encode(4, 2, rows, row_bytes, o,
                             ctype == 3 ? std::vector<png_color>{{9, 8, 7}, {200, 0, 200}, {200, 0, 200}}
                                        : std::vector<png_color>{});
    };
    png_color_16 grey_key{};
    grey_key.gray = 0x1234;
    png_color_16 grey8_key{};
    grey8_key.gray = 0x40;
    png_color_16 grey2_key{};
    grey2_key.gray = 2;
    png_color_16 rgb_key{};
    rgb_key.red = 0xFFFF;
    rgb_key.green = 0x0000;
    rgb_key.blue = 0xFF00;
    png_color_16 rgb8_key{};
    rgb8_key.red = 0xFF;
    rgb8_key.blue = 0xFF;
    const Bytes grey16 = {0x12, 0x34, 0x12, 0x35, 0x00, 0x00, 0xFF, 0xFF,
                          0x12, 0x34, 0x12, 0x34, 0x12, 0x33, 0x00, 0x01};
    const Bytes rgb16 = {0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0xFF, 0, 0, 0xFF, 1, 0xFF, 0xFE, 0, 0, 0xFF, 0,
                         0,    0,    0, 0, 0,    0, 0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0xFF, 0, 1, 0xFF, 0,
                         1,    2,    3, 4, 5,    6, 0xFF, 0xFF, 0, 0, 0xFF, 0};
    const Bytes rgb8 = {0xFF, 0, 0xFF, 0xFF, 0, 0xFE, 1, 2, 3, 0xFF, 0, 0xFF,
                        0xFF, 0, 0xFF, 0xFE, 0, 0xFF, 4, 5, 6, 7,    8, 9};
    const Case cases[] = {
        {"grey 16", encoded(0, 16, grey16, 8, grey_key), {0x12, 0x12, 0x12, 0}},
        {"grey 16 interlaced", encoded(0, 16, grey16, 8, grey_key, {}, true), {0x12, 0x12, 0x12, 0}},
        {"grey 8",
         encoded(0, 8, {0x40, 0x41, 0x40, 0, 0x3F, 0x40, 0x40, 0xFF}, 4, grey8_key),
         {0x40, 0x40, 0x40, 0}},
        {"grey 2", encoded(0, 2, {0x9B, 0x2E}, 1, grey2_key), {0xAA, 0xAA, 0xAA, 0}},
        {"RGB 16", encoded(2, 16, rgb16, 24, rgb_key), {0xFF, 0, 0xFF, 0}},
        {"RGB 8", encoded(2, 8, rgb8, 12, rgb8_key), {0xFF, 0, 0xFF, 0}},
        {"palette 8", encoded(3, 8, {1, 2, 0, 1, 2, 2, 1, 0}, 4, {}, {255, 0, 128}), {200, 0, 200, 0}},
        {"palette 2", encoded(3, 2, {0x61, 0x98}, 1, {}, {255, 0, 128}), {200, 0, 200, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RefImage expected = libpng_decode(c.png, true);
        const RefImage got = decode(c.png);
        expect_same_image(expected, got);
        EXPECT_EQ(pixel(got, 0, 0), c.first_pixel);
        // Without the asking, every pixel stays opaque.
        const RefImage plain = engine_decode(c.png);
        for (size_t i = 3; i < plain.rgba.size(); i += 4) EXPECT_EQ(plain.rgba[i], 255);
    }

    // tRNS chunks PNG does not allow, or damaged: no pixel becomes transparent.
    const Bytes plte = png_chunk("PLTE", {10, 20, 30, 40, 50, 60});
    const Bytes idat8 = png_chunk("IDAT", zlib_of({0, 0, 1}));
    const Bytes idat_rgb = png_chunk("IDAT", zlib_of({0, 1, 2, 3, 1, 2, 3}));
    const Bytes idat_grey = png_chunk("IDAT", zlib_of({0, 5, 5}));
    Bytes bad_crc = png_chunk("tRNS", {0, 5});
    bad_crc.back() ^= 1;
    const Bytes end = png_chunk("IEND", {});
    const struct {
        const char* name;
        Bytes png;
    } ignored[] = {
        {"after the image data",
         png_of({png_chunk("IHDR", ihdr(2, 1, 8, 3)), plte, idat8, png_chunk("tRNS", {0, 0}), end})},
        {"before the palette",
         png_of({png_chunk("IHDR", ihdr(2, 1, 8, 3)), png_chunk("tRNS", {0, 0}), plte, idat8, end})},
        {"longer than the palette",
         png_of({png_chunk("IHDR", ihdr(2, 1, 8, 3)), plte, png_chunk("tRNS", {0, 0, 0}), idat8, end})},
        {"of the wrong length for grey",
         png_of({png_chunk("IHDR", ihdr(2, 1, 8, 0)), png_chunk("tRNS", {0, 5, 0}), idat_grey, end})},
        {"of the wrong length for RGB",
         png_of({png_chunk("IHDR", ihdr(2, 1, 8, 2)), png_chunk("tRNS", {0, 1, 0, 2}), idat_rgb, end})},
        {"with a damaged CRC", png_of({png_chunk("IHDR", ihdr(2, 1, 8, 0)), bad_crc, idat_grey, end})},
        {"for a colour type with alpha",
         png_of({png_chunk("IHDR", ihdr(1, 1, 8, 4)), png_chunk("tRNS", {0, 5}),
                 png_chunk("IDAT", zlib_of({0, 5, 200})), end})},
        {"a second one", png_of({png_chunk("IHDR", ihdr(2, 1, 8, 0)), png_chunk("tRNS", {0, 7}),
                                 png_chunk("tRNS", {0, 5}), idat_grey, end})},
        // An RGB image may suggest a palette; a tRNS chunk before it is out of place as well, and
        // counts as the one tRNS chunk, so that one after the palette is a second one.
        {"before the suggested palette of RGB",
         png_of({png_chunk("IHDR", ihdr(2, 1, 8, 2)), png_chunk("tRNS", {0, 1, 0, 2, 0, 3}), plte, idat_rgb, end})},
        {"before and after the suggested palette of RGB",
         png_of({png_chunk("IHDR", ihdr(2, 1, 8, 2)), png_chunk("tRNS", {0, 1, 0, 2, 0, 3}), plte,
                 png_chunk("tRNS", {0, 1, 0, 2, 0, 3}), idat_rgb, end})},
    };
    for (const auto& c : ignored) {
        SCOPED_TRACE(c.name);
        const RefImage got = decode(c.png);
        expect_same_image(libpng_decode(c.png, true), got);
        expect_same_image(engine_decode(c.png), got);
    }

    // A tRNS chunk passed over leaves the place to one that PNG allows; so does a palette that
    // a grey image has no use for.
    const struct {
        const char* name;
        Bytes png;
    } taken[] = {
        {"after one before the palette",
         png_of({png_chunk("IHDR", ihdr(2, 1, 8, 3)), png_chunk("tRNS", {0, 0}), plte, png_chunk("tRNS", {0}),
                 idat8, end})},
        {"after one longer than the palette",
         png_of({png_chunk("IHDR", ihdr(2, 1, 8, 3)), plte, png_chunk("tRNS", {0, 0, 0}), png_chunk("tRNS", {0}),
                 idat8, end})},
        {"after one of the wrong length for RGB",
         png_of({png_chunk("IHDR", ihdr(2, 1, 8, 2)), png_chunk("tRNS", {0, 1, 0, 2}),
                 png_chunk("tRNS", {0, 1, 0, 2, 0, 3}), idat_rgb, end})},
        {"after one with a damaged CRC",
         png_of({png_chunk("IHDR", ihdr(2, 1, 8, 0)), bad_crc, png_chunk("tRNS", {0, 5}), idat_grey, end})},
        {"before a palette in grey",
         png_of({png_chunk("IHDR", ihdr(2, 1, 8, 0)), png_chunk("tRNS", {0, 5}), plte, idat_grey, end})},
    };
    for (const auto& c : taken) {
        SCOPED_TRACE(c.name);
        const RefImage got = decode(c.png);
        expect_same_image(libpng_decode(c.png, true), got);
        EXPECT_EQ(pixel(got, 0, 0)[3], 0);
    }
}

TEST(VemoPNGConverter, ImageDataSplitOverManyIDATChunksDecodesTheSame) {
    Bytes raw;
    for (int y = 0; y < 9; ++y) {
        raw.push_back(uint8_t(y % 5));
        for (int i = 0; i < 7 * 3; ++i) raw.push_back(uint8_t(i * 11 + y * 3));
    }
    const Bytes z = zlib_of(raw);
    Bytes split = signature;
    for (const Bytes& c : {png_chunk("IHDR", ihdr(7, 9, 8, 2))}) split.insert(split.end(), c.begin(), c.end());
    for (size_t i = 0; i < z.size(); i += 3) {
        const Bytes c = png_chunk("IDAT", Bytes(z.begin() + long(i), z.begin() + long(std::min(z.size(), i + 3))));
        split.insert(split.end(), c.begin(), c.end());
    }
    const Bytes end = png_chunk("IEND", {});
    split.insert(split.end(), end.begin(), end.end());
    EXPECT_EQ(engine_decode(simple_png(7, 9, 8, 2, raw)).rgba, engine_decode(split).rgba);
    expect_same_image(libpng_decode(split), engine_decode(split));
}

TEST(VemoPNGConverter, LongerIHDRIsSkippedAndPLTEOfAnyLengthStaysInStep) {
    Bytes long_head = ihdr(1, 1, 8, 3);
    long_head.insert(long_head.end(), {1, 2, 3, 4});
    // 10 bytes of PLTE: three entries, one byte skipped.
    const Bytes png = png_of({png_chunk("IHDR", long_head), png_chunk("PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
                              png_chunk("IDAT", zlib_of({0, 2})), png_chunk("IEND", {})});
    const RefImage img = engine_decode(png);
    EXPECT_EQ(pixel(img, 0, 0), (Px{7, 8, 9, 255}));
}

TEST(VemoPNGConverter, UnknownFilterTypeZeroesTheFirstByte) {
    const RefImage img = engine_decode(simple_png(2, 1, 8, 0, {7, 50, 60}));
    EXPECT_EQ(pixel(img, 0, 0), (Px{0, 0, 0, 255}));
    EXPECT_EQ(pixel(img, 1, 0), (Px{60, 60, 60, 255}));
}

TEST(VemoPNGConverter, PaethPicksTheUpperLeftWhenItIsNearest) {
    // a = 10, b = 20, c = 15: p = 15, pa = 5, pb = 5, pc = 0.
    for (VemoULong bpp : {1u, 3u, 4u}) {
        SCOPED_TRACE(bpp);
        Bytes prev(2 * bpp, 15);
        std::fill(prev.begin() + bpp, prev.end(), 20);
        Bytes row(2 * bpp, 0);
        std::fill(row.begin(), row.begin() + bpp, 10 - 15);  // first pixel: Paeth of (0, 15, 0) is 15
        VemoPNGConverter::filter_row(4, VemoULong(row.size()), bpp, row.data(), prev.data());
        for (VemoULong i = 0; i < bpp; ++i) {
            EXPECT_EQ(row[i], 10);
            EXPECT_EQ(row[bpp + i], 15);
        }
    }
}

// The pixel-at-a-time paths for 3- and 4-byte pixels equal the plain definition.
TEST(VemoPNGConverter, FastFilterPathsMatchTheDefinition) {
    auto reference = [](int type, size_t n, size_t bpp, uint8_t* row, const uint8_t* prev) {
        for (size_t i = 0; i < n; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
            int pred = 0;
            if (type == 1) pred = a;
            if (type == 2) pred = b;
            if (type == 3) pred = (a + b) / 2;
            if (type == 4) {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            }
            row[i] = uint8_t(row[i] + pred);
        }
    };
    std::mt19937 rng(3);
    // Full-range bytes, and bytes of a few values so that the Paeth distances often tie.
    for (unsigned range : {256u, 3u}) {
    for (VemoULong bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
        for (int type = 1; type <= 4; ++type) {
            const VemoULong n = bpp * 37;
            Bytes prev(n), row(n);
            for (auto& v : prev) v = uint8_t(rng() % range);
            for (auto& v : row) v = uint8_t(rng() % range);
            Bytes expected = row;
            reference(type, n, bpp, expected.data(), prev.data());
            VemoPNGConverter::filter_row(type, n, bpp, row.data(), prev.data());
            EXPECT_EQ(expected, row) << "bpp " << bpp << " type " << type << " range " << range;
        }
    }
    }
}

TEST(VemoPNGConverter, EmptyImagesGiveAnEmptyCanvasWithoutError) {
    const Bytes zero_by_zero = png_of({png_chunk("IHDR", ihdr(0, 0, 8, 6)), png_chunk("IDAT", zlib_of({})),
                                       png_chunk("IEND", {})});
    const Bytes zero_wide_no_data = png_of({png_chunk("IHDR", ihdr(0, 5, 8, 2)), png_chunk("IEND", {})});
    for (const Bytes& b : {zero_by_zero, zero_wide_no_data}) {
        VemoCanvas canvas;
        canvas.create(3, 3, nullptr);
        engine_decode(b, canvas);
        EXPECT_EQ(canvas.width, 0);
        EXPECT_EQ(canvas.height, 0);
    }
}

// Neither an unknown format nor a missing image is passed off as an empty canvas.
TEST(VemoPNGConverter, UnknownFormatsAndMissingImageDataRaiseBadFormat) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"colour type 5", simple_png(2, 2, 8, 5, {0, 1, 2, 0, 3, 4})},
        {"colour type 1", simple_png(2, 1, 8, 1, {0, 1, 2})},
        {"colour type 7 at 16 bits", simple_png(1, 1, 16, 7, {0, 1, 2})},
        {"RGB of 12 bits", simple_png(1, 1, 12, 2, {0, 1, 2, 3, 4, 5})},
        {"grey of 32 bits", simple_png(1, 1, 32, 0, {0, 1, 2, 3, 4})},
        {"grey and alpha of 24 bits", simple_png(1, 1, 24, 4, {0, 1, 2, 3, 4, 5, 6})},
        {"RGBA of 9 bits", simple_png(1, 1, 9, 6, {0, 1, 2, 3, 4, 5})},
        {"unknown colour type of an empty image", simple_png(0, 0, 8, 5, {})},
        {"no IDAT", png_of({png_chunk("IHDR", ihdr(3, 2, 8, 6)), png_chunk("IEND", {})})},
        {"a palette and no IDAT", png_of({png_chunk("IHDR", ihdr(1, 1, 8, 3)), png_chunk("PLTE", {1, 2, 3}),
                                          png_chunk("IEND", {})})},
        {"an empty IDAT", png_of({png_chunk("IHDR", ihdr(1, 1, 8, 0)), png_chunk("IDAT", {}), png_chunk("IEND", {})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VemoCanvas canvas;
        canvas.create(2, 2, nullptr);
        EXPECT_EQ(error_id_of([&] { engine_decode(c.bytes, canvas); }), vrx_Err_BadFormat);
        EXPECT_EQ(canvas.width, 0);
        EXPECT_EQ(canvas.height, 0);
    }
}

TEST(VemoPNGConverter, MalformedFilesRaiseBadFormat) {
    const Bytes good = simple_png(3, 2, 8, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    auto truncated = [&](size_t cut) { return Bytes(good.begin(), good.begin() + long(good.size() - cut)); };
    Bytes huge_length = png_of({png_chunk("IHDR", ihdr(3, 2, 8, 2))});
    put32(huge_length, 0xFFFFFFF0);
    huge_length.insert(huge_length.end(), {'t', 'E', 'X', 't', 1, 2, 3, 4, 5, 6, 7, 8});
    Bytes bad_sig = good;
    bad_sig[5] = 0x0B;
    Bytes short_ihdr = ihdr(1, 1, 8, 0);
    short_ihdr.pop_back();
    // One grey pixel of 0 after the given zlib header (the header is checked by itself).
    auto with_zlib_header = [](uint8_t cmf, uint8_t flg) {
        Bytes data = zlib_of({0, 0});
        data[0] = cmf;
        data[1] = flg;
        return png_of({png_chunk("IHDR", ihdr(1, 1, 8, 0)), png_chunk("IDAT", data), png_chunk("IEND", {})});
    };
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"no IEND", truncated(12)},
        {"cut inside IEND's CRC", truncated(2)},
        {"cut inside IDAT", truncated(25)},
        {"signature only", signature},
        {"wrong signature tail", bad_sig},
        {"IDAT before IHDR", png_of({png_chunk("IDAT", zlib_of({0, 0})), png_chunk("IHDR", ihdr(1, 1, 8, 0)),
                                     png_chunk("IEND", {})})},
        {"PLTE before IHDR", png_of({png_chunk("PLTE", {1, 2, 3}), png_chunk("IHDR", ihdr(1, 1, 8, 3)),
                                     png_chunk("IDAT", zlib_of({0, 0})), png_chunk("IEND", {})})},
        {"IHDR of 12 bytes", png_of({png_chunk("IHDR", short_ihdr), png_chunk("IEND", {})})},
        {"second IHDR", png_of({png_chunk("IHDR", ihdr(1, 1, 8, 0)), png_chunk("IHDR", ihdr(9, 9, 8, 0)),
                                png_chunk("IDAT", zlib_of({0, 0})), png_chunk("IEND", {})})},
        {"PLTE of 10 bytes cut short", Bytes(png_of({png_chunk("IHDR", ihdr(1, 1, 8, 3)),
                                                     png_chunk("PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}))},
        {"chunk length 0xFFFFFFF0", huge_length},
        {"huge dimensions", simple_png(100000, 100000, 8, 6, {0, 1, 2, 3, 4})},
        {"negative width", simple_png(0x80000001u, 1, 8, 0, {0, 0})},
        {"width times height over the cap", simple_png(65536, 4097, 8, 0, {0, 0})},
        {"width times height beyond 64 bits when times 4", simple_png(0x7FFFFFFF, 0x7FFFFFFF, 8, 6, {0, 0})},
        {"short inflate", simple_png(3, 2, 8, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {"rows without index bits claiming a huge canvas", simple_png(16384, 16384, 16, 3, {0, 0, 0})},
        {"damaged zlib", png_of({png_chunk("IHDR", ihdr(1, 1, 8, 0)), png_chunk("IDAT", {0x78, 0x9C, 0xFF, 0xFF}),
                                 png_chunk("IEND", {})})},
        {"zlib header check value wrong", with_zlib_header(0x78, 0x9D)},
        {"zlib method other than deflate", with_zlib_header(0x79, 0x18)},
        {"zlib window over 32 KiB", with_zlib_header(0x88, 0x1C)},
        {"zlib preset dictionary", with_zlib_header(0x78, 0x20)},
        {"unknown interlace method", png_of({png_chunk("IHDR", ihdr(1, 1, 8, 0, 2)),
                                             png_chunk("IDAT", zlib_of({0, 0})), png_chunk("IEND", {})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VemoCanvas canvas;
        canvas.create(2, 2, nullptr);
        EXPECT_EQ(error_id_of([&] { engine_decode(c.bytes, canvas); }), vrx_Err_BadFormat);
        // Nothing half-made is left behind.
        EXPECT_EQ(canvas.width, 0);
        EXPECT_EQ(canvas.height, 0);
    }
    // A file with a 10-byte PLTE raises only when cut short (above); the whole file
    // reads (see LongerIHDRIsSkippedAndPLTEOfAnyLengthStaysInStep).
}

// A critical chunk (upper-case first letter) of a type the reader does not know, before or after
// the image data, means the image cannot be shown right: it is refused with "Bad format" and the
// message names the chunk, as libpng refuses it. Unknown ancillary chunks are still passed over.
TEST(VemoPNGConverter, UnknownCriticalChunksAreRefusedByName) {
    const Bytes rows = {0, 10, 20, 30, 0, 40, 50, 60};  // 1 x 2 RGB, no filter
    const Bytes head = png_chunk("IHDR", ihdr(1, 2, 8, 2));
    const Bytes data = png_chunk("IDAT", zlib_of(rows));
    const Bytes end = png_chunk("IEND", {});
    const Bytes expected = {10, 20, 30, 255, 40, 50, 60, 255};
    struct Case {
        const char* name;
        Bytes bytes;
        const char* named;  // as the message names the chunk; null for a chunk that is skipped
    };
    const std::vector<Case> cases = {
        {"before IDAT", png_of({head, png_chunk("XYZW", {1, 2, 3}), data, end}), "\"XYZW\""},
        {"after IDAT", png_of({head, data, png_chunk("XYZW", {}), end}), "\"XYZW\""},
        {"a known name in another case", png_of({head, png_chunk("IDAt", {9}), data, end}), "\"IDAt\""},
        {"ancillary before IDAT", png_of({head, png_chunk("xYZW", {1, 2, 3}), data, end}), nullptr},
        {"ancillary after IDAT", png_of({head, data, png_chunk("vpAg", {1, 2, 3, 4, 5, 6, 7, 8, 9}), end}), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VemoCanvas canvas;
        if (!c.named) {
            EXPECT_EQ(engine_decode(c.bytes, canvas).rgba, expected);
            continue;
        }
        std::string message;
        try {
            engine_decode(c.bytes, canvas);
            ADD_FAILURE() << "decoded";
        } catch (const VemoError& e) {
            EXPECT_EQ(int(e.error_id), int(vrx_Err_BadFormat));
            message = e.message;
        }
        EXPECT_NE(message.find(c.named), std::string::npos) << message;
        EXPECT_NE(message.find("critical"), std::string::npos) << message;
        EXPECT_EQ(canvas.width, 0);
        EXPECT_EQ(canvas.height, 0);
    }
}

// A chunk type is four ASCII letters. One with any other byte is refused with "Bad format" and a
// message that names it (bytes that are no letters escaped) wherever it stands, as libpng refuses
// it, even where bit 5 of its first byte would mark an ancillary chunk that may be passed over.
TEST(VemoPNGConverter, ChunkTypesWithBytesThatAreNoLettersAreRefused) {
    const Bytes head = png_chunk("IHDR", ihdr(1, 1, 8, 3));
    const Bytes palette = png_chunk("PLTE", {10, 20, 30});
    const Bytes data = png_chunk("IDAT", zlib_of({0, 0}));
    const Bytes end = png_chunk("IEND", {});
    struct Type {
        const char* bytes;
        const char* named;
    };
    const Type types[] = {
        {"vpA1", "\"vpA\\x31\""},                // a digit in the last place
        {"t\xC5Xt", "\"t\\xC5Xt\""},            // a byte above 0x7F
        {"{aBc", "\"\\x7BaBc\""},                // bit 5 set on a first byte that is no letter
        {"`abc", "\"\\x60abc\""},                // '@' with bit 5 set
        {"\xE9XIf", "\"\\xE9XIf\""},            // a Latin-1 letter, bit 5 set
        {"\x00\x01\x7F\xC0", "\"\\x00\\x01\\x7F\\xC0\""},  // bit 5 clear
        {"ID T", "\"ID\\x20T\""},                // a space inside
    };
    for (const Type& t : types) {
        const Bytes odd = png_chunk(t.bytes, {1, 2, 3});
        const std::pair<const char*, Bytes> places[] = {
            {"after IHDR", png_of({head, odd, palette, data, end})},
            {"after PLTE", png_of({head, palette, odd, data, end})},
            {"after IDAT", png_of({head, palette, data, odd, end})},
        };
        for (const auto& [place, bytes] : places) {
            SCOPED_TRACE(std::string(t.named) + " " + place);
            EXPECT_THROW(libpng_decode(bytes), std::runtime_error);
            VemoCanvas canvas;
            std::string message;
            try {
                engine_decode(bytes, canvas);
                ADD_FAILURE() << "decoded";
            } catch (const VemoError& e) {
                EXPECT_EQ(int(e.error_id), int(vrx_Err_BadFormat));
                message = e.message;
            }
            EXPECT_NE(message.find(t.named), std::string::npos) << message;
            EXPECT_EQ(canvas.width, 0);
            EXPECT_EQ(canvas.height, 0);
        }
    }
}

// The zlib header may be split between two IDAT chunks, even an IDAT of one byte.
// Critical chunks carry a CRC and the image data an Adler-32, as libpng checks them: a flipped
// bit anywhere in them is refused, while an ancillary chunk with a wrong CRC is dropped unread.
TEST(VemoPNGConverter, ChunkCRCsAndAdler32AreChecked) {
    const Bytes rows = {0, 10, 20, 30, 0, 40, 50, 60};  // 1 x 2 RGB, no filter
    const Bytes good = simple_png(1, 2, 8, 2, rows);
    ASSERT_EQ(engine_decode(good).rgba, (Bytes{10, 20, 30, 255, 40, 50, 60, 255}));
    // Offsets into good: signature 8, IHDR 12 + 13 + ... ; IDAT follows IHDR.
    const size_t ihdr_crc = 8 + 8 + 13;
    const size_t idat = ihdr_crc + 4;
    const uint32_t idat_length = vrf_load_be32(&good[idat]);
    const size_t idat_crc = idat + 8 + idat_length;
    auto flipped = [&](size_t at) {
        Bytes b = good;
        b[at] ^= 0x01;
        return b;
    };
    // The same image data with a wrong Adler-32, under a CRC that matches it.
    Bytes bad_adler_data = zlib_of(rows);
    bad_adler_data.back() ^= 0x01;
    // The rows are all there but the deflate data stops before its Adler-32.
    Bytes no_adler_data = zlib_of(rows);
    no_adler_data.resize(no_adler_data.size() - 4);
    const Bytes plte_png = png_of({png_chunk("IHDR", ihdr(1, 1, 8, 3)), png_chunk("PLTE", {1, 2, 3}),
                                   png_chunk("IDAT", zlib_of({0, 0})), png_chunk("IEND", {})});
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"IHDR CRC", flipped(ihdr_crc + 3)},
        {"IHDR data under its CRC", flipped(8 + 8 + 12)},
        {"IDAT CRC", flipped(idat_crc)},
        {"IEND CRC", flipped(good.size() - 1)},
        {"PLTE CRC", [&] {
             Bytes b = plte_png;
             b[8 + 25 + 8 + 3] ^= 0x80;  // PLTE's CRC, after its 3 bytes of data
             return b;
         }()},
        {"Adler-32", png_of({png_chunk("IHDR", ihdr(1, 2, 8, 2)), png_chunk("IDAT", bad_adler_data),
                             png_chunk("IEND", {})})},
        {"deflate data without its Adler-32", png_of({png_chunk("IHDR", ihdr(1, 2, 8, 2)),
                                                      png_chunk("IDAT", no_adler_data), png_chunk("IEND", {})})},
        {"unknown critical chunk with a wrong CRC", [&] {
             Bytes b = png_of({png_chunk("IHDR", ihdr(1, 2, 8, 2)), png_chunk("ZZZZ", {1, 2}),
                               png_chunk("IDAT", zlib_of(rows)), png_chunk("IEND", {})});
             b[8 + 25 + 8 + 2] ^= 0x01;
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VemoCanvas canvas;
        EXPECT_EQ(error_id_of([&] { engine_decode(c.bytes, canvas); }), vrx_Err_BadFormat);
        EXPECT_EQ(canvas.width, 0);
    }

    // An ancillary chunk whose CRC is wrong is skipped; the image reads.
    Bytes text = png_chunk("tEXt", {'a', 0, 'b'});
    text.back() ^= 0xFF;
    const Bytes with_bad_text = png_of({png_chunk("IHDR", ihdr(1, 2, 8, 2)), text, png_chunk("IDAT", zlib_of(rows)),
                                        png_chunk("IEND", {})});
    EXPECT_EQ(engine_decode(with_bad_text).rgba, (Bytes{10, 20, 30, 255, 40, 50, 60, 255}));
    // Image data split with its Adler-32 in a chunk of its own reads whole.
    const Bytes z = zlib_of(rows);
    const Bytes split = png_of({png_chunk("IHDR", ihdr(1, 2, 8, 2)), png_chunk("IDAT", Bytes(z.begin(), z.end() - 4)),
                                png_chunk("IDAT", Bytes(z.end() - 4, z.end())), png_chunk("IEND", {})});
    EXPECT_EQ(engine_decode(split).rgba, (Bytes{10, 20, 30, 255, 40, 50, 60, 255}));
}

TEST(VemoPNGConverter, ZlibHeaderSplitOverIDATChunksReads) {
    const Bytes raw = {0, 10, 20, 30, 0, 40, 50, 60};
    const Bytes z = zlib_of(raw);
    const Bytes head = png_chunk("IHDR", ihdr(1, 2, 8, 2));
    for (size_t cut : {size_t(0), size_t(1), size_t(2)}) {
        SCOPED_TRACE(cut);
        const Bytes png = png_of({head, png_chunk("IDAT", Bytes(z.begin(), z.begin() + long(cut))),
                                  png_chunk("IDAT", Bytes(z.begin() + long(cut), z.end())), png_chunk("IEND", {})});
        const RefImage img = engine_decode(png);
        EXPECT_EQ(pixel(img, 0, 0), (Px{10, 20, 30, 255}));
        EXPECT_EQ(pixel(img, 0, 1), (Px{40, 50, 60, 255}));
    }
}

// Image data beyond the last row is ignored, as libpng ignores it.
TEST(VemoPNGConverter, DataBeyondTheLastRowIsIgnored) {
    const Bytes png = simple_png(1, 1, 8, 0, {0, 77, 0, 2, 0, 3});
    EXPECT_EQ(pixel(engine_decode(png), 0, 0), (Px{77, 77, 77, 255}));
    expect_same_image(libpng_decode(png), engine_decode(png));
}

// The reader stops at IEND: what follows stays in the stream for the caller.
TEST(VemoPNGConverter, StreamStandsBehindIEND) {
    Bytes b = simple_png(1, 1, 8, 0, {0, 42});
    const size_t end = b.size();
    b.insert(b.end(), {1, 2, 3});
    auto s = stream_of(b);
    VemoCanvas canvas;
    auto reader = VemoCanvasConverter::create_best_converter(s.get(), &canvas);
    ASSERT_NE(reader, nullptr);
    reader->convert();
    EXPECT_EQ(s->getposition(), VemoLong(end));
}

// Image data whose zlib stream holds more than the rows (too long, bytes after its end) gives
// every row exactly as the intact stream does; a stream whose Adler-32 is wrong or missing is
// refused however it is split; and a palette that follows the image data does not recolour rows
// already read.
TEST(VemoPNGConverter, ImageDataBeyondTheRowsDecodesLikeTheIntactStream) {
    constexpr uint32_t w = 37, h = 23;
    Bytes raw;
    for (uint32_t y = 0; y < h; ++y) {
        raw.push_back(uint8_t(y % 5));  // every filter type
        for (uint32_t x = 0; x < w * 4; ++x) raw.push_back(uint8_t((x * 7 + y * 13) ^ (x >> 3)));
    }
    const Bytes intact = zlib_of(raw);
    const RefImage expected = engine_decode(simple_png(w, h, 8, 6, raw));
    expect_same_image(libpng_decode(simple_png(w, h, 8, 6, raw)), expected);

    Bytes bad_checksum = intact;
    bad_checksum.back() ^= 0x5A;
    // Flushed but never finished: every row is there, the stream has no end.
    Bytes unfinished(compressBound(uLong(raw.size())) + 64);
    {
        z_stream zs{};
        ASSERT_EQ(deflateInit(&zs, 6), Z_OK);
        zs.next_in = raw.data();
        zs.avail_in = uInt(raw.size());
        zs.next_out = unfinished.data();
        zs.avail_out = uInt(unfinished.size());
        ASSERT_EQ(deflate(&zs, Z_SYNC_FLUSH), Z_OK);
        unfinished.resize(zs.total_out);
        deflateEnd(&zs);
    }
    Bytes longer_rows = raw;
    longer_rows.insert(longer_rows.end(), 500, 9);
    Bytes junk_after_end = intact;
    junk_after_end.insert(junk_after_end.end(), {1, 2, 3, 4});

    const Bytes head = png_chunk("IHDR", ihdr(w, h, 8, 6));
    const Bytes iend = png_chunk("IEND", {});
    struct Case {
        const char* name;
        Bytes data;
        bool reads;
    } cases[] = {{"checksum wrong", bad_checksum, false},
                 {"no stream end", unfinished, false},
                 {"more rows than the image", zlib_of(longer_rows), true},
                 {"bytes after the stream end", junk_after_end, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole, and split over IDAT chunks with other chunks between them.
        const size_t cut = c.data.size() / 3;
        const Bytes first(c.data.begin(), c.data.begin() + long(cut)), rest(c.data.begin() + long(cut), c.data.end());
        const Bytes whole_png = png_of({head, png_chunk("IDAT", c.data), iend});
        const Bytes split_png = png_of({head, png_chunk("IDAT", first), png_chunk("tEXt", {'a', 0, 'b'}),
                                        png_chunk("IDAT", rest), iend});
        for (const Bytes* png : {&whole_png, &split_png}) {
            if (c.reads) {
                expect_same_image(expected, engine_decode(*png));
                continue;
            }
            EXPECT_EQ(error_id_of([&] { engine_decode(*png); }), vrx_Err_BadFormat);
        }
    }

    // Palette indices, then a PLTE after the image data: the rows keep the colours of the
    // palette in force when they were read.
    const Bytes indices = {0, 0, 1};
    const Bytes red = png_chunk("PLTE", {255, 0, 0, 0, 255, 0});
    const Bytes blue = png_chunk("PLTE", {0, 0, 255, 0, 0, 255});
    const RefImage late = engine_decode(png_of({png_chunk("IHDR", ihdr(2, 1, 8, 3)), red,
                                                png_chunk("IDAT", zlib_of(indices)), blue, iend}));
    EXPECT_EQ(pixel(late, 0, 0), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pixel(late, 1, 0), (Px{0, 255, 0, 255}));
}
