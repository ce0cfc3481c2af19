/*
 * Checks a canvas's binary record and its PNG export against byte sequences built by hand and
 * against independent decoders. The record tests assemble streams with be32, be16 and put, read
 * them back with operator>>, and compare fields, stream position and pixels; stream_bytes takes a
 * snapshot of a memory stream without moving its position. The PNG tests export into a memory
 * stream, split the file with png_chunks, and check the pixels with libpng's simplified reader,
 * zlib's inflater and, when it is installed, the pngcheck tool. The database fixture registers the
 * canvas builder and sets the cache size to 0 around each test, so canvases make a real round trip
 * through a FailingMemStream file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "Core/VemoCRC.h"
#include "ErrorIdOf.h"
#include "fakes/FailingMemStream.h"
#include "Core/VemoCompression.h"
#include "Core/VemoPieceDeflate.h"
#include "Graphics/Canvas/CanvasTestTools.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/VemoMemStream.h"

namespace {

// Reads the whole stream from offset 0 and then restores the old position, so a test can inspect
// what was written and still read on from the same place. An empty stream skips the read.
std::vector<uint8_t> stream_bytes(VemoMemStream& m) {
    std::vector<uint8_t> out(m.getsize());
    const VemoLong keep = m.getposition();
    m.setposition(0, 0);
    if (!out.empty()) m.read(out.data(), VemoULong(out.size()));
    m.setposition(keep, 0);
    return out;
}

void put(VemoMemStream& m, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) m.write(bytes.data(), VemoULong(bytes.size()));
}

// Appends x with its most significant byte first, so be32(v, 3) adds 0, 0, 0, 3. This is how the
// record's numbers appear when the stream does not reverse bytes.
void be32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 3; i >= 0; --i) v.push_back(uint8_t(x >> (8 * i)));
}
void be16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}

// A canvas with every recorded field away from its default.
void dress(VemoCanvas& c) {
    // These values come back as expected bytes in the layout test: 0x10 as a 32-bit field, 5 and 1
    // as 16-bit fields, and 64 and 32 as 32-bit fields.
    c.internal_pixel_format = 0x10;
    c.min_filter = 5;
    c.mag_filter = 1;
    c.subdivision_x = 64;
    c.subdivision_y = 32;
}

struct DecodedPng {
    bool ok = false;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// The independent reference: libpng's simplified reader, 8-bit RGBA out.
DecodedPng libpng_decode(const std::vector<uint8_t>& file) {
    // d.ok stays false if libpng cannot parse the header. The format is set to RGBA only after
    // begin_read, so libpng converts whatever the file holds to 4 bytes per pixel, and
    // PNG_IMAGE_SIZE sizes the buffer from width, height and that format.
    DecodedPng d;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return d;
    image.format = PNG_FORMAT_RGBA;
    d.width = image.width;
    d.height = image.height;
    d.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for tightly packed rows, the same layout as the canvas bytes they are
    // compared with.
    d.ok = png_image_finish_read(&image, nullptr, d.rgba.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return d;
}

// reverse switches on the stream's byte-reversing mode, so a test can show that the PNG writer
// ignores it.
std::vector<uint8_t> export_png(VemoCanvas& c, bool reverse = false) {
    VemoMemStream m;
    m.reverse_bytes = reverse;
    c.png_export(m);
    return stream_bytes(m);
}

struct PngChunk {
    uint32_t length;
    std::string type;
    std::vector<uint8_t> data;
    uint32_t crc;
};

// Starts after the 8-byte signature and walks chunks made of a 4-byte length, a 4-byte type, the
// data and a 4-byte CRC, which gives 12 bytes of overhead per chunk. A chunk whose data would run
// past the end stops the walk, so a truncated file yields only its complete chunks.
std::vector<PngChunk> png_chunks(const std::vector<uint8_t>& f) {
    std::vector<PngChunk> out;
    size_t p = 8;
    while (p + 12 <= f.size()) {
        PngChunk c;
        c.length = vrf_load_be32(&f[p]);
        c.type.assign(reinterpret_cast<const char*>(&f[p + 4]), 4);
        if (p + 12 + c.length > f.size()) break;
        c.data.assign(f.begin() + long(p + 8), f.begin() + long(p + 8 + c.length));
        c.crc = vrf_load_be32(&f[p + 8 + c.length]);
        out.push_back(c);
        p += 12 + c.length;
    }
    return out;
}

// The raw image inside the IDAT chunk, inflated to the size it must have.
std::vector<uint8_t> png_raw_image(const std::vector<uint8_t>& f, VemoLong expected_size) {
    // Only the first IDAT chunk is inflated, which is enough for the small images here; the pieces
    // test gathers every IDAT itself.
    for (const PngChunk& c : png_chunks(f)) {
        if (c.type != "IDAT") continue;
        // The vector is cut to whatever n holds after the call, so output shorter than
        // expected_size shows as a shorter vector in the comparison.
        std::vector<uint8_t> raw(size_t(expected_size) + 1);
        VemoLong n = expected_size;
        VemoCompression::uncompress(c.data.data(), VemoLong(c.data.size()), raw.data(), n);
        raw.resize(size_t(n));
        return raw;
    }
    return {};
}

// The RGBA bytes of a canvas's pixels, which an alpha-first canvas keeps as A, R, G, B.
std::vector<uint8_t> as_rgba(const std::vector<uint8_t>& pix, bool argb) {
    // For an alpha-first canvas, each 4-byte group A, R, G, B becomes R, G, B, A; for example 80
    // FF 00 00 becomes FF 00 00 80. Reading from pix rather than rgba keeps the rotation from
    // overwriting bytes it still needs.
    std::vector<uint8_t> rgba = pix;
    if (argb)
        for (size_t i = 0; i < rgba.size(); i += 4)
            rgba[i] = pix[i + 1], rgba[i + 1] = pix[i + 2], rgba[i + 2] = pix[i + 3], rgba[i + 3] = pix[i];
    return rgba;
}

}  // namespace

// ---- the record ----

TEST(VemoCanvasRecord, ThreeByThreeRecordLayout) {
    VemoCanvas c;
    c.create(3, 3, nullptr);
    // 3 by 3 pixels at 4 bytes each give 36 bytes, and the pixel memory is 48. In every record in
    // these tests, the pixel block is the pixel bytes rounded up to a multiple of 16.
    const std::vector<uint8_t> pix = pattern_bytes(36, 1);
    set_canvas_bytes(c, pix);
    {
        // Whatever the memory holds behind the pixels, the record's padding carries zeros.
        VemoMoveableMemLock pin(c.pixel_memory);
        std::memset(pin.data() + 36, 0xEE, 12);
    }
    dress(c);
    c.flags = vrc_CanvasLowPriority;
    VemoMemStream m;
    m << c;
    // The 16-byte header holds the tag, then version 3, width and height, each as a big-endian
    // 32-bit number.
    std::vector<uint8_t> expected = {'v', 'r', 'c', '2', 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 3};
    expected.insert(expected.end(), pix.begin(), pix.end());
    expected.insert(expected.end(), 12, 0);
    // The 20-byte trailer holds the format (4 bytes), the min and mag filters (2 each), the two
    // subdivisions (4 each) and the flags (4); vrc_CanvasLowPriority is written as 1.
    be32(expected, 0x10);
    be16(expected, 5);
    be16(expected, 1);
    be32(expected, 64);
    be32(expected, 32);
    be32(expected, 1);
    EXPECT_EQ(stream_bytes(m), expected);

    m.setposition(0, 0);
    VemoCanvas back;
    m >> back;
    // The reader must stop exactly at 16 + 48 + 20 = 84 bytes.
    EXPECT_EQ(m.getposition(), VemoLong(expected.size()));
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.pixel_memory.getsize(), 48);
    EXPECT_EQ(canvas_bytes(back), pix);
    EXPECT_EQ(back.internal_pixel_format, 0x10u);
    EXPECT_EQ(back.min_filter, 5);
    EXPECT_EQ(back.mag_filter, 1);
    EXPECT_EQ(back.subdivision_x, 64);
    EXPECT_EQ(back.subdivision_y, 32);
    EXPECT_EQ(back.flags, 1u);
}

// Version 0 to 4 records read into a canvas whose fields are all set: the fields a version lacks
// keep their values, except the flags, which become 0; versions above 3 read as 3.
TEST(VemoCanvasRecord, EveryVersionReads) {
    for (uint32_t version = 0; version <= 4; ++version) {
        std::vector<uint8_t> rec = {'v', 'r', 'c', '2'};
        be32(rec, version);
        be32(rec, 2);
        be32(rec, 1);
        const std::vector<uint8_t> pix = pattern_bytes(8, version + 7);
        rec.insert(rec.end(), pix.begin(), pix.end());
        // 2 by 1 gives 8 pixel bytes, padded with 8 zeros to a 16-byte block.
        rec.insert(rec.end(), 8, 0);
        // Each version adds fields at the end: version 1 adds the format and filters (8 bytes),
        // version 2 the subdivisions (8), and version 3 the flags (4). Version 4 carries the same
        // fields as version 3.
        if (version >= 1) {
            be32(rec, 0x08);
            be16(rec, 0xFFFE);  // -2, widened with its sign
            be16(rec, 1);
        }
        if (version >= 2) {
            be32(rec, 128);
            be32(rec, 256);
        }
        if (version >= 3) be32(rec, vrc_CanvasARGB);
        const size_t record_size = rec.size();
        rec.push_back(0x5A);  // what follows the record stays unread

        // Every field starts away from what the record holds, so a field missing from an older
        // version shows up as its old value.
        VemoCanvas c;
        c.create(5, 5, nullptr);
        c.internal_pixel_format = 0x20;
        c.min_filter = 3;
        c.mag_filter = 1;
        c.subdivision_x = 9;
        c.subdivision_y = 10;
        c.flags = vrc_CanvasARGB | vrc_CanvasLowPriority;
        VemoMemStream m;
        put(m, rec);
        m.setposition(0, 0);
        m >> c;
        SCOPED_TRACE("version " + std::to_string(version));
        // Reading stops just before the trailing 0x5A byte.
        EXPECT_EQ(m.getposition(), VemoLong(record_size));
        EXPECT_EQ(c.width, 2);
        EXPECT_EQ(c.height, 1);
        EXPECT_EQ(canvas_bytes(c), pix);
        EXPECT_EQ(c.internal_pixel_format, version >= 1 ? 0x08u : 0x20u);
        EXPECT_EQ(c.min_filter, version >= 1 ? -2 : 3);
        EXPECT_EQ(c.subdivision_x, version >= 2 ? 128 : 9);
        EXPECT_EQ(c.subdivision_y, version >= 2 ? 256 : 10);
        EXPECT_EQ(c.flags, version >= 3 ? VemoULong(vrc_CanvasARGB) : 0u);
    }
}

TEST(VemoCanvasRecord, AlphaFirstCanvasRoundTripsBytesAsStored) {
    VemoCanvas c;
    c.flags = vrc_CanvasARGB;
    c.create(7, 5, nullptr);
    const std::vector<uint8_t> pix = pattern_bytes(140, 3);
    set_canvas_bytes(c, pix);
    dress(c);
    VemoMemStream m;
    m << c;
    m.setposition(0, 0);
    VemoCanvas back;
    m >> back;
    EXPECT_EQ(back.flags, VemoULong(vrc_CanvasARGB));
    // The bytes stay in A, R, G, B order, so the record stores an alpha-first canvas without
    // converting it. 7 by 5 gives 140 bytes, padded to 144.
    EXPECT_EQ(canvas_bytes(back), pix);
    EXPECT_EQ(back.pixel_memory.getsize(), 144);
    EXPECT_EQ(back.subdivision_y, 32);
}

// The stream's little-endian mode turns the numbers around, never the pixel block.
TEST(VemoCanvasRecord, ReversedStreamSwapsNumbersNotPixels) {
    VemoCanvas c;
    c.create(1, 1, nullptr);
    set_canvas_bytes(c, {1, 2, 3, 4});
    dress(c);
    VemoMemStream m;
    m.reverse_bytes = true;
    m << c;
    const std::vector<uint8_t> b = stream_bytes(m);
    // 16 header bytes, the single pixel's 4 bytes padded to 16, and the 20-byte trailer.
    ASSERT_EQ(b.size(), 16u + 16u + 20u);
    // Both the tag and version 3 come out with their bytes reversed.
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 8), (std::vector<uint8_t>{'2', 'c', 'r', 'v', 3, 0, 0, 0}));
    // The pixel block at offset 16 keeps its order.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 16, b.begin() + 20), (std::vector<uint8_t>{1, 2, 3, 4}));
    // Offset 32 is the first byte of the format field; reversed, its low byte 0x10 comes first.
    EXPECT_EQ(b[32], 0x10);
    m.setposition(0, 0);
    VemoCanvas back;
    m >> back;
    EXPECT_EQ(canvas_bytes(back), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(back.subdivision_x, 64);
}

TEST(VemoCanvasRecord, EmptyDimensionWritesNoBlockAndReadsFields) {
    VemoCanvas c;
    c.create(0, 5, nullptr);
    dress(c);
    c.flags = vrc_CanvasAllowRectTexture;
    VemoMemStream m;
    m << c;
    // A 0 by 5 canvas writes only the header and trailer, 16 + 20 = 36 bytes.
    EXPECT_EQ(m.getsize(), 16u + 20u);
    m.setposition(0, 0);
    VemoCanvas back;
    // back starts at 3 by 3 so the test can show that the read empties it; the height is expected
    // to come back as 0, not the 5 given to create.
    back.create(3, 3, nullptr);
    m >> back;
    EXPECT_EQ(back.width, 0);
    EXPECT_EQ(back.height, 0);
    EXPECT_EQ(back.pixel_memory.getsize(), 0);
    EXPECT_EQ(back.internal_pixel_format, 0x10u);
    EXPECT_EQ(back.subdivision_x, 64);
    EXPECT_EQ(back.flags, VemoULong(vrc_CanvasAllowRectTexture));
}

// Released pixels are gone; the record still carries a block of the size a reader expects.
TEST(VemoCanvasRecord, ReleasedMemoryWritesZeroBlock) {
    VemoCanvas c;
    c.create(3, 2, nullptr);
    set_canvas_bytes(c, std::vector<uint8_t>(24, 0x77));
    // After free_master_memory, the test expects 32 zero bytes where the pixels were (3 by 2 by 4
    // = 24, padded to 32), so a reader still finds a block of the size it expects.
    c.free_master_memory();
    VemoMemStream m;
    m << c;
    const std::vector<uint8_t> b = stream_bytes(m);
    ASSERT_EQ(b.size(), 16u + 32u + 20u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 16, b.begin() + 48), std::vector<uint8_t>(32, 0));
    m.setposition(0, 0);
    VemoCanvas back;
    m >> back;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
}

// Sizes from the file are checked before anything is allocated; the canvas is left empty.
TEST(VemoCanvasRecord, HostileSizesRaiseBadFormatBeforeAllocating) {
    struct Case {
        const char* name;
        int32_t w, h;
        size_t bytes_after;
    };
    // Each case is a version 3 header followed by bytes_after bytes of 0x11. The first five have
    // sizes the reader must reject outright. The last two have acceptable sizes but too few bytes:
    // for example, 2 by 2 needs a 16-byte block and gets 15.
    for (const Case& k : {Case{"negative width", -1, 2, 64}, Case{"negative height", 2, -3, 64},
                          Case{"both negative", -4, -4, 256}, Case{"beyond the cap", 16384, 16385, 64},
                          Case{"huge", INT32_MAX, INT32_MAX, 64}, Case{"block missing", 100, 100, 10},
                          Case{"block one short", 2, 2, 15}}) {
        std::vector<uint8_t> rec = {'v', 'r', 'c', '2'};
        be32(rec, 3);
        be32(rec, uint32_t(k.w));
        be32(rec, uint32_t(k.h));
        rec.insert(rec.end(), k.bytes_after, 0x11);
        VemoCanvas c;
        // Starting at 2 by 2 lets the checks below show that the failed read emptied the canvas.
        c.create(2, 2, nullptr);
        VemoMemStream m;
        put(m, rec);
        m.setposition(0, 0);
        EXPECT_EQ(canvas_error_id([&] { m >> c; }), vrx_Err_BadFormat) << k.name;
        EXPECT_EQ(c.width, 0) << k.name;
        EXPECT_EQ(c.height, 0) << k.name;
        EXPECT_EQ(c.pixel_memory.getsize(), 0) << k.name;
        // A lock_count of 0 shows that no lock is left held on the error path.
        EXPECT_EQ(c.lock_count, 0) << k.name;
    }
}

// A record cut after its pixels keeps what was read; missing fields stay as they were.
TEST(VemoCanvasRecord, RecordEndingEarlyKeepsWhatWasRead) {
    std::vector<uint8_t> rec = {'v', 'r', 'c', '2'};
    be32(rec, 3);
    be32(rec, 1);
    be32(rec, 1);
    rec.insert(rec.end(), {9, 8, 7, 6});
    // 1 by 1: 4 pixel bytes and 12 bytes of padding.
    rec.insert(rec.end(), 12, 0);
    be32(rec, 0x04);  // the format, then nothing
    VemoCanvas c;
    dress(c);
    VemoMemStream m;
    put(m, rec);
    m.setposition(0, 0);
    m >> c;
    EXPECT_EQ(canvas_bytes(c), (std::vector<uint8_t>{9, 8, 7, 6}));
    EXPECT_EQ(c.internal_pixel_format, 0x04u);
    EXPECT_EQ(c.min_filter, 5);
    EXPECT_EQ(c.subdivision_x, 64);
    // The flags become 0 even though the record lacks them, as in the version test, while
    // min_filter and subdivision_x keep the values set by dress.
    EXPECT_EQ(c.flags, 0u);
}

TEST(VemoCanvasRecord, UnknownBytesRaiseBadFormatAndPurge) {
    // Cases: junk followed by more bytes, exactly four bytes, only two bytes, nothing at all, and
    // a tag that differs from the record's only in its last character.
    for (const std::string& junk : {std::string("ABCD and more"), std::string("ABCD"), std::string("AB"),
                                    std::string(""), std::string("vrc3xxxxxxxx")}) {
        VemoMemStream m;
        put(m, {1, 2, 3});  // the record starts past the stream's beginning
        put(m, std::vector<uint8_t>(junk.begin(), junk.end()));
        m.setposition(3, 0);
        VemoCanvas c;
        c.create(4, 4, nullptr);
        VemoEngine engine(vrx_Engine_OpenGLTarget, nullptr);
        // Left attached on purpose: the failed read must purge it from the canvas.
        new CopySlave(&engine, &c);
        EXPECT_EQ(canvas_error_id([&] { m >> c; }), vrx_Err_BadFormat) << junk;
        EXPECT_EQ(c.width, 0) << junk;
        EXPECT_TRUE(c.slaves.empty()) << junk;
        // The recogniser consumed the four bytes again (when there were four).
        EXPECT_EQ(m.getposition(), junk.size() >= 4 ? 7 : 3) << junk;
    }
}

// ---- PNG export ----

TEST(VemoCanvasPng, OnePixelRawImageInBothByteOrders) {
    VemoCanvas rgba, argb;
    argb.flags = vrc_CanvasARGB;
    rgba.create(1, 1, nullptr);
    argb.create(1, 1, nullptr);
    set_canvas_bytes(rgba, {0xFF, 0x00, 0x00, 0x80});
    // The same pixel, red with alpha 0x80, stored in each canvas's own byte order.
    set_canvas_bytes(argb, {0x80, 0xFF, 0x00, 0x00});
    for (VemoCanvas* c : {&rgba, &argb}) {
        const std::vector<uint8_t> f = export_png(*c);
        // 5 raw bytes: filter byte 0, then R, G, B, A.
        EXPECT_EQ(png_raw_image(f, 5), (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0x00, 0x80}));
    }
    // The whole files are identical, not just the pixels.
    EXPECT_EQ(export_png(rgba), export_png(argb));
}

TEST(VemoCanvasPng, FileStructureIsExact) {
    VemoCanvas c;
    c.create(300, 2, nullptr);
    set_canvas_bytes(c, pattern_bytes(2400, 5));
    const std::vector<uint8_t> f = export_png(c);
    // The signature is 8 bytes, IHDR is 12 + 13 = 25, and IDAT and IEND take at least 12 each.
    ASSERT_GE(f.size(), 8u + 25u + 12u + 12u);
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 8),
              (std::vector<uint8_t>{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}));
    const std::vector<PngChunk> chunks = png_chunks(f);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // Width 300 = 1 * 256 + 44 and height 2, each big-endian 32-bit, then bit depth 8, colour type
    // 6 (RGBA in the PNG standard) and zero compression, filter and interlace.
    EXPECT_EQ(chunks[0].data, (std::vector<uint8_t>{0, 0, 1, 44, 0, 0, 0, 2, 8, 6, 0, 0, 0}));
    EXPECT_EQ(chunks[1].type, "IDAT");
    for (const PngChunk& ch : chunks) {
        std::vector<uint8_t> typed(ch.type.begin(), ch.type.end());
        typed.insert(typed.end(), ch.data.begin(), ch.data.end());
        // The PNG CRC covers the type and the data but not the length.
        EXPECT_EQ(ch.crc, VemoCRC::crc(typed.data(), int(typed.size()))) << ch.type;
    }
    EXPECT_EQ(std::vector<uint8_t>(f.end() - 12, f.end()),
              (std::vector<uint8_t>{0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}));
    // Every row starts with filter 0.
    const std::vector<uint8_t> raw = png_raw_image(f, 2 * 1200 + 2);
    ASSERT_EQ(raw.size(), 2402u);
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[1201], 0);
}

// Lengths and CRCs are big-endian whatever the stream's byte order.
TEST(VemoCanvasPng, ReversedStreamWritesTheSameFile) {
    VemoCanvas c;
    c.create(5, 4, nullptr);
    set_canvas_bytes(c, pattern_bytes(80, 9));
    EXPECT_EQ(export_png(c, true), export_png(c, false));
}

// PNG has no image of width or height 0: a canvas without pixels is refused with 45 before
// anything is written, so no file that other readers refuse is made.
TEST(VemoCanvasPng, ACanvasWithoutPixelsIsNotExported) {
    struct Case {
        VemoLong w, h;
    };
    for (const Case k : {Case{0, 0}, Case{0, 5}, Case{5, 0}}) {
        SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h));
        VemoCanvas c;
        // A default canvas is already 0 by 0, so create is called only for the other two cases.
        if (k.w || k.h) c.create(k.w, k.h, nullptr);
        EXPECT_EQ(c.width, k.w);
        EXPECT_EQ(c.height, k.h);
        VemoMemStream m;
        EXPECT_EQ(error_id_of([&] { c.png_export(m); }), vrx_Err_InvalidParameter);
        // The stream stays empty.
        EXPECT_EQ(m.memory.getsize(), 0);
        // The canvas is left as it was and exports once it has pixels.
        EXPECT_EQ(c.width, k.w);
        c.create(1, 1, nullptr);
        EXPECT_TRUE(libpng_decode(export_png(c)).ok);
    }
}

// The reference decoder gives back exactly the canvas's pixels, in either byte order.
TEST(VemoCanvasPng, LibpngDecodesExactlyTheCanvasPixels) {
    struct Case {
        VemoLong w, h;
        bool argb;
    };
    // Sizes cover a single pixel, odd dimensions, a wide short image and a tall narrow one, in
    // both byte orders.
    for (const Case k : {Case{1, 1, false}, Case{37, 23, false}, Case{37, 23, true}, Case{512, 3, false},
                         Case{3, 257, true}}) {
        VemoCanvas c;
        if (k.argb) c.flags = vrc_CanvasARGB;
        c.create(k.w, k.h, nullptr);
        // The seed depends on the size, so each case fills its canvas with a different pattern.
        const std::vector<uint8_t> pix = pattern_bytes(size_t(k.w * k.h * 4), uint32_t(k.w * 31 + k.h));
        set_canvas_bytes(c, pix);
        const DecodedPng d = libpng_decode(export_png(c));
        SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + (k.argb ? " argb" : " rgba"));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.width, uint32_t(k.w));
        EXPECT_EQ(d.height, uint32_t(k.h));
        const std::vector<uint8_t> expected = as_rgba(pix, k.argb);
        EXPECT_TRUE(d.rgba == expected);
    }
}

// A canvas large enough to be deflated in several pieces on several threads: libpng decodes
// its pixels, zlib's inflater reads the image data as one stream ending with the IDAT chunk, and
// exporting again gives the same bytes.
TEST(VemoCanvasPng, ImageDeflatedInPiecesDecodesWithLibpngAndZlib) {
    struct Case {
        VemoLong w, h;
        bool argb;
    };
    for (const Case k : {Case{512, 512, false}, Case{700, 301, true}}) {
        SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h));
        // Each row is w * 4 bytes plus a filter byte; 512 by 512 gives 2049 * 512 = 1,049,088 raw
        // bytes.
        const VemoLong raw_size = (k.w * 4 + 1) * k.h;
        // Checks the premise: with a single piece, the test would never exercise output joined
        // from several pieces.
        ASSERT_GT(VemoPieceDeflate::piece_count(raw_size, k.w * 4 + 1), 1);
        VemoCanvas c;
        if (k.argb) c.flags = vrc_CanvasARGB;
        c.create(k.w, k.h, nullptr);
        const std::vector<uint8_t> pix = pattern_bytes(size_t(k.w * k.h * 4), uint32_t(k.w + k.h));
        set_canvas_bytes(c, pix);
        const std::vector<uint8_t> file = export_png(c);

        const DecodedPng d = libpng_decode(file);
        ASSERT_TRUE(d.ok);
        const std::vector<uint8_t> expected = as_rgba(pix, k.argb);
        EXPECT_TRUE(d.rgba == expected);

        std::vector<uint8_t> idat;
        // Joins the data of every IDAT chunk, since the image data may be split across several
        // chunks.
        for (const PngChunk& chunk : png_chunks(file))
            if (chunk.type == "IDAT") idat.insert(idat.end(), chunk.data.begin(), chunk.data.end());
        // 16 spare bytes let any surplus output show up in total_out instead of being cut off at
        // the end of the buffer.
        std::vector<uint8_t> raw(size_t(raw_size) + 16);
        z_stream zs{};
        ASSERT_EQ(inflateInit(&zs), Z_OK);
        zs.next_in = idat.data();
        zs.avail_in = uInt(idat.size());
        zs.next_out = raw.data();
        zs.avail_out = uInt(raw.size());
        // With all the input and Z_FINISH, the inflater must reach the stream's end; avail_in of 0
        // means no bytes follow the zlib stream inside the IDAT data.
        EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
        EXPECT_EQ(zs.avail_in, 0u);
        EXPECT_EQ(zs.total_out, uLong(raw_size));
        inflateEnd(&zs);

        // Exporting a second time must give the same bytes, whatever way the work was split among
        // threads.
        EXPECT_TRUE(export_png(c) == file);
    }
}

// The export with no helper threads writes the same file as with them.
TEST(VemoCanvasPng, ExportWithoutHelperThreadsIsTheSameFile) {
    VemoCanvas c;
    c.create(640, 480, nullptr);
    set_canvas_bytes(c, pattern_bytes(640 * 480 * 4, 77));
    // At least three pieces, so the threaded export has several pieces to share out.
    ASSERT_GT(VemoPieceDeflate::piece_count((640 * 4 + 1) * 480, 640 * 4 + 1), 2);
    const size_t helpers = VemoPieceDeflate::helper_threads();
    const std::vector<uint8_t> threaded = export_png(c);
    VemoPieceDeflate::set_helper_threads(0);
    const std::vector<uint8_t> alone = export_png(c);
    // The helper count is restored before any ASSERT can return early, so later tests run with the
    // original setting.
    VemoPieceDeflate::set_helper_threads(helpers);
    ASSERT_FALSE(threaded.empty());
    EXPECT_TRUE(alone == threaded);
    EXPECT_TRUE(libpng_decode(alone).ok);
}

TEST(VemoCanvasPng, IndependentCheckerAcceptsExport) {
    // Skips rather than fails where the tool is missing from the path.
    if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) GTEST_SKIP() << "pngcheck is not installed";
    VemoCanvas c;
    c.create(64, 48, nullptr);
    set_canvas_bytes(c, pattern_bytes(64 * 48 * 4, 11));
    const std::vector<uint8_t> f = export_png(c);
    // The process id in the name keeps concurrent test runs from sharing one file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vemo_canvas_export_" + std::to_string(::getpid()) + ".png");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    }
    const std::string cmd = "pngcheck -q '" + file.string() + "' >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    // The file is removed before the expectation, so it goes away whether the check passes or
    // fails.
    std::filesystem::remove(file);
    EXPECT_EQ(status, 0);
}

// A stream holding a PNG file instead of a record reads through the image readers.
TEST(VemoCanvasPng, ExportReadsBackThroughTheRecordReader) {
    for (bool argb : {false, true}) {
        VemoCanvas c;
        if (argb) c.flags = vrc_CanvasARGB;
        c.create(13, 7, nullptr);
        const std::vector<uint8_t> pix = pattern_bytes(13 * 7 * 4, 21);
        set_canvas_bytes(c, pix);
        VemoMemStream m;
        c.png_export(m);
        m.setposition(0, 0);
        VemoCanvas back;
        // Set to 0 so that the 6 checked afterwards shows the read set it.
        back.compression_level = 0;
        m >> back;
        EXPECT_EQ(back.width, 13);
        EXPECT_EQ(back.height, 7);
        EXPECT_EQ(back.compression_level, 6);
        // Read through the image readers, the canvas comes back with flags 0 and RGBA bytes, even
        // when it was exported from an alpha-first canvas.
        EXPECT_EQ(back.flags, 0u);
        EXPECT_TRUE(canvas_bytes(back) == as_rgba(pix, argb)) << (argb ? "argb" : "rgba");
    }
}

// ---- in an object database ----

namespace {


class CanvasDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        // Registers the canvas builder for every test, before any object is fetched.
        VemoDataBase::register_object(VemoCanvas::chunk_type_id, &VemoCanvas::db_builder, 50);
        saved_cache_ = VemoDataBase::get_cache_size();
        // The cache size is 0 for the test; TearDown puts back the saved size.
        VemoDataBase::set_cache_size(0);
    }
    void TearDown() override { VemoDataBase::set_cache_size(saved_cache_); }

    static VemoCanvas* get(VemoDataBase& db, VemoLong id) {
        // dynamic_cast gives null when the object found is not a canvas, which the tests check
        // against.
        return dynamic_cast<VemoCanvas*>(db.get_object(VemoCanvas::chunk_type_id, id));
    }

    VemoULong saved_cache_ = 0;
};

}  // namespace

TEST_F(CanvasDatabase, CanvasChunkRoundTripsThroughDatabase) {
    FailingMemStream file;
    const std::vector<uint8_t> pix = pattern_bytes(10 * 6 * 4, 33);
    {
        // By the end of this scope the canvas must have reached file, because the second database,
        // opened over the same stream, expects to find it.
        VemoDataBase db(&file);
        VemoCanvas* c = get(db, 7);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->width, 0);
        c->create(10, 6, nullptr);
        set_canvas_bytes(*c, pix);
        dress(*c);
        c->flags = vrc_CanvasLowPriority;
        // Marks the canvas as needing to be saved.
        c->modified = true;
        c->db_unlock();
    }
    {
        VemoDataBase db(&file);
        ASSERT_TRUE(db.object_exists(VemoCanvas::chunk_type_id, 7));
        VemoCanvas* c = get(db, 7);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->width, 10);
        EXPECT_EQ(c->height, 6);
        EXPECT_EQ(canvas_bytes(*c), pix);
        EXPECT_EQ(c->subdivision_x, 64);
        EXPECT_EQ(c->flags, VemoULong(vrc_CanvasLowPriority));
        // A canvas just loaded is not marked modified.
        EXPECT_FALSE(c->modified);
        c->db_unlock();
    }
}

// The canvas's destructor saves it first, while its pixels still exist.
TEST_F(CanvasDatabase, DestructorWritesModifiedCanvasBack) {
    FailingMemStream file;
    VemoDataBase db(&file);
    VemoCanvas* c = get(db, 1);
    c->create(2, 2, nullptr);
    set_canvas_bytes(*c, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    c->modified = true;
    c->db_unlock();
    // Deleting the canvas must both save it and unload it from the database.
    delete c;
    EXPECT_FALSE(db.object_loaded(VemoCanvas::chunk_type_id, 1));
    VemoCanvas* again = get(db, 1);
    EXPECT_EQ(canvas_bytes(*again), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    again->db_unlock();
}

// A save that fails in the destructor is swallowed, and the database keeps the previous record;
// the explicit db_update reports the failure and leaves the canvas modified.
TEST_F(CanvasDatabase, DestructorSwallowsFailedSave) {
    // Runs with compression levels 0 and 6.
    for (uint16_t level : {uint16_t(0), uint16_t(6)}) {
        SCOPED_TRACE(level);
        FailingMemStream file;
        VemoDataBase db(&file);
        VemoCanvas* c = get(db, 2);
        c->compression_level = level;
        const std::vector<uint8_t> pix = pattern_bytes(4 * 3 * 4, 21);
        c->create(4, 3, nullptr);
        set_canvas_bytes(*c, pix);
        c->modified = true;
        // Saves the 4 by 3 canvas, so the database holds a good record.
        c->db_update();
        // The unsaved 256 by 256 state is what the failing writes must not replace.
        c->create(256, 256, nullptr);
        c->modified = true;
        file.fail_writes = true;
        EXPECT_NE(canvas_error_id([&] { c->db_update(); }), -1) << "the failing medium must show in db_update";
        EXPECT_TRUE(c->modified);
        c->db_unlock();
        // The destructor's save fails too, and deleting must not throw.
        delete c;
        EXPECT_FALSE(db.object_loaded(VemoCanvas::chunk_type_id, 2));
        // Writes are allowed again before reloading, so the reload reads the earlier 4 by 3
        // record.
        file.fail_writes = false;
        VemoCanvas* back = get(db, 2);
        EXPECT_EQ(back->width, 4);
        EXPECT_EQ(back->height, 3);
        EXPECT_EQ(canvas_bytes(*back), pix);
        back->db_unlock();
    }
}

// A database chunk may hold a plain PNG file instead of a record.
TEST_F(CanvasDatabase, ChunkHoldingPngReadsThroughImageReaders) {
    VemoCanvas source;
    source.create(4, 3, nullptr);
    const std::vector<uint8_t> pix = pattern_bytes(48, 44);
    set_canvas_bytes(source, pix);
    VemoMemStream png;
    source.png_export(png);
    const std::vector<uint8_t> file_bytes = stream_bytes(png);

    FailingMemStream file;
    VemoDataBase db(&file);
    // Writes the PNG bytes straight into chunk 9, with no canvas record around them.
    db.open_chunk(VemoCanvas::chunk_type_id, 9);
    db.write(file_bytes.data(), VemoULong(file_bytes.size()));
    VemoCanvas* c = get(db, 9);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->width, 4);
    EXPECT_EQ(canvas_bytes(*c), pix);
    // Reading through the image readers sets compression_level to 6, as in
    // ExportReadsBackThroughTheRecordReader.
    EXPECT_EQ(c->compression_level, 6);
    c->db_unlock();
}
