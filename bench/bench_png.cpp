// PNG decoding and encoding of the engine beside libpng, libspng and stb_image, on the same bytes:
// (a) a 512 x 512 RGBA tile as the canvas exports it, (b) the same tile written by libpng with
// adaptive filters, (c) a 2048 x 2048 RGB photo-like image written by libpng. Encoding: the
// tile through the canvas's export against libpng at the same zlib level without filtering.
// The engine's decode also reports peak_rss_bytes: how far one decode raised the process's
// resident memory above what it held before (where the kernel lets the peak be reset).
// The engine's encoder deflates large images on several cores, so the encodings are timed by the
// wall clock. Growth: encoding and decoding RGBA images of three sizes (256, 1024 and 2048 pixels
// square), engine beside libpng, each reporting ns_per_pixel.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <png.h>
#include <spng.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <stdexcept>
#include <vector>

#include "Core/VemoMoveableMem.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Converter/VemoCanvasConverter.h"
#include "Stream/VemoMemStream.h"

#include "PeakMemory.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Smooth gradients, soft noise and a few hard edges: what paintings and photos look like to a
// filter chooser.
Bytes photo_like(int w, int h, int channels, unsigned seed) {
    // The seed is fixed per call, so the same arguments always give the same pixels.
    std::mt19937 rng(seed);
    Bytes px(size_t(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                // Each channel gets its own gradient plus noise of 0 to 6. Blocks of 97 × 61
                // pixels, every third along the diagonal, get 90 more, which makes hard edges, and
                // the uint8_t cast keeps values modulo 256. Alpha (channel 3) is replaced by a
                // ramp from 255 down to 192 along the diagonals.
                int v = (x * (c + 2) + y * (4 - c)) / 3 + int(rng() % 7);
                if (((x / 97) + (y / 61)) % 3 == 0) v += 90;
                if (c == 3) v = 255 - ((x + y) / 8) % 64;
                px[(size_t(y) * w + x) * channels + c] = uint8_t(v);
            }
    return px;
}

// libpng's output callback: it appends each chunk of the encoded file to the vector given to
// png_set_write_fn.
void write_fn(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// There is nothing to flush, since the output already lives in memory.
void flush_fn(png_structp) {}
// Turns any libpng error, including read_fn's past-end error, into a std::runtime_error carrying
// libpng's message.
void error_fn(png_structp, png_const_charp msg) { throw std::runtime_error(msg); }
// Warnings are dropped.
void warning_fn(png_structp, png_const_charp) {}

// Encodes 8-bit RGB or RGBA rows, packed w × channels bytes apart, into out. out is cleared first,
// so a reused vector keeps its capacity. filters is a libpng filter mask (PNG_FILTER_NONE or
// PNG_ALL_FILTERS here) and level is the zlib level.
void libpng_encode(const Bytes& px, int w, int h, int channels, int filters, int level, Bytes& out) {
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, error_fn, warning_fn);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, write_fn, flush_fn);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_compression_level(png, level);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, px.data() + size_t(y) * w * channels);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

// Read cursor over an in-memory PNG file, for libpng's read callback.
struct MemReader {
    const Bytes* bytes;
    size_t pos;
};
void read_fn(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<MemReader*>(png_get_io_ptr(png));
    // A read past the end raises a libpng error, which error_fn turns into an exception, instead
    // of copying bytes that are not there.
    if (r->pos + n > r->bytes->size()) png_error(png, "read past end");
    std::memcpy(out, r->bytes->data() + r->pos, n);
    r->pos += n;
}

// libpng's decode to 8-bit RGBA, the engine's pixel layout.
void libpng_decode(const Bytes& file, Bytes& rgba, std::vector<png_bytep>& rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, error_fn, warning_fn);
    png_infop info = png_create_info_struct(png);
    MemReader reader{&file, 0};
    png_set_read_fn(png, &reader, read_fn);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // Files without alpha get a 0xFF filler after each pixel, so every decode yields 4 bytes per
    // pixel. png_read_update_info must come after the transform, so that libpng's row layout
    // includes it.
    if (!(png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA)) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    // rgba and rows are resized, not rebuilt, so a caller that reuses them for a file of one size
    // allocates only on the first decode.
    rgba.resize(size_t(w) * h * 4);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = rgba.data() + size_t(y) * w * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

// Creates a w × h canvas and copies the RGBA bytes straight into its pixels between lock and
// unlock. rgba.size() must be w·h·4 and fit the canvas's buffer.
void fill_canvas(VemoCanvas& canvas, const Bytes& rgba, int w, int h) {
    canvas.create(w, h, nullptr);
    canvas.lock(2);
    std::memcpy(canvas.pixels, rgba.data(), rgba.size());
    canvas.unlock();
}

// Exports the canvas as PNG into a memory stream, then copies getsize() bytes out while the lock
// pins the stream's memory.
Bytes engine_export(VemoCanvas& canvas) {
    VemoMemStream s;
    canvas.png_export(s);
    Bytes out(s.getsize());
    VemoMoveableMemLock pin(s.memory);
    std::memcpy(out.data(), pin.data(), out.size());
    return out;
}

struct Files {
    Bytes tile_pixels;
    Bytes tile_engine;    // (a)
    Bytes tile_libpng;    // (b)
    Bytes photo_libpng;   // (c)
};

// Built on the first call and kept for the whole run as a function-local static. Every file comes
// from seeded pixels, so each run decodes the same bytes.
const Files& files() {
    static const Files f = [] {
        Files r;
        r.tile_pixels = photo_like(512, 512, 4, 1);
        VemoCanvas canvas;
        fill_canvas(canvas, r.tile_pixels, 512, 512);
        r.tile_engine = engine_export(canvas);
        // (b) is libpng at zlib level 6 with every filter allowed, made from the same pixels as
        // (a).
        libpng_encode(r.tile_pixels, 512, 512, 4, PNG_ALL_FILTERS, 6, r.tile_libpng);
        libpng_encode(photo_like(2048, 2048, 3, 2), 2048, 2048, 3, PNG_ALL_FILTERS, 6, r.photo_libpng);
        return r;
    }();
    return f;
}

const Bytes& file_of(int64_t which) {
    const Files& f = files();
    // Argument 0 is (a), 1 is (b) and anything else is (c); label uses the same order.
    return which == 0 ? f.tile_engine : which == 1 ? f.tile_libpng : f.photo_libpng;
}

void label(benchmark::State& state) {
    static const char* const names[] = {"tile512_engine_export", "tile512_libpng_adaptive", "photo2048_rgb_libpng"};
    // range(0) indexes names directly, so it must be 0, 1 or 2, as DenseRange(0, 2) gives.
    state.SetLabel(names[state.range(0)]);
}

using peak_memory::peak_rss_of;

void BM_Decode_Vemo(benchmark::State& state) {
    const Bytes& file = file_of(state.range(0));
    VemoMemStream stream;
    // The file is copied into the stream once; each decode only rewinds it.
    stream.setsize(VemoULong(file.size()));
    {
        VemoMoveableMemLock pin(stream.memory);
        std::memcpy(pin.data(), file.data(), file.size());
    }
    const auto decode = [&stream](VemoCanvas& canvas) {
        stream.setposition(0, 0);
        auto reader = VemoCanvasConverter::create_best_converter(&stream, &canvas);
        reader->convert();
    };
    {
        // A fresh canvas, so that its pixels count too.
        VemoCanvas fresh;
        // Measured once, outside the timed loop.
        state.counters["peak_rss_bytes"] = double(peak_rss_of([&] { decode(fresh); }));
    }
    VemoCanvas canvas;
    for (auto _ : state) {
        decode(canvas);
        // The timed loop reuses one canvas across decodes, unlike the fresh one above.
        benchmark::DoNotOptimize(canvas.width);
    }
    // Bytes are the decoded RGBA output, taken from the canvas's size: 512 × 512 × 4 = 1,048,576
    // per iteration for the tiles.
    state.SetBytesProcessed(int64_t(state.iterations()) * canvas.width * canvas.height * 4);
    label(state);
}

void BM_Decode_Libpng(benchmark::State& state) {
    const Bytes& file = file_of(state.range(0));
    Bytes rgba;
    std::vector<png_bytep> rows;
    for (auto _ : state) {
        libpng_decode(file, rgba, rows);
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgba.size()));
    label(state);
}

// libspng's decode to 8-bit RGBA; its CRC checks stay on, as they are by default.
void BM_Decode_Spng(benchmark::State& state) {
    const Bytes& file = file_of(state.range(0));
    Bytes rgba;
    for (auto _ : state) {
        // A fresh context per iteration, just as libpng_decode creates its structs on each call,
        // so setup is timed for both.
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, file.data(), file.size());
        size_t size = 0;
        // Asks for the RGBA8 output size before decoding. On failure the context is freed and the
        // loop is left, as Google Benchmark expects after SkipWithError.
        if (spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) != 0) {
            spng_ctx_free(ctx);
            state.SkipWithError("libspng refused the file");
            break;
        }
        rgba.resize(size);
        const int rc = spng_decode_image(ctx, rgba.data(), size, SPNG_FMT_RGBA8, 0);
        spng_ctx_free(ctx);
        if (rc != 0) {
            state.SkipWithError(spng_strerror(rc));
            break;
        }
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgba.size()));
    label(state);
}

void BM_Decode_Stb(benchmark::State& state) {
    const Bytes& file = file_of(state.range(0));
    int w = 0, h = 0, n = 0;
    for (auto _ : state) {
        // Forces 4 output channels whatever the file holds; n receives the file's own channel
        // count.
        stbi_uc* px = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 4);
        benchmark::DoNotOptimize(px);
        stbi_image_free(px);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
    label(state);
}

void BM_EncodeTile_Vemo(benchmark::State& state) {
    VemoCanvas canvas;
    fill_canvas(canvas, files().tile_pixels, 512, 512);
    VemoMemStream s;
    for (auto _ : state) {
        // Emptied and rewound each iteration, so each export writes a new file from the start.
        s.setsize(0);
        s.setposition(0, 0);
        canvas.png_export(s);
        benchmark::DoNotOptimize(s.getsize());
    }
    state.counters["bytes_out"] = double(s.getsize());
    state.SetBytesProcessed(int64_t(state.iterations()) * 512 * 512 * 4);
}

void BM_EncodeTile_Libpng(benchmark::State& state) {
    Bytes out;
    // 2 << 20 is 2 MiB, above the 1 MiB raw size of a 512 × 512 RGBA tile, so out does not grow
    // while timed.
    out.reserve(2 << 20);
    for (auto _ : state) {
        // PNG_FILTER_NONE, so libpng does no filter selection.
        libpng_encode(files().tile_pixels, 512, 512, 4, PNG_FILTER_NONE, 6, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_out"] = double(out.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * 512 * 512 * 4);
}

// Pixels and libpng's adaptive-filter file of a square RGBA image of each size, made once.
struct Sized {
    Bytes pixels;
    Bytes libpng_file;
};

// Made once per side and cached, with the side as the seed. std::map keeps references to its
// values valid when later sides are added, so the returned reference stays usable.
const Sized& sized(int64_t side) {
    static std::map<int64_t, Sized> made;
    auto it = made.find(side);
    if (it != made.end()) return it->second;
    Sized s;
    s.pixels = photo_like(int(side), int(side), 4, unsigned(side));
    libpng_encode(s.pixels, int(side), int(side), 4, PNG_ALL_FILTERS, 6, s.libpng_file);
    return made.emplace(side, std::move(s)).first->second;
}

void per_pixel(benchmark::State& state, int64_t side) {
    // Seconds per billion pixels: nanoseconds per pixel.
    state.counters["ns_per_pixel"] = benchmark::Counter(double(state.iterations()) * double(side * side) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Bytes processed are side² × 4, for example 2048² × 4 = 16,777,216 per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 4);
}

void BM_EncodeSize_Vemo(benchmark::State& state) {
    const int64_t side = state.range(0);
    VemoCanvas canvas;
    fill_canvas(canvas, sized(side).pixels, int(side), int(side));
    // Rewound, not emptied: the stream keeps its memory from one encode to the next, as libpng's
    // output vector keeps its capacity.
    VemoMemStream s;
    for (auto _ : state) {
        s.setposition(0, 0);
        canvas.png_export(s);
        benchmark::DoNotOptimize(s.getsize());
    }
    state.counters["bytes_out"] = double(s.getsize());
    per_pixel(state, side);
}

void BM_EncodeSize_Libpng(benchmark::State& state) {
    const int64_t side = state.range(0);
    const Bytes& pixels = sized(side).pixels;
    Bytes out;
    for (auto _ : state) {
        libpng_encode(pixels, int(side), int(side), 4, PNG_FILTER_NONE, 6, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_out"] = double(out.size());
    per_pixel(state, side);
}

void BM_DecodeSize_Vemo(benchmark::State& state) {
    const int64_t side = state.range(0);
    // Decodes libpng's adaptive-filter file of this side, not an engine export.
    const Bytes& file = sized(side).libpng_file;
    VemoMemStream stream;
    stream.setsize(VemoULong(file.size()));
    {
        VemoMoveableMemLock pin(stream.memory);
        std::memcpy(pin.data(), file.data(), file.size());
    }
    VemoCanvas canvas;
    for (auto _ : state) {
        stream.setposition(0, 0);
        auto reader = VemoCanvasConverter::create_best_converter(&stream, &canvas);
        reader->convert();
        benchmark::DoNotOptimize(canvas.width);
    }
    per_pixel(state, side);
}

void BM_DecodeSize_Libpng(benchmark::State& state) {
    const int64_t side = state.range(0);
    const Bytes& file = sized(side).libpng_file;
    Bytes rgba;
    std::vector<png_bytep> rows;
    for (auto _ : state) {
        libpng_decode(file, rgba, rows);
        benchmark::DoNotOptimize(rgba.data());
    }
    per_pixel(state, side);
}

}  // namespace

// DenseRange(0, 2) runs each decoder on files (a), (b) and (c).
BENCHMARK(BM_Decode_Vemo)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode_Libpng)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode_Spng)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode_Stb)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeTile_Vemo)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EncodeTile_Libpng)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EncodeSize_Vemo)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EncodeSize_Libpng)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DecodeSize_Vemo)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DecodeSize_Libpng)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond)->UseRealTime();
