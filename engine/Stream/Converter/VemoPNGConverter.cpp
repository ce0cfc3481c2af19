#include "Stream/Converter/VemoPNGConverter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include <isa-l/igzip_lib.h>

#include "Core/VemoCRC.h"
#include "Core/VemoError.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/VemoStreamOperators.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace {

constexpr uint32_t chunk_IHDR = vrf_fourcc("IHDR");
constexpr uint32_t chunk_PLTE = vrf_fourcc("PLTE");
constexpr uint32_t chunk_IDAT = vrf_fourcc("IDAT");
constexpr uint32_t chunk_IEND = vrf_fourcc("IEND");
constexpr uint32_t chunk_tRNS = vrf_fourcc("tRNS");

// Deflate cannot expand more than about 1032 to 1, so image data that claims more rows than its
// compressed size could hold is refused before the rows are allocated.
constexpr int64_t max_inflate_ratio = 1032;

// Compressed bytes read and inflated at a time.
constexpr VemoULong input_batch = 32768;

struct Adam7Pass {
    VemoLong x0, y0, dx, dy;
};
constexpr Adam7Pass adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

bool is_ascii_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A chunk type for a message: letters as they stand, any other byte as \xNN.
std::string chunk_name(const uint8_t* type) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = type[i];
        if (is_ascii_letter(c)) {
            out += char(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out + "\"";
}

VemoLong pass_extent(VemoLong size, VemoLong start, VemoLong step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

int64_t stored_row_bytes(int64_t pixels, VemoULong bits_per_pixel) {
    return (pixels * int64_t(bits_per_pixel) + 7) / 8;
}

// Total bytes of the inflated rows, filter bytes included; empty passes hold no bytes at all.
int64_t decoded_bytes(VemoLong width, VemoLong height, VemoULong bits_per_pixel, bool interlaced) {
    if (!interlaced) return (stored_row_bytes(width, bits_per_pixel) + 1) * int64_t(height);
    int64_t total = 0;
    for (const Adam7Pass& p : adam7) {
        const VemoLong pw = pass_extent(width, p.x0, p.dx);
        const VemoLong ph = pass_extent(height, p.y0, p.dy);
        if (pw && ph) total += (stored_row_bytes(pw, bits_per_pixel) + 1) * int64_t(ph);
    }
    return total;
}

inline uint8_t paeth_predict(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return uint8_t(a);
    if (pb <= pc) return uint8_t(b);
    return uint8_t(c);
}

void unfilter_generic(int type, VemoULong n, VemoULong bpp, uint8_t* row, const uint8_t* prev) {
    const VemoULong lead = bpp < n ? bpp : n;
    switch (type) {
        case 1:
            for (VemoULong i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + row[i - bpp]);
            break;
        case 2:
            for (VemoULong i = 0; i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
            break;
        case 3:
            for (VemoULong i = 0; i < lead; ++i) row[i] = uint8_t(row[i] + (prev[i] >> 1));
            for (VemoULong i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + ((row[i - bpp] + prev[i]) >> 1));
            break;
        case 4:
            // With a and c both 0 the predictor is always b.
            for (VemoULong i = 0; i < lead; ++i) row[i] = uint8_t(row[i] + prev[i]);
            for (VemoULong i = bpp; i < n; ++i)
                row[i] = uint8_t(row[i] + paeth_predict(row[i - bpp], prev[i], prev[i - bpp]));
            break;
        default:
            break;
    }
}

#if defined(__SSE2__)
// Pixel-at-a-time forms for the common 3- and 4-byte pixels: each pixel depends on the one to its
// left, so the parallelism is across the channels of one pixel.
template <int BPP>
inline __m128i load_pixel(const uint8_t* p) {
    uint32_t v;
    if constexpr (BPP == 4) {
        std::memcpy(&v, p, 4);
    } else {
        // Three bytes put together in a register: read back through a four-byte variable in
        // memory, they would wait on the stores that filled it (no forwarding from two stores to
        // one load), a stall in every pixel of the row's chain.
        uint16_t low;
        std::memcpy(&low, p, 2);
        v = uint32_t(low) | uint32_t(p[2]) << 16;
    }
    return _mm_cvtsi32_si128(int(v));
}
template <int BPP>
inline void store_pixel(uint8_t* p, __m128i v) {
    const uint32_t w = uint32_t(_mm_cvtsi128_si32(v));
    if constexpr (BPP == 4) {
        std::memcpy(p, &w, 4);
    } else {
        const uint16_t low = uint16_t(w);
        std::memcpy(p, &low, 2);
        p[2] = uint8_t(w >> 16);
    }
}

template <int BPP>
void unfilter_sub_sse2(VemoULong n, uint8_t* row) {
    __m128i a = _mm_setzero_si128();
    for (VemoULong i = 0; i < n; i += BPP) {
        a = _mm_add_epi8(a, load_pixel<BPP>(row + i));
        store_pixel<BPP>(row + i, a);
    }
}

template <int BPP>
void unfilter_avg_sse2(VemoULong n, uint8_t* row, const uint8_t* prev) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    for (VemoULong i = 0; i < n; i += BPP) {
        const __m128i b = load_pixel<BPP>(prev + i);
        // avg_epu8 rounds up; the filter rounds down.
        const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(avg, load_pixel<BPP>(row + i));
        store_pixel<BPP>(row + i, a);
    }
}

inline __m128i abs_epi16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

inline __m128i select16(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

template <int BPP>
void unfilter_paeth_sse2(VemoULong n, uint8_t* row, const uint8_t* prev) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero;  // 16-bit lanes
    __m128i c = zero;
    for (VemoULong i = 0; i < n; i += BPP) {
        const __m128i b = _mm_unpacklo_epi8(load_pixel<BPP>(prev + i), zero);
        const __m128i pa_signed = _mm_sub_epi16(b, c);  // p - a
        const __m128i pb_signed = _mm_sub_epi16(a, c);  // p - b
        const __m128i pa = abs_epi16(pa_signed);
        const __m128i pb = abs_epi16(pb_signed);
        const __m128i pc = abs_epi16(_mm_add_epi16(pa_signed, pb_signed));  // p - c
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        const __m128i pred =
            select16(_mm_cmpeq_epi16(smallest, pa), a, select16(_mm_cmpeq_epi16(smallest, pb), b, c));
        const __m128i x = _mm_add_epi8(_mm_packus_epi16(pred, pred), load_pixel<BPP>(row + i));
        store_pixel<BPP>(row + i, x);
        a = _mm_unpacklo_epi8(x, zero);
        c = b;
    }
}
#endif

}  // namespace

// The inflate state and the rows in flight. Rows are inflated into a batch buffer a few tens of
// kilobytes long, unfiltered in place and converted straight into the canvas, so no buffer of
// the whole image exists besides the canvas itself. ISA-L's streaming inflate does the work: on
// image data it is more than twice as fast as zlib's, and unlike a whole-buffer inflate it needs
// neither the compressed bytes gathered nor all the rows held at once (fresh memory costs page
// faults that outweigh the inflate itself). It inflates raw deflate data; the two bytes of the
// zlib header are checked here, as zlib checks them.
struct VemoPNGConverter::Inflater {
    inflate_state zs{};
    uint8_t header[2] = {0, 0};
    int header_bytes = 0;       // of the zlib header seen so far
    bool ended = false;         // the deflate data is complete
    bool done = false;          // every row has been stored
    std::vector<uint8_t> input;
    std::vector<uint8_t> rows;  // filter byte + row bytes, one after the other
    size_t filled = 0;
    std::vector<uint8_t> zero_row;
    std::vector<uint8_t> prev_copy;
    const uint8_t* prev = nullptr;
    std::vector<uint8_t> pass_pixels;  // one converted row of an Adam7 pass
    int pass = 0;
    VemoLong row = 0;
    VemoLong pass_width = 0;
    VemoLong pass_height = 0;
    VemoULong row_bytes = 0;
    uint8_t* dest = nullptr;
    int64_t dest_row_bytes = 0;
};

VemoPNGConverter::VemoPNGConverter(VemoStreamOperators* stream, VemoCanvas* canvas)
    : VemoCanvasConverter(stream, canvas),
      palette{},
      bit_depth(0),
      color_type(0),
      compression_method(0),
      filter_method(0),
      interlace_method(0),
      width(0),
      height(0),
      header_seen(false),
      canvas_locked(false) {
    // Without a PLTE chunk a two-colour image reads as white on black; entries nothing sets are
    // black. Every entry is opaque until a tRNS chunk gives it an alpha.
    palette[0][0] = palette[0][1] = palette[0][2] = 255;
    for (auto& entry : palette) entry[3] = 255;
}

VemoPNGConverter::~VemoPNGConverter() {
    if (canvas_locked) {
        try {
            canvas->unlock();
        } catch (const VemoError&) {
        }
    }
}

void VemoPNGConverter::read_bytes(void* buffer, VemoULong count) {
    // Checked against what is left first, so that the end of the data is found here whatever the
    // stream does at its end (a file stream raises its own end-of-file error there).
    if (count > stream->remaining() || !stream->read_exact(buffer, count)) VEMO_RAISE(vrx_Err_BadFormat);
    chunk_crc = VemoCRC::update_crc(chunk_crc, static_cast<const unsigned char*>(buffer), int(count));
}

void VemoPNGConverter::skip_bytes(VemoULong count) {
    uint8_t piece[4096];
    while (count) {
        const VemoULong n = std::min<VemoULong>(count, sizeof piece);
        read_bytes(piece, n);
        count -= n;
    }
}

void VemoPNGConverter::convert() {
    canvas->purge();
    try {
        read_chunks();
    } catch (...) {
        // Nothing half-read stays behind: the canvas is empty again, and its slaves are told.
        inflater.reset();
        if (canvas_locked) {
            canvas_locked = false;
            try {
                canvas->unlock();
            } catch (const VemoError&) {
            }
        }
        canvas->purge();
        throw;
    }
    inflater.reset();
    if (canvas_locked) {
        canvas_locked = false;
        canvas->unlock();
    }
}

void VemoPNGConverter::read_chunks() {
    static constexpr uint8_t signature_tail[4] = {0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t sig[4];
    if (stream->remaining() < 4 || !stream->read_exact(sig, 4) || std::memcmp(sig, signature_tail, 4) != 0)
        VEMO_RAISE_MSG(vrx_Err_BadFormat, "not a PNG signature");

    for (;;) {
        // A stream that ends before IEND is damaged; the length and CRC must fit in what remains.
        if (stream->remaining() < 8) VEMO_RAISE_MSG(vrx_Err_BadFormat, "PNG ends before IEND");
        uint8_t head[8];
        read_bytes(head, 8);
        // The CRC covers the type and the data.
        chunk_crc = VemoCRC::update_crc(0xFFFFFFFFu, head + 4, 4);
        const uint32_t length = vrf_load_be32(head);
        const uint32_t type = vrf_load_be32(head + 4);
        const VemoULong left = stream->remaining();
        if (length > uint32_t(INT32_MAX) || left < 4 || length > left - 4)
            VEMO_RAISE_MSG(vrx_Err_BadFormat, "PNG chunk longer than the data");
        // A type is four ASCII letters, whose case bits tell what a reader may do with the chunk;
        // any other byte leaves those bits meaningless, so the chunk can be neither read nor
        // passed over safely.
        for (int i = 4; i < 8; ++i)
            if (!is_ascii_letter(head[i]))
                VEMO_RAISE_MSG(vrx_Err_BadFormat, "invalid PNG chunk type " + chunk_name(head + 4));
        if (!header_seen && type != chunk_IHDR) VEMO_RAISE_MSG(vrx_Err_BadFormat, "PNG does not begin with IHDR");

        // Ancillary chunks (lower-case first letter) are skipped unread, so a damaged one is
        // dropped like any other; the critical ones must carry their CRC.
        const bool critical = (type & 0x20000000u) == 0;
        // A tRNS chunk wanted is read whole (it holds at most 256 bytes) and taken once its CRC
        // is known to match.
        uint8_t trns[256];
        const bool trns_wanted = type == chunk_tRNS && transparency && length <= sizeof trns;
        if (type == chunk_IHDR) {
            if (header_seen) VEMO_RAISE_MSG(vrx_Err_BadFormat, "second IHDR");
            read_header(VemoLong(length));
        } else if (type == chunk_PLTE) {
            read_palette(VemoLong(length));
            // The palette an RGB image suggests comes before its tRNS chunk too: one taken
            // before it no longer counts, and still is the one (libpng cancels it so).
            if (color_type == 2) has_key = false;
        } else if (type == chunk_IDAT) {
            read_data(length);
        } else if (type == chunk_IEND) {
            skip_bytes(length);
        } else if (trns_wanted) {
            read_bytes(trns, length);
        } else if (critical) {
            // A critical chunk says the image cannot be shown right without it; one this reader
            // does not know would be drawn wrong if passed over.
            VEMO_RAISE_MSG(vrx_Err_BadFormat, "unknown critical PNG chunk " + chunk_name(head + 4));
        } else if (length) {
            stream->setposition(VemoLong(length), 2);
        }
        const VemoULong computed = ~chunk_crc;
        uint8_t crc[4];
        read_bytes(crc, 4);
        if (critical && vrf_load_be32(crc) != computed) VEMO_RAISE_MSG(vrx_Err_BadFormat, "PNG chunk CRC mismatch");
        if (trns_wanted && vrf_load_be32(crc) == computed) read_transparency(trns, length);
        if (type == chunk_IEND) break;
    }
    // Every row is there, and the deflate data must end with its Adler-32, which the inflate checks.
    if (inflater && !inflater->done) VEMO_RAISE_MSG(vrx_Err_BadFormat, "PNG image data too short");
    if (inflater && !inflater->ended) VEMO_RAISE_MSG(vrx_Err_BadFormat, "PNG image data damaged");
    // An image with pixels but no image data at all is as damaged as one whose data ends early;
    // an empty canvas would pass it off as read.
    if (!inflater && width > 0 && height > 0) VEMO_RAISE_MSG(vrx_Err_BadFormat, "PNG has no image data");
}

void VemoPNGConverter::read_header(VemoLong length) {
    if (length < 13) VEMO_RAISE_MSG(vrx_Err_BadFormat, "IHDR shorter than 13 bytes");
    uint8_t h[13];
    read_bytes(h, 13);
    width = VemoLong(vrf_load_be32(h));
    height = VemoLong(vrf_load_be32(h + 4));
    bit_depth = h[8];
    color_type = h[9];
    compression_method = h[10];
    filter_method = h[11];
    interlace_method = h[12];
    header_seen = true;
    if (length > 13) skip_bytes(VemoULong(length - 13));

    if (width < 0 || height < 0) VEMO_RAISE_MSG(vrx_Err_BadFormat, "negative PNG size");
    if (interlace_method > 1) VEMO_RAISE_MSG(vrx_Err_BadFormat, "unknown PNG interlace method");
    if (int64_t(width) * int64_t(height) > VemoCanvas::max_pixel_bytes / 4) VEMO_RAISE_MSG(vrx_Err_BadFormat, "PNG too large");
    // Grey keeps its own ramp at 1, 2 and 4 bits; everything else below 8 bits reads as palette
    // indices (a depth no palette has draws entry 0 everywhere).
    const bool grey_ramp = color_type == 0 && (bit_depth == 1 || bit_depth == 2 || bit_depth == 4);
    if (bit_depth < 8 && !grey_ramp) color_type = 3;
    // A colour type or depth that no row layout belongs to cannot be read; palette images of other
    // depths draw entry 0 everywhere.
    if (color_type != 3 && bits_per_pixel() == 0) VEMO_RAISE_MSG(vrx_Err_BadFormat, "unknown PNG colour type or depth");
}

void VemoPNGConverter::read_transparency(const uint8_t* data, VemoULong length) {
    // Once, before the image data, and for a palette only after it. One passed over leaves the
    // place to a later one, as in libpng.
    if (transparency_read || inflater) return;
    if (color_type == 3) {
        if (length == 0 || VemoLong(length) > palette_entries) return;
        for (VemoULong i = 0; i < length; ++i) palette[i][3] = data[i];
    } else if (color_type == 0 && length == 2) {
        has_key = true;
        key[0] = uint16_t(data[0] << 8 | data[1]);
    } else if (color_type == 2 && length == 6) {
        has_key = true;
        for (int i = 0; i < 3; ++i) key[i] = uint16_t(data[2 * i] << 8 | data[2 * i + 1]);
    } else {
        return;
    }
    transparency_read = true;
    // Samples of fewer bits are compared with the key's low bits, as libpng compares them.
    if (bit_depth < 16)
        for (uint16_t& k : key) k = uint16_t(k & ((1u << bit_depth) - 1));
}

void VemoPNGConverter::read_palette(VemoLong length) {
    const VemoLong n = length / 3 < 256 ? length / 3 : 256;
    palette_entries = int(n);
    uint8_t rgb[768];
    if (n) read_bytes(rgb, VemoULong(n * 3));
    for (VemoLong i = 0; i < n; ++i) {
        palette[i][0] = rgb[3 * i];
        palette[i][1] = rgb[3 * i + 1];
        palette[i][2] = rgb[3 * i + 2];
    }
    if (length > n * 3) skip_bytes(VemoULong(length - n * 3));
}

VemoULong VemoPNGConverter::bits_per_pixel() const {
    switch (color_type) {
        case 0:
            return (bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8 || bit_depth == 16) ? bit_depth : 0;
        case 3:
            // Other depths store no index bits at all: every row is its filter byte alone.
            return (bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8) ? bit_depth : 0;
        case 2:
            return (bit_depth == 8 || bit_depth == 16) ? 3u * bit_depth : 0;
        case 4:
            return (bit_depth == 8 || bit_depth == 16) ? 2u * bit_depth : 0;
        case 6:
            return (bit_depth == 8 || bit_depth == 16) ? 4u * bit_depth : 0;
        default:
            return 0;
    }
}

VemoULong VemoPNGConverter::filter_bpp() const {
    const VemoULong bits = bits_per_pixel();
    return bits < 8 ? 1 : bits / 8;
}

void VemoPNGConverter::create_canvas() {
    const VemoULong bits = bits_per_pixel();
    const int64_t total = decoded_bytes(width, height, bits, interlace_method == 1);
    // Refuse sizes that the rest of the stream could not inflate to before allocating anything.
    const int64_t most_inflatable = (int64_t(stream->remaining()) + 1) * max_inflate_ratio + 1024;
    if (total > most_inflatable) VEMO_RAISE_MSG(vrx_Err_BadFormat, "PNG image data too short for its size");
    // A 1-bit row grows 32 times into pixels; rows that store no bits at all (a palette of an
    // unknown depth) are held to the same bound, so a few bytes cannot claim the largest canvas.
    if (int64_t(width) * height * 4 > most_inflatable * 32)
        VEMO_RAISE_MSG(vrx_Err_BadFormat, "PNG image data too short for its size");

    auto inf = std::make_unique<Inflater>();
    isal_inflate_init(&inf->zs);
    // The zlib header is checked here; the inflate computes the Adler-32 of what it gives and
    // compares it with the one after the deflate data.
    inf->zs.crc_flag = ISAL_ZLIB_NO_HDR_VER;
    const size_t full_row = size_t(stored_row_bytes(width, bits));
    // Slack past the bytes handed to the inflate, so that a library reading its input a word at
    // a time can never leave the buffer.
    inf->input.resize(input_batch + 64);
    inf->rows.resize(std::max<size_t>(2 * (full_row + 1), 65536));
    // At least one byte, so that the row pointers are never null, even for empty rows.
    inf->zero_row.assign(std::max<size_t>(full_row, 1), 0);
    inf->prev_copy.resize(std::max<size_t>(full_row, 1));
    if (interlace_method == 1) inf->pass_pixels.resize(size_t(width) * 4);

    canvas->create(width, height, nullptr);
    canvas->lock(2);
    canvas_locked = true;
    inf->dest = reinterpret_cast<uint8_t*>(canvas->pixels);
    inf->dest_row_bytes = int64_t(width) * 4;
    inflater = std::move(inf);
    start_pass(interlace_method == 1 ? 0 : -1);
}

// Pass -1 is the whole image of a file that is not interlaced; 0 to 6 are the Adam7 passes.
void VemoPNGConverter::start_pass(int pass) {
    Inflater& in = *inflater;
    for (; pass < 7; ++pass) {
        const VemoLong pw = pass < 0 ? width : pass_extent(width, adam7[pass].x0, adam7[pass].dx);
        const VemoLong ph = pass < 0 ? height : pass_extent(height, adam7[pass].y0, adam7[pass].dy);
        if (pw && ph) {
            in.pass = pass;
            in.row = 0;
            in.pass_width = pw;
            in.pass_height = ph;
            in.row_bytes = VemoULong(stored_row_bytes(pw, bits_per_pixel()));
            in.prev = in.zero_row.data();
            return;
        }
        if (pass < 0) break;
    }
    in.done = true;
}

void VemoPNGConverter::read_data(VemoULong length) {
    if (!inflater && width > 0 && height > 0) create_canvas();
    // An empty image: read past it.
    if (!inflater) {
        skip_bytes(length);
        return;
    }
    Inflater& in = *inflater;
    // Data after the end of the deflate data is read for the CRC only.
    if (in.ended) {
        skip_bytes(length);
        return;
    }
    while (length) {
        const VemoULong n = std::min<VemoULong>(length, input_batch);
        read_bytes(in.input.data(), n);
        length -= n;
        uint8_t* next = in.input.data();
        VemoULong avail = n;
        // The zlib header: deflate (method 8) with a window of at most 32 KiB, a valid check
        // value, and no preset dictionary, which a PNG cannot supply.
        while (in.header_bytes < 2 && avail) {
            in.header[in.header_bytes++] = *next++;
            --avail;
        }
        if (in.header_bytes < 2) continue;
        if ((in.header[0] & 0x0F) != 8 || (in.header[0] >> 4) > 7 || (in.header[0] * 256 + in.header[1]) % 31 != 0 ||
            (in.header[1] & 0x20) != 0)
            VEMO_RAISE_MSG(vrx_Err_BadFormat, "PNG image data damaged");
        in.zs.next_in = next;
        in.zs.avail_in = avail;
        // The inflate may take all the input and still hold rows back; it is called until it
        // neither takes nor gives anything, and only then is more input read. It goes on past the
        // last row to the end of the deflate data, where the Adler-32 is checked; what it gives
        // beyond the last row is dropped.
        while (!in.ended) {
            in.zs.next_out = in.rows.data() + in.filled;
            // A row of a wide 16-bit image can make the batch larger than the 32-bit counts.
            const size_t room = std::min<size_t>(in.rows.size() - in.filled, size_t(1) << 30);
            in.zs.avail_out = uint32_t(room);
            const uint32_t avail_before = in.zs.avail_in;
            const int rc = isal_inflate(&in.zs);
            if (rc < 0) VEMO_RAISE_MSG(vrx_Err_BadFormat, "PNG image data damaged");
            if (in.zs.block_state == ISAL_BLOCK_FINISH) in.ended = true;
            const size_t produced = room - in.zs.avail_out;
            // Input left, room left, and nothing taken or given: the data cannot go on.
            if (!produced && in.zs.avail_in == avail_before && !in.ended) {
                if (in.zs.avail_in == 0) break;
                VEMO_RAISE_MSG(vrx_Err_BadFormat, "PNG image data damaged");
            }
            in.filled += produced;
            if (!in.done) consume_rows();
            if (in.done) in.filled = 0;
        }
        if (in.ended && !in.done) VEMO_RAISE_MSG(vrx_Err_BadFormat, "PNG image data too short");
    }
}

void VemoPNGConverter::consume_rows() {
    Inflater& in = *inflater;
    const VemoULong bpp = filter_bpp();
    size_t offset = 0;
    while (!in.done && in.filled - offset >= size_t(in.row_bytes) + 1) {
        uint8_t* row = in.rows.data() + offset + 1;
        filter_row(row[-1], in.row_bytes, bpp, row, in.prev);
        if (in.pass < 0) {
            convert_row(row, VemoULong(width), in.dest + int64_t(in.row) * in.dest_row_bytes);
        } else {
            const Adam7Pass& p = adam7[in.pass];
            convert_row(row, VemoULong(in.pass_width), in.pass_pixels.data());
            uint8_t* out = in.dest + int64_t(p.y0 + in.row * p.dy) * in.dest_row_bytes + int64_t(p.x0) * 4;
            const int64_t step = int64_t(p.dx) * 4;
            for (VemoLong i = 0; i < in.pass_width; ++i) std::memcpy(out + i * step, &in.pass_pixels[size_t(i) * 4], 4);
        }
        in.prev = row;
        offset += size_t(in.row_bytes) + 1;
        if (++in.row == in.pass_height) start_pass(in.pass < 0 ? 7 : in.pass + 1);
    }
    if (!offset) return;
    // The previous row must outlive the move of the unfinished one to the front.
    if (in.prev != in.zero_row.data()) {
        std::memcpy(in.prev_copy.data(), in.prev, in.row_bytes);
        in.prev = in.prev_copy.data();
    }
    std::memmove(in.rows.data(), in.rows.data() + offset, in.filled - offset);
    in.filled -= offset;
}

void VemoPNGConverter::filter_row(int filter_type, VemoULong row_bytes, VemoULong bpp, unsigned char* row,
                                  const unsigned char* previous_row) {
    if (filter_type > 4) {
        if (row_bytes) row[0] = 0;
        return;
    }
    if (filter_type <= 0 || row_bytes == 0) return;
#if defined(__SSE2__)
    if (bpp == 4 || bpp == 3) {
        const bool four = bpp == 4;
        switch (filter_type) {
            case 1:
                four ? unfilter_sub_sse2<4>(row_bytes, row) : unfilter_sub_sse2<3>(row_bytes, row);
                return;
            case 3:
                four ? unfilter_avg_sse2<4>(row_bytes, row, previous_row)
                     : unfilter_avg_sse2<3>(row_bytes, row, previous_row);
                return;
            case 4:
                four ? unfilter_paeth_sse2<4>(row_bytes, row, previous_row)
                     : unfilter_paeth_sse2<3>(row_bytes, row, previous_row);
                return;
            default:
                break;
        }
    }
#endif
    unfilter_generic(filter_type, row_bytes, bpp, row, previous_row);
}

void VemoPNGConverter::convert_row(const uint8_t* src, VemoULong n, uint8_t* dst) const {
    switch (color_type) {
        case 0:
            if (bit_depth >= 8) {
                const VemoULong step = bit_depth / 8;
                for (VemoULong x = 0; x < n; ++x, dst += 4) {
                    const uint8_t g = src[x * step];
                    const unsigned sample = step == 2 ? unsigned(g) << 8 | src[x * step + 1] : g;
                    dst[0] = dst[1] = dst[2] = g;
                    dst[3] = has_key && sample == key[0] ? 0 : 255;
                }
            } else {
                const unsigned d = bit_depth;
                const unsigned per_byte = 8 / d;
                const unsigned mask = (1u << d) - 1;
                const unsigned scale = 255 / mask;  // 255, 85 or 17: v * 255 / (2^d - 1) exactly
                for (VemoULong x = 0; x < n; ++x, dst += 4) {
                    const unsigned shift = 8 - d * (x % per_byte + 1);
                    const unsigned sample = (src[x / per_byte] >> shift) & mask;
                    const uint8_t g = uint8_t(sample * scale);
                    dst[0] = dst[1] = dst[2] = g;
                    dst[3] = has_key && sample == key[0] ? 0 : 255;
                }
            }
            break;
        case 2:
            if (has_key) {
                const VemoULong step = bit_depth / 8;
                for (VemoULong x = 0; x < n; ++x, src += 3 * step, dst += 4) {
                    bool keyed = true;
                    for (VemoULong c = 0; c < 3; ++c) {
                        const uint8_t* s = src + c * step;
                        dst[c] = s[0];
                        keyed = keyed && (step == 2 ? unsigned(s[0]) << 8 | s[1] : s[0]) == key[c];
                    }
                    dst[3] = keyed ? 0 : 255;
                }
            } else if (bit_depth == 8) {
                // Four bytes at a time with the fourth made opaque; the last pixel on its own, so
                // that nothing past the row is read.
                VemoULong x = 0;
                for (; x + 1 < n; ++x, src += 3, dst += 4) {
                    uint32_t v;
                    std::memcpy(&v, src, 4);
                    v = std::endian::native == std::endian::little ? (v | 0xFF000000u) : (v | 0xFFu);
                    std::memcpy(dst, &v, 4);
                }
                for (; x < n; ++x, src += 3, dst += 4) {
                    dst[0] = src[0];
                    dst[1] = src[1];
                    dst[2] = src[2];
                    dst[3] = 255;
                }
            } else {
                for (VemoULong x = 0; x < n; ++x, src += 6, dst += 4) {
                    dst[0] = src[0];
                    dst[1] = src[2];
                    dst[2] = src[4];
                    dst[3] = 255;
                }
            }
            break;
        case 3: {
            uint8_t table[256][4];
            std::memcpy(table, palette, sizeof table);
            const unsigned d = bit_depth;
            if (d == 8) {
                for (VemoULong x = 0; x < n; ++x, dst += 4) std::memcpy(dst, table[src[x]], 4);
            } else if (d != 1 && d != 2 && d != 4) {
                for (VemoULong x = 0; x < n; ++x, dst += 4) std::memcpy(dst, table[0], 4);
            } else {
                const unsigned per_byte = 8 / d;
                const unsigned mask = (1u << d) - 1;
                for (VemoULong x = 0; x < n; ++x, dst += 4) {
                    const unsigned shift = 8 - d * (x % per_byte + 1);
                    std::memcpy(dst, table[(src[x / per_byte] >> shift) & mask], 4);
                }
            }
            break;
        }
        case 4: {
            const VemoULong step = bit_depth / 8;
            for (VemoULong x = 0; x < n; ++x, src += 2 * step, dst += 4) {
                dst[0] = dst[1] = dst[2] = src[0];
                dst[3] = src[step];
            }
            break;
        }
        case 6:
            if (bit_depth == 8) {
                std::memcpy(dst, src, size_t(n) * 4);
            } else {
                for (VemoULong x = 0; x < n; ++x, src += 8, dst += 4) {
                    dst[0] = src[0];
                    dst[1] = src[2];
                    dst[2] = src[4];
                    dst[3] = src[6];
                }
            }
            break;
        default:
            break;
    }
}
