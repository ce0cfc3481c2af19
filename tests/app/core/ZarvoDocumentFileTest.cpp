// The document file: the bytes the writer puts down, files of every version built byte by byte,
// damaged files, other images in place of the PNG, and the view taking a read document over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ErrorIdOf.h"
#include "Core/VemoCRC.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/LibpngReference.h"
#include "Stream/VemoMemStream.h"
#include "core/ZarvoDocumentFile.h"
#include "core/ZarvoViewMotion.h"

namespace {

using Bytes = std::vector<uint8_t>;

// --- Building files byte by byte ----------------------------------------------------------------

void put32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}
void put64(Bytes& b, uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}
void putFloat(Bytes& b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(b, v);
}
void putDouble(Bytes& b, double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    put64(b, v);
}
void putBool(Bytes& b, bool v) {
    b.push_back(0);
    b.push_back(v ? 1 : 0);
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// The fields of a document file in order, for files of any version.
struct FileFields {
    uint32_t magic = 0x5A56534B;  // "ZVSK"
    int32_t version = 3;
    ZarvoDocumentValues values;
    int32_t length = -1;  // -1: the image's real length
};

// The header of a version 3 file as specified, from first principles.
Bytes header(const FileFields& f, size_t imageSize) {
    Bytes b;
    put32(b, f.magic);
    put32(b, uint32_t(f.version));
    const ZarvoDocumentValues& v = f.values;
    putFloat(b, v.rotationSpeed);
    const int32_t version = f.version < 0 ? 0 : f.version;
    if (version >= 2) putDouble(b, v.fpsFactor);
    if (version >= 3) {
        for (float x : {v.camera.x, v.camera.y, v.camera.z, v.camera.anglex, v.camera.angley, v.camera.anglez,
                        v.scrollSpeed, v.scaleSpeed, v.scaleStart, v.scaleEnd})
            putFloat(b, x);
        putBool(b, v.scalePingpong);
    }
    if (version >= 1) put32(b, uint32_t(f.length >= 0 ? f.length : int32_t(imageSize)));
    return b;
}

Bytes file(const FileFields& f, const Bytes& image) {
    Bytes b = header(f, image.size());
    append(b, image);
    return b;
}

// --- Images ---------------------------------------------------------------------------------------

// Deterministic noise, every byte of every pixel (alpha too).
Bytes noise(int32_t w, int32_t h, uint32_t seed) {
    Bytes p(size_t(w) * size_t(h) * 4);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& byte : p) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = uint8_t(x >> 11);
    }
    return p;
}

Bytes pngOf(int32_t w, int32_t h, const Bytes& rgba) {
    return libpng_encode(uint32_t(w), uint32_t(h), rgba, size_t(w) * 4, RefEncodeOptions{});
}

void setPixels(VemoCanvas& c, int32_t w, int32_t h, const Bytes& rgba) {
    c.create(w, h, nullptr);
    c.lowLevelLockMemory();
    std::memcpy(c.pixels, rgba.data(), rgba.size());
    c.lowLevelUnLockMemory();
}

Bytes pixelsOf(VemoCanvas& c) {
    Bytes out(size_t(c.width) * size_t(c.height) * 4);
    if (out.empty()) return out;
    c.lowLevelLockMemory();
    std::memcpy(out.data(), c.pixels, out.size());
    c.lowLevelUnLockMemory();
    return out;
}

// The pixel at (x, y) of packed RGBA rows w wide.
Bytes pixelAt(const Bytes& rgba, int32_t w, int32_t x, int32_t y) {
    const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4;
    return Bytes(rgba.begin() + long(i), rgba.begin() + long(i) + 4);
}

ZarvoDocumentValues sampleValues() {
    ZarvoDocumentValues v;
    v.rotationSpeed = 0.0005f;
    v.fpsFactor = 0.75;
    v.camera = {2600.5f, 2900.25f, -1234.5f, 0.125f, -0.25f, 3.5f};
    v.scrollSpeed = 0.37f;
    v.scaleSpeed = -0.02f;
    v.scaleStart = 0.2f;
    v.scaleEnd = 0.9f;
    v.scalePingpong = false;
    return v;
}

// A small document whose every byte matters for the cut test.
Bytes smallDocument() {
    FileFields f;
    f.values = sampleValues();
    return file(f, pngOf(4, 3, noise(4, 3, 7)));
}

int readError(const Bytes& bytes) {
    return error_id_of([&] { (void)ZarvoDocumentFile::read(bytes); });
}

std::string tempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("zarvo_doc_") + std::to_string(::getpid()) + name))
        .string();
}

}  // namespace

// --- Writer -----------------------------------------------------------------------------------------

TEST(ZarvoDocumentFile, WriterPutsTheHeaderThenThePNGOfTheTile) {
    const Bytes tilePixels = noise(512, 512, 1);
    VemoCanvas tile;
    setPixels(tile, 512, 512, tilePixels);
    const ZarvoDocumentValues v = sampleValues();

    const Bytes bytes = ZarvoDocumentFile::write(v, *ZarvoDocumentFile::copyTile(tile));
    ASSERT_GT(bytes.size(), 66u);
    const Bytes image(bytes.begin() + 66, bytes.end());
    FileFields f;
    f.values = v;
    const Bytes expected = header(f, image.size());
    ASSERT_EQ(expected.size(), 66u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 66), expected);

    // The rest is a PNG that libpng decodes to the tile and that pngcheck accepts.
    const RefImage decoded = libpng_decode(image);
    EXPECT_EQ(decoded.width, 512u);
    EXPECT_EQ(decoded.height, 512u);
    EXPECT_TRUE(decoded.rgba == tilePixels);
    const std::string path = tempPath("written.png");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/pngcheck")) << "pngcheck is installed by tools/install_deps.sh";
    EXPECT_EQ(std::system(("/usr/bin/pngcheck -q " + path + " > /dev/null").c_str()), 0);
    std::filesystem::remove(path);

    // Reading it back gives the same values and pixels.
    const ZarvoDocumentContents back = ZarvoDocumentFile::read(bytes);
    EXPECT_TRUE(back.values == v);
    ASSERT_EQ(back.tile->width, 512);
    ASSERT_EQ(back.tile->height, 512);
    EXPECT_TRUE(pixelsOf(*back.tile) == tilePixels);
}

// The values the writer takes from a view are the view's live ones.
TEST(ZarvoDocumentFile, WriterTakesTheViewsValues) {
    ZarvoViewMotion motion;
    motion.rotationSpeed = -0.001f;
    motion.camera = {2700.0f, 2800.0f, -100.0f, 0.5f, 0.25f, -7.0f};
    motion.scrollSpeed = 1.5f;
    motion.scaleSpeed = 0.5f;
    motion.setScaleLimits(0.1f, 0.6f);
    motion.scalePingpong = true;
    const ZarvoDocumentValues v = ZarvoDocumentValues::fromView(motion, 2.5);
    VemoCanvas tile;
    setPixels(tile, 512, 512, noise(512, 512, 3));
    const Bytes bytes = ZarvoDocumentFile::write(v, tile);
    FileFields f;
    f.values.rotationSpeed = -0.001f;
    f.values.fpsFactor = 2.5;
    f.values.camera = motion.camera;
    f.values.scrollSpeed = 1.5f;
    f.values.scaleSpeed = 0.5f;
    f.values.scaleStart = 0.1f;
    f.values.scaleEnd = 0.6f;
    f.values.scalePingpong = true;
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 66), header(f, bytes.size() - 66));
}

// A view value that is not finite must not make a file that no longer opens: it is saved as a
// new document's value, and the tile is saved with it.
TEST(ZarvoDocumentFile, WriterReplacesValuesThatAreNotFinite) {
    ZarvoDocumentValues v = sampleValues();
    v.camera.anglez = std::numeric_limits<float>::infinity();
    v.fpsFactor = std::nan("");
    VemoCanvas tile;
    setPixels(tile, 8, 8, noise(8, 8, 4));
    const ZarvoDocumentContents back = ZarvoDocumentFile::read(ZarvoDocumentFile::write(v, tile));
    ZarvoDocumentValues expected = sampleValues();
    expected.camera.anglez = 0.0f;
    expected.fpsFactor = 1.0;
    EXPECT_TRUE(back.values == expected);
    EXPECT_TRUE(pixelsOf(*back.tile) == noise(8, 8, 4));
}

TEST(ZarvoDocumentFile, CopyTileIsAPlainCopyInRGBA) {
    VemoCanvas tile;
    setPixels(tile, 3, 2, noise(3, 2, 5));
    const auto copy = ZarvoDocumentFile::copyTile(tile);
    EXPECT_EQ(copy->width, 3);
    EXPECT_EQ(copy->height, 2);
    EXPECT_TRUE(pixelsOf(*copy) == noise(3, 2, 5));
    // The copy is the caller's: painting the tile afterwards does not reach it.
    setPixels(tile, 3, 2, Bytes(24, 0));
    EXPECT_TRUE(pixelsOf(*copy) == noise(3, 2, 5));

    // A tile kept A, R, G, B comes out R, G, B, A.
    VemoCanvas argb;
    argb.flags = vrc_CanvasARGB;
    setPixels(argb, 1, 1, {40, 10, 20, 30});
    const auto rgba = ZarvoDocumentFile::copyTile(argb);
    EXPECT_EQ(pixelsOf(*rgba), (Bytes{10, 20, 30, 40}));
    EXPECT_EQ(rgba->flags & vrc_CanvasARGB, 0u);
}

// Opening a file Zarvo wrote and saving it before any frame gives the same bytes.
TEST(ZarvoDocumentFile, ResavingAReadFileIsByteIdentical) {
    VemoCanvas tile;
    setPixels(tile, 512, 512, noise(512, 512, 9));
    ZarvoDocumentValues v = sampleValues();
    v.scalePingpong = true;
    // Zarvo's camera looks straight down: a file it wrote has no tilt.
    v.camera.anglex = v.camera.angley = 0.0f;
    const Bytes first = ZarvoDocumentFile::write(v, tile);

    // The save adopts what was read and writes the view's values and tile.
    ZarvoDocumentContents read = ZarvoDocumentFile::read(first);
    VemoCanvas viewTile;
    setPixels(viewTile, 512, 512, Bytes(size_t(512) * 512 * 4, 0));
    ZarvoViewMotion motion;
    const double factor = ZarvoDocumentFile::handOver(std::move(read), viewTile, motion);
    const Bytes second =
        ZarvoDocumentFile::write(ZarvoDocumentValues::fromView(motion, factor), *ZarvoDocumentFile::copyTile(viewTile));
    EXPECT_TRUE(second == first);
}

// --- Reader: versions -------------------------------------------------------------------------------

struct VersionCase {
    int32_t version;
    bool readsFactor;
};

// Files of the older versions, built field by field, open with a new document's values for
// what they lack: factor 1, camera at the origin (realigned between the middle tiles), zoom
// limits 0 and 1, ping-pong on, no scrolling or zooming.
TEST(ZarvoDocumentFile, OlderVersionsOpenWithTheDefaults) {
    const VersionCase cases[] = {{0, false}, {1, false}, {2, true}, {-5, false}};
    const Bytes image = pngOf(512, 512, noise(512, 512, 11));
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.version);
        FileFields f;
        f.version = c.version;
        f.values = sampleValues();  // only the fields of the version are written
        f.values.rotationSpeed = 0.0025f;
        f.values.fpsFactor = 0.5;
        const Bytes bytes = file(f, image);
        EXPECT_EQ(bytes.size(), image.size() + (c.version >= 2 ? 24 : c.version == 1 ? 16 : 12));

        ZarvoDocumentContents read = ZarvoDocumentFile::read(bytes);
        EXPECT_EQ(read.values.rotationSpeed, 0.0025f);
        EXPECT_EQ(read.values.fpsFactor, c.readsFactor ? 0.5 : 1.0);
        EXPECT_TRUE(pixelsOf(*read.tile) == noise(512, 512, 11));

        VemoCanvas viewTile;
        viewTile.create(512, 512, nullptr);
        ZarvoViewMotion motion;
        motion.camera = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
        motion.scrollSpeed = 9.0f;
        motion.scaleSpeed = 9.0f;
        motion.setScaleLimits(0.5f, 0.5f);
        const double factor = ZarvoDocumentFile::handOver(std::move(read), viewTile, motion);
        EXPECT_EQ(factor, c.readsFactor ? 0.5 : 1.0);
        EXPECT_EQ(motion.rotationSpeed, 0.0025f);
        EXPECT_EQ(motion.camera.x, 2560.0f);
        EXPECT_EQ(motion.camera.y, 2560.0f);
        EXPECT_EQ(motion.camera.z, 0.0f);
        EXPECT_EQ(motion.camera.anglex, 0.0f);
        EXPECT_EQ(motion.camera.angley, 0.0f);
        EXPECT_EQ(motion.camera.anglez, 0.0f);
        EXPECT_EQ(motion.scaleStart, 0.0f);
        EXPECT_EQ(motion.scaleEnd, 1.0f);
        EXPECT_TRUE(motion.scalePingpong);
        EXPECT_EQ(motion.scrollSpeed, 0.0f);
        EXPECT_EQ(motion.scaleSpeed, 0.0f);
        EXPECT_TRUE(pixelsOf(viewTile) == noise(512, 512, 11));
    }
}

TEST(ZarvoDocumentFile, WrongMagicAndNewerVersionsAreRefused) {
    const Bytes image = pngOf(2, 2, noise(2, 2, 1));
    struct Case {
        const char* name;
        uint32_t magic;
        int32_t version;
    } cases[] = {
        {"version 4", 0x5A56534B, 4},
        {"version 0x7FFFFFFF", 0x5A56534B, 0x7FFFFFFF},
        {"magic in the other byte order", 0x4B53565A, 3},
        {"magic of a PNG", 0x89504E47, 3},
        {"lower-case magic", 0x7A76736B, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileFields f;
        f.magic = c.magic;
        f.version = c.version;
        EXPECT_EQ(readError(file(f, image)), vrx_Err_BadFormat);
    }
    // A bare PNG, or nothing at all, is no document either.
    EXPECT_EQ(readError(image), vrx_Err_BadFormat);
    EXPECT_EQ(readError({}), vrx_Err_BadFormat);
}

// A file cut anywhere before its end is refused (the PNG needs its IEND), and no cut hangs.
TEST(ZarvoDocumentFile, EveryTruncationIsRefused) {
    const Bytes whole = smallDocument();
    ASSERT_EQ(readError(whole), -1);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(readError(Bytes(whole.begin(), whole.begin() + long(cut))), vrx_Err_BadFormat);
    }
    // The same for every older version's header.
    for (int32_t version : {0, 1, 2}) {
        FileFields f;
        f.version = version;
        const Bytes older = file(f, pngOf(2, 2, noise(2, 2, 2)));
        ASSERT_EQ(readError(older), -1);
        for (size_t cut = 0; cut < older.size(); ++cut)
            EXPECT_EQ(readError(Bytes(older.begin(), older.begin() + long(cut))), vrx_Err_BadFormat)
                << "version " << version << " cut at " << cut;
    }
    // A large tile cut inside its image data.
    FileFields f;
    const Bytes large = file(f, pngOf(512, 512, noise(512, 512, 3)));
    for (size_t cut : {size_t(66), size_t(74), size_t(100), large.size() / 2, large.size() - 13, large.size() - 1})
        EXPECT_EQ(readError(Bytes(large.begin(), large.begin() + long(cut))), vrx_Err_BadFormat) << cut;
}

// The bytes of a canvas record written by the canvas itself.
Bytes canvasRecord(int32_t w, int32_t h, const Bytes& pixels, VemoULong flags) {
    VemoCanvas c;
    c.flags = flags;
    setPixels(c, w, h, pixels);
    VemoMemStream record;
    c.write_class(record);
    record.setposition(0, 0);
    Bytes bytes(size_t(record.getsize()));
    record.read(bytes.data(), VemoULong(bytes.size()));
    return bytes;
}

void put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// A Softimage PIC picture of w x h, laid out byte by byte: one packet of the given type for red,
// green and blue, every line coded alike (raw values, or one mixed repeat of a colour per line,
// for w up to 128).
Bytes picOf(int16_t w, int16_t h, uint8_t type) {
    Bytes b = {0x53, 0x80, 0xF6, 0x34};
    put32(b, 0x40600000);        // version
    b.resize(b.size() + 80, 0);  // comment
    put32(b, 0x50494354);        // "PICT"
    put16(b, uint16_t(w));
    put16(b, uint16_t(h));
    put32(b, 0x3F800000);  // ratio
    put16(b, 3);           // fields
    put16(b, 0);           // pad
    for (uint8_t v : {uint8_t(0), uint8_t(8), type, uint8_t(0xE0)}) b.push_back(v);
    for (int16_t y = 0; y < h; ++y) {
        const uint8_t colour[3] = {uint8_t(10 * y), uint8_t(20 + y), uint8_t(200 - y)};
        if (type == 0) {
            for (int16_t x = 0; x < w; ++x)
                for (uint8_t c : colour) b.push_back(uint8_t(c + x));
        } else {
            b.push_back(uint8_t(127 + w));
            for (uint8_t c : colour) b.push_back(c);
        }
    }
    return b;
}

// A legacy image file of 2 x 1 pixels at 32 bits, its one row a literal packet.
Bytes legacyOf() {
    Bytes b = {'V', 'r', 'C', 'v'};
    put32(b, 0xDEADBEEF);
    append(b, {'V', 'r', 'G', 'W'});
    put16(b, 2);  // width
    put16(b, 1);  // height
    put16(b, 32);  // depth
    b.push_back(0);  // packing: byte units
    b.push_back(0);  // key form: a colour
    put16(b, 8);     // row bytes
    put16(b, 0);     // no key
    b.resize(b.size() + 6, 0);  // the key colour
    put16(b, 0);     // no palette
    // The row's packed length, then a literal packet of 8 byte units.
    const Bytes data = {0, 9, 7, 1, 2, 3, 4, 5, 6, 7, 8};
    put32(b, uint32_t(data.size()));
    append(b, data);
    return b;
}

// Every kind of image a document can hold, cut anywhere before its last byte, is refused: no
// document opens with the part of its image that was there.
TEST(ZarvoDocumentFile, EveryImageKindCutBeforeItsEndIsRefused) {
    std::ifstream in(std::string(VEMO_TEST_DATA_DIR) + "/gif/p_pal2_flat.gif", std::ios::binary);
    const Bytes gif((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(gif.size(), 2u);
    ASSERT_EQ(Bytes(gif.end() - 2, gif.end()), (Bytes{0x00, 0x3B}));
    struct Kind {
        const char* name;
        Bytes image;
        size_t after = 0;  // bytes after the last pixel's data that the image ends with
    };
    const Kind kinds[] = {
        {"PNG", pngOf(3, 2, noise(3, 2, 21))},
        // The image data's end code is the last of its pixels; its terminator and the trailer
        // follow.
        {"GIF", gif, 2},
        {"canvas record", canvasRecord(3, 2, noise(3, 2, 22), 0)},
        {"alpha-first canvas record", canvasRecord(3, 2, noise(3, 2, 23), vrc_CanvasARGB)},
        {"legacy image", legacyOf()},
        {"PIC, raw lines", picOf(5, 4, 0)},
        {"PIC, run-length lines", picOf(5, 4, 2)},
    };
    FileFields f;
    const size_t headerBytes = header(f, 0).size();
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const Bytes whole = file(f, k.image);
        const int wholeError = readError(whole);
        ASSERT_EQ(wholeError, -1);
        EXPECT_GT(ZarvoDocumentFile::read(whole).tile->width, 0);
        for (size_t cut = headerBytes; cut < whole.size() - k.after; ++cut)
            EXPECT_EQ(readError(Bytes(whole.begin(), whole.begin() + long(cut))), vrx_Err_BadFormat) << "cut at " << cut;
    }
}

// Every float and the double of the header, as NaN or either infinity.
TEST(ZarvoDocumentFile, ValuesThatAreNotFiniteAreRefused) {
    const Bytes image = pngOf(2, 2, noise(2, 2, 1));
    using Setter = std::function<void(ZarvoDocumentValues&, double)>;
    const std::pair<const char*, Setter> fields[] = {
        {"rotation speed", [](ZarvoDocumentValues& v, double x) { v.rotationSpeed = float(x); }},
        {"frame factor", [](ZarvoDocumentValues& v, double x) { v.fpsFactor = x; }},
        {"camera x", [](ZarvoDocumentValues& v, double x) { v.camera.x = float(x); }},
        {"camera y", [](ZarvoDocumentValues& v, double x) { v.camera.y = float(x); }},
        {"camera z", [](ZarvoDocumentValues& v, double x) { v.camera.z = float(x); }},
        {"anglex", [](ZarvoDocumentValues& v, double x) { v.camera.anglex = float(x); }},
        {"angley", [](ZarvoDocumentValues& v, double x) { v.camera.angley = float(x); }},
        {"anglez", [](ZarvoDocumentValues& v, double x) { v.camera.anglez = float(x); }},
        {"scroll speed", [](ZarvoDocumentValues& v, double x) { v.scrollSpeed = float(x); }},
        {"zoom speed", [](ZarvoDocumentValues& v, double x) { v.scaleSpeed = float(x); }},
        {"zoom start", [](ZarvoDocumentValues& v, double x) { v.scaleStart = float(x); }},
        {"zoom end", [](ZarvoDocumentValues& v, double x) { v.scaleEnd = float(x); }},
    };
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (const auto& [name, set] : fields) {
        for (double x : bad) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(x));
            FileFields f;
            f.values = sampleValues();
            set(f.values, x);
            EXPECT_EQ(readError(file(f, image)), vrx_Err_BadFormat);
        }
    }
    // The frame factor of version 2 and the rotation speed of version 0 as well.
    FileFields v2;
    v2.version = 2;
    v2.values.fpsFactor = std::numeric_limits<double>::infinity();
    EXPECT_EQ(readError(file(v2, image)), vrx_Err_BadFormat);
    FileFields v0;
    v0.version = 0;
    v0.values.rotationSpeed = std::nanf("");
    EXPECT_EQ(readError(file(v0, image)), vrx_Err_BadFormat);
}

// Taking the values over holds them as the view's set-up does.
TEST(ZarvoDocumentFile, AdoptionHoldsFactorAndZoomLimits) {
    struct Case {
        double factor, adoptedFactor;
        float start, end, adoptedStart, adoptedEnd;
    } cases[] = {
        {0.0, 0.01, 0.2f, 0.9f, 0.2f, 0.9f},
        {-3.0, 0.01, 0.2f, 0.9f, 0.2f, 0.9f},
        {0.005, 0.01, 0.2f, 0.9f, 0.2f, 0.9f},
        {0.01, 0.01, -1.0f, 7.0f, 0.0f, 1.0f},
        {4.0, 4.0, 0.8f, 0.3f, 0.8f, 0.8f},
    };
    const Bytes image = pngOf(2, 2, noise(2, 2, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        FileFields f;
        f.values = sampleValues();
        f.values.fpsFactor = c.factor;
        f.values.scaleStart = c.start;
        f.values.scaleEnd = c.end;
        ZarvoDocumentContents read = ZarvoDocumentFile::read(file(f, image));
        EXPECT_EQ(read.values.fpsFactor, c.factor) << "read as stored";
        VemoCanvas viewTile;
        viewTile.create(512, 512, nullptr);
        ZarvoViewMotion motion;
        EXPECT_EQ(ZarvoDocumentFile::handOver(std::move(read), viewTile, motion), c.adoptedFactor);
        EXPECT_EQ(motion.scaleStart, c.adoptedStart);
        EXPECT_EQ(motion.scaleEnd, c.adoptedEnd);
        // The camera lands between the middle tiles.
        EXPECT_GE(motion.camera.x, 2560.0f);
        EXPECT_LE(motion.camera.x, 3072.0f);
        EXPECT_EQ(motion.camera.x, 2600.5f);
        EXPECT_EQ(motion.camera.y, 2900.25f);
        EXPECT_EQ(motion.camera.anglez, 3.5f);
    }
    // A camera far away is realigned.
    FileFields far;
    far.values.camera.x = -100.0f;
    far.values.camera.y = 1e6f;
    ZarvoDocumentContents read = ZarvoDocumentFile::read(file(far, image));
    VemoCanvas viewTile;
    viewTile.create(512, 512, nullptr);
    ZarvoViewMotion motion;
    (void)ZarvoDocumentFile::handOver(std::move(read), viewTile, motion);
    EXPECT_EQ(motion.camera.x, 2560.0f + 412.0f);
    EXPECT_GE(motion.camera.y, 2560.0f);
    EXPECT_LE(motion.camera.y, 3072.0f);
}

// A finite speed too large for the camera (a damaged or crafted file) is held to what the view
// takes, so the camera stays finite frame after frame, at the slowest frame factor too.
TEST(ZarvoDocumentFile, AdoptedSpeedsKeepTheCameraFinite) {
    const Bytes image = pngOf(2, 2, noise(2, 2, 1));
    const float huge[] = {1e37f, -3e38f, std::numeric_limits<float>::max(), 1e10f, -100.0f};
    for (const float speed : huge) {
        for (const bool rotation : {true, false}) {
            SCOPED_TRACE(testing::Message() << (rotation ? "rotation " : "scroll ") << speed);
            FileFields f;
            f.values = sampleValues();
            (rotation ? f.values.rotationSpeed : f.values.scrollSpeed) = speed;
            ZarvoDocumentContents read = ZarvoDocumentFile::read(file(f, image));
            VemoCanvas viewTile;
            viewTile.create(512, 512, nullptr);
            ZarvoViewMotion motion;
            (void)ZarvoDocumentFile::handOver(std::move(read), viewTile, motion);
            const float held = rotation ? motion.rotationSpeed : motion.scrollSpeed;
            const float limit = rotation ? ZarvoViewMotion::maxRotationSpeed : ZarvoViewMotion::maxScrollSpeed;
            EXPECT_EQ(held, std::copysign(limit, speed));
            const float slowest = ZarvoViewMotion::frameStep(0.025, 0.0);
            for (int frame = 0; frame < 1000; ++frame) {
                motion.applyRotation(slowest);
                motion.applyScrolling(slowest);
                motion.applyScaling(slowest);
                const ZarvoCamera& c = motion.camera;
                ASSERT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) && std::isfinite(c.anglez))
                    << "frame " << frame;
            }
            EXPECT_GE(motion.camera.x, 2560.0f);
            EXPECT_LE(motion.camera.x, 3072.0f);
        }
    }
    // Speeds the view can run with are taken as they are, and a file written back is the same.
    FileFields f;
    f.values = sampleValues();
    f.values.rotationSpeed = 0.9f;  // a new document's turn
    f.values.scrollSpeed = -50.0f;
    const Bytes bytes = file(f, image);
    ZarvoDocumentContents read = ZarvoDocumentFile::read(bytes);
    VemoCanvas viewTile;
    viewTile.create(512, 512, nullptr);
    ZarvoViewMotion motion;
    (void)ZarvoDocumentFile::handOver(std::move(read), viewTile, motion);
    EXPECT_EQ(motion.rotationSpeed, 0.9f);
    EXPECT_EQ(motion.scrollSpeed, -50.0f);
}

// A camera z at or past the tiles (or farther than the zoom range) is read as stored but taken
// held to the zoom range, as every other way of setting it holds it.
TEST(ZarvoDocumentFile, AdoptedZIsHeldToTheZoomRange) {
    const std::pair<float, float> cases[] = {{310.0f, 288.0f},    {1e6f, 288.0f},     {288.5f, 288.0f},
                                             {400.0f, 288.0f},    {-1e6f, -2200.0f},  {-2200.5f, -2200.0f},
                                             {288.0f, 288.0f},    {-2200.0f, -2200.0f}, {-500.25f, -500.25f}};
    const Bytes image = pngOf(2, 2, noise(2, 2, 1));
    for (const auto& [stored, taken] : cases) {
        SCOPED_TRACE(stored);
        FileFields f;
        f.values = sampleValues();
        f.values.camera.z = stored;
        ZarvoDocumentContents read = ZarvoDocumentFile::read(file(f, image));
        EXPECT_EQ(read.values.camera.z, stored) << "read as stored";
        VemoCanvas viewTile;
        viewTile.create(512, 512, nullptr);
        ZarvoViewMotion motion;
        (void)ZarvoDocumentFile::handOver(std::move(read), viewTile, motion);
        EXPECT_EQ(motion.camera.z, taken);
    }
}

// The image is read by its own structure: whatever the length field says changes nothing.
TEST(ZarvoDocumentFile, TheLengthFieldIsIgnored) {
    const Bytes image = pngOf(16, 16, noise(16, 16, 6));
    FileFields f;
    f.values = sampleValues();
    const ZarvoDocumentContents good = ZarvoDocumentFile::read(file(f, image));
    for (int32_t length : {0, 1, -1 & 0x7FFFFFFF, int32_t(0x80000000), -66, int32_t(image.size()) * 2}) {
        SCOPED_TRACE(length);
        for (int32_t version : {1, 2, 3}) {
            FileFields g = f;
            g.version = version;
            g.length = length;
            Bytes bytes = header(g, 0);
            // header() writes -1 as the real length; write the field itself.
            const size_t at = bytes.size() - 4;
            for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(uint32_t(length) >> (24 - 8 * i));
            append(bytes, image);
            const ZarvoDocumentContents read = ZarvoDocumentFile::read(bytes);
            EXPECT_TRUE(pixelsOf(*read.tile) == pixelsOf(*good.tile));
            if (version == 3) {
                EXPECT_TRUE(read.values == good.values);
            }
        }
    }
    // Bytes after the image are left alone.
    Bytes trailing = file(f, image);
    append(trailing, Bytes(100, 0xAB));
    EXPECT_TRUE(pixelsOf(*ZarvoDocumentFile::read(trailing).tile) == pixelsOf(*good.tile));
}

// --- Reader: other images ---------------------------------------------------------------------------

TEST(ZarvoDocumentFile, ACanvasRecordInPlaceOfThePNGOpens) {
    VemoCanvas source;
    setPixels(source, 5, 4, noise(5, 4, 8));
    VemoMemStream record;
    source.write_class(record);
    record.setposition(0, 0);
    Bytes recordBytes(size_t(record.getsize()));
    record.read(recordBytes.data(), VemoULong(recordBytes.size()));
    ASSERT_EQ(Bytes(recordBytes.begin(), recordBytes.begin() + 4), (Bytes{'v', 'r', 'c', '2'}));

    FileFields f;
    f.values = sampleValues();
    const ZarvoDocumentContents read = ZarvoDocumentFile::read(file(f, recordBytes));
    EXPECT_EQ(read.tile->width, 5);
    EXPECT_EQ(read.tile->height, 4);
    EXPECT_TRUE(pixelsOf(*read.tile) == noise(5, 4, 8));
    EXPECT_TRUE(read.values == sampleValues());

    // A record whose pixels are kept A, R, G, B reaches the tile as R, G, B, A.
    VemoCanvas argb;
    argb.flags = vrc_CanvasARGB;
    setPixels(argb, 1, 1, {40, 10, 20, 30});
    VemoMemStream argbRecord;
    argb.write_class(argbRecord);
    argbRecord.setposition(0, 0);
    Bytes argbBytes(size_t(argbRecord.getsize()));
    argbRecord.read(argbBytes.data(), VemoULong(argbBytes.size()));
    const ZarvoDocumentContents fromArgb = ZarvoDocumentFile::read(file(f, argbBytes));
    EXPECT_EQ(pixelsOf(*fromArgb.tile), (Bytes{10, 20, 30, 40}));

    // A record cut inside its pixels is refused.
    const Bytes cut(recordBytes.begin(), recordBytes.begin() + 20);
    EXPECT_EQ(readError(file(f, cut)), vrx_Err_BadFormat);
}

// A GIF (19 x 7, made by an independent encoder) in place of the PNG: its pixels land in the
// tile's corner and the rest of the tile stays.
TEST(ZarvoDocumentFile, AGIFInPlaceOfThePNGOpens) {
    std::ifstream in(std::string(VEMO_TEST_DATA_DIR) + "/gif/p_pal2_flat.gif", std::ios::binary);
    const Bytes gif((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(Bytes(gif.begin(), gif.begin() + 4), (Bytes{'G', 'I', 'F', '8'}));
    FileFields f;
    ZarvoDocumentContents read = ZarvoDocumentFile::read(file(f, gif));
    EXPECT_EQ(read.tile->width, 19);
    EXPECT_EQ(read.tile->height, 7);

    const Bytes before = noise(512, 512, 12);
    VemoCanvas viewTile;
    setPixels(viewTile, 512, 512, before);
    ZarvoViewMotion motion;
    (void)ZarvoDocumentFile::handOver(std::move(read), viewTile, motion);
    const Bytes after = pixelsOf(viewTile);
    // ImageMagick: (0, 0) is #25BB37, (3, 0) is #C1A2FF.
    EXPECT_EQ(pixelAt(after, 512, 0, 0), (Bytes{0x25, 0xBB, 0x37, 255}));
    EXPECT_EQ(pixelAt(after, 512, 3, 0), (Bytes{0xC1, 0xA2, 0xFF, 255}));
    EXPECT_EQ(pixelAt(after, 512, 19, 0), pixelAt(before, 512, 19, 0));
    EXPECT_EQ(pixelAt(after, 512, 0, 7), pixelAt(before, 512, 0, 7));
    EXPECT_EQ(pixelAt(after, 512, 511, 511), pixelAt(before, 512, 511, 511));
}

// An image smaller than the tile leaves the rest of it; a larger one is clipped.
TEST(ZarvoDocumentFile, ImagesOfOtherSizesAreCopiedIntoTheCorner) {
    for (int32_t side : {256, 600}) {
        SCOPED_TRACE(side);
        const Bytes image = noise(side, side, uint32_t(side));
        FileFields f;
        ZarvoDocumentContents read = ZarvoDocumentFile::read(file(f, pngOf(side, side, image)));
        const Bytes before = noise(512, 512, 77);
        VemoCanvas viewTile;
        setPixels(viewTile, 512, 512, before);
        ZarvoViewMotion motion;
        (void)ZarvoDocumentFile::handOver(std::move(read), viewTile, motion);
        ASSERT_EQ(viewTile.width, 512);
        ASSERT_EQ(viewTile.height, 512);
        const Bytes after = pixelsOf(viewTile);
        for (int32_t y = 0; y < 512; y += 7) {
            for (int32_t x = 0; x < 512; x += 5) {
                const bool inside = x < side && y < side;
                ASSERT_EQ(pixelAt(after, 512, x, y), inside ? pixelAt(image, side, x, y) : pixelAt(before, 512, x, y))
                    << x << ", " << y;
            }
        }
        EXPECT_EQ(pixelAt(after, 512, 511, 511), side > 512 ? pixelAt(image, side, 511, 511) : pixelAt(before, 512, 511, 511));
    }
}

// A damaged image after a good header: refused whatever the reader found.
TEST(ZarvoDocumentFile, UnknownOrDamagedImagesAreRefused) {
    FileFields f;
    f.values = sampleValues();
    const std::pair<const char*, Bytes> cases[] = {
        {"no image", {}},
        {"three bytes", {1, 2, 3}},
        {"unknown format", Bytes(64, 0x42)},
        {"PNG signature only", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}},
        {"canvas record with a negative size", {'v', 'r', 'c', '2', 0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}},
        {"canvas record larger than the file", {'v', 'r', 'c', '2', 0, 0, 0, 3, 0, 0, 0x40, 0, 0, 0, 0x40, 0}},
    };
    for (const auto& [name, image] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readError(file(f, image)), vrx_Err_BadFormat);
    }
}

// The image's PNG is checked as libpng checks it: a damaged byte under a chunk's CRC, or image data
// whose Adler-32 is wrong under a CRC that matches, makes the document damaged.
TEST(ZarvoDocumentFile, APNGWhoseCRCOrAdler32IsWrongIsRefused) {
    FileFields f;
    f.values = sampleValues();
    const Bytes good = pngOf(4, 3, noise(4, 3, 5));
    ASSERT_EQ(readError(file(f, good)), -1);
    // The first IDAT chunk: its length, then its type, data and CRC.
    size_t idat = 8;
    while (idat + 8 <= good.size() && std::memcmp(&good[idat + 4], "IDAT", 4) != 0)
        idat += 12 + vrf_load_be32(&good[idat]);
    ASSERT_LT(idat + 8, good.size());
    const size_t length = vrf_load_be32(&good[idat]);
    Bytes bad_crc = good;
    bad_crc[idat + 8 + length / 2] ^= 0x10;
    Bytes bad_adler = good;
    bad_adler[idat + 8 + length - 1] ^= 0x01;  // the last byte of the Adler-32
    vrf_store_be32(&bad_adler[idat + 8 + length], VemoCRC::crc(&bad_adler[idat + 4], int(length + 4)));
    EXPECT_EQ(readError(file(f, bad_crc)), vrx_Err_BadFormat);
    EXPECT_EQ(readError(file(f, bad_adler)), vrx_Err_BadFormat);
}

// The fuzz target's seeds (made with Python's zlib) are documents that open, so that fuzzing
// starts from the paths that read a whole file.
TEST(ZarvoDocumentFile, FuzzSeedsOpen) {
    const std::filesystem::path seeds = std::filesystem::path(VEMO_TEST_DATA_DIR) / "../../fuzz/corpus/fuzz_document_read";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(readError(bytes), -1);
        ++count;
    }
    EXPECT_GE(count, 8);
}
