// libpng as the independent reference of the image reader tests: it decodes PNG bytes with the
// engine's conventions (8-bit RGBA, the high byte of 16-bit samples, tRNS ignored unless asked
// for, low-depth grey scaled as a ramp) and writes PNGs with any layout, filter set, interlacing
// and transparency chunk.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

struct RefImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

namespace libpng_ref {

struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t pos;
};

inline void read_fn(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (r->pos + n > r->bytes->size()) png_error(png, "read past end");
    std::memcpy(out, r->bytes->data() + r->pos, n);
    r->pos += n;
}

inline void error_fn(png_structp png, png_const_charp msg) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = msg;
    png_longjmp(png, 1);
}
inline void warning_fn(png_structp, png_const_charp) {}

inline void write_fn(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
inline void flush_fn(png_structp) {}

}  // namespace libpng_ref

// Throws std::runtime_error when libpng refuses the file. With `transparency`, a tRNS chunk
// makes the pixels it names transparent, as libpng's expansion reads them.
inline RefImage libpng_decode(const std::vector<uint8_t>& bytes, bool transparency = false) {
    std::string error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, libpng_ref::error_fn,
                                             libpng_ref::warning_fn);
    png_infop info = png_create_info_struct(png);
    libpng_ref::Reader reader{&bytes, 0};
    RefImage img;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("libpng: " + error);
    }
    png_set_read_fn(png, &reader, libpng_ref::read_fn);
    // The engine's canvas reader ignores tRNS: libpng is then told to drop it as an unknown chunk.
    static const png_byte trns[] = {'t', 'R', 'N', 'S', 0};
    if (!transparency) png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, trns, 1);
    png_read_info(png, info);
    // A tRNS chunk that libpng cancelled (one before an RGB image's suggested palette) stays
    // flagged as read, with no entries.
    int trns_entries = 0;
    if (transparency && png_get_valid(png, info, PNG_INFO_tRNS) != 0)
        png_get_tRNS(png, info, nullptr, &trns_entries, nullptr);
    const bool has_trns = trns_entries > 0;
    if (has_trns) png_set_tRNS_to_alpha(png);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const int ctype = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (depth == 16) png_set_strip_16(png);
    if (ctype == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (ctype == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (ctype == PNG_COLOR_TYPE_GRAY || ctype == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(ctype & PNG_COLOR_MASK_ALPHA) && !has_trns) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(w) * 4) png_error(png, "unexpected row layout");
    img.width = w;
    img.height = h;
    img.rgba.resize(size_t(w) * h * 4);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = img.rgba.data() + size_t(y) * w * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return img;
}

struct RefEncodeOptions {
    int color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    int bit_depth = 8;
    bool interlace = false;
    int filters = PNG_ALL_FILTERS;  // PNG_FILTER_* mask, or PNG_NO_FILTERS
    int level = 6;
    size_t idat_size = 8192;        // libpng's IDAT chunk size
    // A tRNS chunk: the alpha of the first palette entries, or the one transparent grey or RGB
    // colour (samples at the image's depth).
    std::vector<png_byte> trans_alpha;
    bool has_trans_color = false;
    png_color_16 trans_color{};
};

// Encodes rows of stored samples (already packed for the depth, big-endian 16-bit) with libpng.
inline std::vector<uint8_t> libpng_encode(uint32_t w, uint32_t h, const std::vector<uint8_t>& packed_rows,
                                          size_t row_bytes, const RefEncodeOptions& o,
                                          const std::vector<png_color>& palette = {}) {
    std::string error;
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, libpng_ref::error_fn,
                                              libpng_ref::warning_fn);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(h);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng: " + error);
    }
    png_set_write_fn(png, &out, libpng_ref::write_fn, libpng_ref::flush_fn);
    png_set_IHDR(png, info, w, h, o.bit_depth, o.color_type, o.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!o.trans_alpha.empty() || o.has_trans_color) {
        png_color_16 key = o.trans_color;
        png_set_tRNS(png, info, o.trans_alpha.empty() ? nullptr : o.trans_alpha.data(), int(o.trans_alpha.size()),
                     o.has_trans_color ? &key : nullptr);
    }
    png_set_filter(png, PNG_FILTER_TYPE_BASE, o.filters);
    png_set_compression_level(png, o.level);
    png_set_compression_buffer_size(png, o.idat_size);
    png_write_info(png, info);
    for (uint32_t y = 0; y < h; ++y) rows[y] = const_cast<png_bytep>(packed_rows.data() + size_t(y) * row_bytes);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}
