// The document file beside libpng on a busy tile (512 x 512 RGBA noise, the worst case for
// deflate): saving (the tile copied as under the render lock, then the header and the PNG
// export), reading (the header's values and the PNG decoded into a canvas), and both in a row.
// The reference writes and reads the same pixels with libpng at the same zlib level without
// filtering, plus the 66-byte header. DocumentLock is the part of a save that holds the render
// lock: the tile's copy and the view's values.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "Graphics/Canvas/VemoCanvas.h"
#include "core/ZarvoDocumentFile.h"
#include "core/ZarvoProcessState.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int side = 512;
constexpr int zlibLevel = 6;  // the level of the canvas's PNG export

// Xorshift with shifts 13, 17 and 5 from a fixed seed, taking one byte per step from bits 11 to
// 18, so every run compresses the same bytes.
Bytes noise() {
    Bytes p(size_t(side) * side * 4);
    uint32_t x = 2463534242u;
    for (uint8_t& byte : p) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = uint8_t(x >> 11);
    }
    return p;
}

// Built once and shared by the tile, the libpng side and the read-back checks.
const Bytes& tilePixels() {
    static const Bytes p = noise();
    return p;
}

// A canvas created once and never freed. Its pixels are touched only between lowLevelLockMemory
// and lowLevelUnLockMemory, here and in the read check.
VemoCanvas& tile() {
    static VemoCanvas* c = [] {
        auto* canvas = new VemoCanvas;
        canvas->create(side, side, nullptr);
        canvas->lowLevelLockMemory();
        std::memcpy(canvas->pixels, tilePixels().data(), tilePixels().size());
        canvas->lowLevelUnLockMemory();
        return canvas;
    }();
    return *c;
}

// The static is reassigned on every call, so every save sees the same view values.
ZarvoViewMotion& motion() {
    static ZarvoViewMotion m;
    m.rotationSpeed = 0.0005f;
    m.camera = {2600.0f, 2700.0f, -900.0f, 0.0f, 0.0f, 1.25f};
    m.scrollSpeed = 0.2f;
    return m;
}

// Only the tile copy and the view values are taken under the guard; writing the file runs after
// the guard's scope ends, on the copy.
Bytes vemoSave() {
    std::unique_ptr<VemoCanvas> copy;
    ZarvoDocumentValues values;
    {
        ZarvoRenderLockGuard guard(renderLock());
        copy = ZarvoDocumentFile::copyTile(tile());
        values = ZarvoDocumentValues::fromView(motion(), 1.0);
    }
    return ZarvoDocumentFile::write(values, *copy);
}

// --- libpng -----------------------------------------------------------------------------------------

void writeFn(png_structp png, png_bytep data, png_size_t n) {
    // Appends each block libpng emits to the Bytes given as the io pointer.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
void flushFn(png_structp) {}
// libpng's error handler must not return to it, so it throws; a warning is ignored.
void errorFn(png_structp, png_const_charp msg) { throw std::runtime_error(msg); }
void warningFn(png_structp, png_const_charp) {}

struct MemReader {
    const Bytes* bytes;
    size_t pos;
};
void readFn(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<MemReader*>(png_get_io_ptr(png));
    // png_error goes to errorFn, which throws, so a truncated file ends the read.
    if (r->pos + n > r->bytes->size()) png_error(png, "read past end");
    std::memcpy(out, r->bytes->data() + r->pos, n);
    r->pos += n;
}

// The same 66-byte header, then libpng's PNG of the pixels.
Bytes libpngSave(const Bytes& px) {
    // Only the tag and the length field are filled; all other header bytes stay zero.
    Bytes out(ZarvoDocumentFile::headerSize, 0);
    std::memcpy(out.data(), "ZVSK", 4);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, errorFn, warningFn);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, writeFn, flushFn);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // No row filter on any row, as the comparison requires.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, zlibLevel);
    png_write_info(png, info);
    for (int y = 0; y < side; ++y) png_write_row(png, px.data() + size_t(y) * side * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The PNG's byte count, stored big-endian: n = 0x00012345 gives the bytes 00 01 23 45.
    const uint32_t n = uint32_t(out.size() - ZarvoDocumentFile::headerSize);
    for (int i = 0; i < 4; ++i) out[ZarvoDocumentFile::lengthOffset + size_t(i)] = uint8_t(n >> (24 - 8 * i));
    return out;
}

// The header's fields taken apart, then the PNG decoded to RGBA.
Bytes libpngRead(const Bytes& file) {
    if (file.size() < ZarvoDocumentFile::headerSize || std::memcmp(file.data(), "ZVSK", 4) != 0)
        throw std::runtime_error("not a document");
    float fields[11];
    for (int i = 0; i < 11; ++i) {
        // Field 0 sits at byte 8 and field i at 16 + 4i, so field 1 is at 20 and field 10 at 56.
        // Each is 4 big-endian bytes whose bits are copied into a float.
        const uint8_t* p = file.data() + 8 + (i == 0 ? 0 : 8 + 4 * i);
        const uint32_t bits = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        std::memcpy(&fields[i], &bits, 4);
    }
    // The fields are never used; this keeps their parsing in the timed work.
    benchmark::DoNotOptimize(fields);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, errorFn, warningFn);
    png_infop info = png_create_info_struct(png);
    // Decoding starts just past the header.
    MemReader reader{&file, ZarvoDocumentFile::headerSize};
    png_set_read_fn(png, &reader, readFn);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    Bytes px(size_t(w) * h * 4);
    // The buffer of w * h * 4 bytes fits the 8-bit RGBA that libpngSave writes; no transforms are
    // set.
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, px.data() + size_t(y) * w * 4, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return px;
}

// Reports the size of the file from the last iteration.
void reportSize(benchmark::State& state, size_t bytes) { state.counters["file_bytes"] = double(bytes); }

// --- Benchmarks ---------------------------------------------------------------------------------------

void BM_DocumentSave_Vemo(benchmark::State& state) {
    size_t size = 0;
    for (auto _ : state) {
        Bytes file = vemoSave();
        size = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    reportSize(state, size);
}
BENCHMARK(BM_DocumentSave_Vemo)->Unit(benchmark::kMillisecond);

void BM_DocumentSave_Libpng(benchmark::State& state) {
    size_t size = 0;
    for (auto _ : state) {
        Bytes file = libpngSave(tilePixels());
        size = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    reportSize(state, size);
}
BENCHMARK(BM_DocumentSave_Libpng)->Unit(benchmark::kMillisecond);

void BM_DocumentRead_Vemo(benchmark::State& state) {
    // The file is made once outside the timed loop; after timing, one more read is compared with
    // the source pixels byte for byte.
    const Bytes file = vemoSave();
    for (auto _ : state) {
        ZarvoDocumentContents read = ZarvoDocumentFile::read(file);
        benchmark::DoNotOptimize(read.tile.get());
    }
    const ZarvoDocumentContents check = ZarvoDocumentFile::read(file);
    check.tile->lowLevelLockMemory();
    if (std::memcmp(check.tile->pixels, tilePixels().data(), tilePixels().size()) != 0)
        state.SkipWithError("the tile read back differs");
    check.tile->lowLevelUnLockMemory();
}
BENCHMARK(BM_DocumentRead_Vemo)->Unit(benchmark::kMillisecond);

void BM_DocumentRead_Libpng(benchmark::State& state) {
    const Bytes file = libpngSave(tilePixels());
    for (auto _ : state) {
        Bytes px = libpngRead(file);
        benchmark::DoNotOptimize(px.data());
    }
    // Decodes once more after timing and compares the whole vector with the source pixels.
    if (libpngRead(file) != tilePixels()) state.SkipWithError("the tile read back differs");
}
BENCHMARK(BM_DocumentRead_Libpng)->Unit(benchmark::kMillisecond);

// Each round trip includes the copy under the render lock.
void BM_DocumentRoundTrip_Vemo(benchmark::State& state) {
    for (auto _ : state) {
        const Bytes file = vemoSave();
        ZarvoDocumentContents read = ZarvoDocumentFile::read(file);
        benchmark::DoNotOptimize(read.tile.get());
    }
}
BENCHMARK(BM_DocumentRoundTrip_Vemo)->Unit(benchmark::kMillisecond);

void BM_DocumentRoundTrip_Libpng(benchmark::State& state) {
    for (auto _ : state) {
        const Bytes file = libpngSave(tilePixels());
        Bytes px = libpngRead(file);
        benchmark::DoNotOptimize(px.data());
    }
}
BENCHMARK(BM_DocumentRoundTrip_Libpng)->Unit(benchmark::kMillisecond);

// What a save holds the render lock for (goal: at most 1 ms).
void BM_DocumentLock_Vemo(benchmark::State& state) {
    for (auto _ : state) {
        // The lock is taken and released on every iteration, so its cost is part of the figure.
        ZarvoRenderLockGuard guard(renderLock());
        std::unique_ptr<VemoCanvas> copy = ZarvoDocumentFile::copyTile(tile());
        ZarvoDocumentValues values = ZarvoDocumentValues::fromView(motion(), 1.0);
        benchmark::DoNotOptimize(copy.get());
        benchmark::DoNotOptimize(values);
    }
}
BENCHMARK(BM_DocumentLock_Vemo)->Unit(benchmark::kMicrosecond);

}  // namespace
