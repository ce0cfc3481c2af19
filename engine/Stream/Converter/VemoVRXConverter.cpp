#include "Stream/Converter/VemoVRXConverter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "Core/VemoError.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Core/VemoRGBColor.h"
#include "Stream/VemoStreamOperators.h"

namespace {

constexpr VemoULong tag_image = vrf_fourcc("VrGW");
constexpr VemoULong tag_palette = vrf_fourcc("VrPa");
constexpr VemoULong tag_palette2 = vrf_fourcc("VPa2");
constexpr VemoULong palette2_extra_bytes = 4096;

// Bytes of one row that the pixels actually use; 0 for depths whose pixels read nothing.
int64_t used_row_bytes(int64_t width, int16_t depth) {
    switch (depth) {
        case 1: return (width + 7) / 8;
        case 4: return (width + 1) / 2;
        case 8: return width;
        case 16: return width * 2;
        case 32: return width * 4;
        default: return 0;
    }
}

// Indexed images whose palette has fewer than three colours draw white on black.
void set_two_colour_default(uint8_t (&table)[256][4]) {
    const uint8_t white[4] = {255, 255, 255, 255};
    const uint8_t black[4] = {0, 0, 0, 255};
    std::memcpy(table[0], white, 4);
    std::memcpy(table[1], black, 4);
}

}  // namespace

VemoVRXConverter::VemoVRXConverter(VemoStreamOperators* stream, VemoCanvas* canvas)
    : VemoCanvasConverter(stream, canvas), palette{}, color_table{}, palette_count(0) {
    // Entries that no palette sets are opaque black; a file without any palette chunk reads like
    // one with an empty palette.
    for (auto& e : color_table) e[3] = 255;
    set_two_colour_default(color_table);
}

VemoVRXConverter::~VemoVRXConverter() = default;

void VemoVRXConverter::read_bytes(void* buffer, VemoULong count) {
    if (count > stream->remaining() || !stream->read_exact(buffer, count))
        VEMO_RAISE_MSG(vrx_Err_BadFormat, "legacy image ends early");
}

uint8_t VemoVRXConverter::read_u8() {
    uint8_t b = 0;
    read_bytes(&b, 1);
    return b;
}

uint16_t VemoVRXConverter::read_u16() {
    uint8_t b[2];
    read_bytes(b, 2);
    return vrf_load_be16(b);
}

VemoULong VemoVRXConverter::read_u32() {
    uint8_t b[4];
    read_bytes(b, 4);
    return vrf_load_be32(b);
}

// The text is passed over here rather than read with the stream's own text operator, so that a
// file cut inside it raises "Bad format" on every stream (a file stream would raise its
// end-of-file error). Its forms: a zero byte; FF FF, a 32-bit length and the characters; a
// length byte and the characters.
void VemoVRXConverter::skip_text() {
    const uint8_t b0 = read_u8();
    if (b0 == 0) return;
    const uint8_t b1 = read_u8();
    VemoULong rest = VemoULong(b0) - 1;
    if (b0 == 0xFF && b1 == 0xFF) {
        uint8_t b[4];
        read_bytes(b, 4);
        rest = stream->reverse_bytes ? vrf_load_le32(b) : vrf_load_be32(b);
    }
    if (rest > stream->remaining()) VEMO_RAISE_MSG(vrx_Err_BadFormat, "legacy image ends early");
    if (rest) stream->setposition(VemoLong(rest), 2);
}

void VemoVRXConverter::convert() {
    canvas->purge();
    try {
        read_file();
    } catch (const std::bad_alloc&) {
        canvas->purge();
        VEMO_RAISE(vrx_Err_OutOfMemory);
    } catch (...) {
        // Nothing half-read stays behind.
        canvas->purge();
        throw;
    }
}

void VemoVRXConverter::read_file() {
    (void)read_u32();  // unused word
    if (read_u32() != tag_image) VEMO_RAISE_MSG(vrx_Err_BadFormat, "legacy image without its VrGW tag");
    const int16_t width = int16_t(read_u16());
    const int16_t height = int16_t(read_u16());
    const int16_t depth = int16_t(read_u16());
    const int8_t packing = int8_t(read_u8());
    const int8_t key_form = int8_t(read_u8());
    const int16_t row_bytes = int16_t(read_u16());
    const bool has_key = read_u16() != 0;
    VemoRGBColor key_colour{0, 0, 0};
    VemoULong key_value = no_key;
    if (key_form == 0) {
        key_colour.red = read_u16();
        key_colour.green = read_u16();
        key_colour.blue = read_u16();
    } else if (key_form > 0 && has_key) {
        key_value = read_u32();
    }
    if (packing < vrx_RLEPack_8Bit || packing > vrx_RLEPack_32Bit)
        VEMO_RAISE_MSG(vrx_Err_BadFormat, "unknown legacy image packing");
    if (width < 0 || height < 0 || row_bytes < 0) VEMO_RAISE_MSG(vrx_Err_BadFormat, "negative legacy image size");
    if (int64_t(width) * int64_t(height) * 4 > VemoCanvas::max_pixel_bytes)
        VEMO_RAISE_MSG(vrx_Err_BadFormat, "legacy image too large");
    // Rows shorter than their pixels would be read past their end.
    const int64_t used = used_row_bytes(width, depth);
    if (used > row_bytes) VEMO_RAISE_MSG(vrx_Err_BadFormat, "legacy image rows shorter than their pixels");

    if (read_u16() != 0) read_palette();

    // A key that cannot be resolved (a colour no palette entry holds, a depth without a key
    // form, a negative key form) keys nothing, as if the file had none.
    VemoULong key = no_key;
    if (has_key) {
        if (key_form == 0) {
            switch (depth) {
                case 1:
                case 4:
                case 8:
                    for (VemoULong i = 0; i < palette_count; ++i) {
                        if (palette[i][0] == key_colour.red && palette[i][1] == key_colour.green &&
                            palette[i][2] == key_colour.blue) {
                            key = i;
                            break;
                        }
                    }
                    break;
                case 16: key = key_colour.getrgb16bits(); break;
                case 32: key = key_colour.getrgb32bits(); break;
                default: break;
            }
        } else if (key_form > 0) {
            key = key_value;
        }
    }
    // A key value given as such keys its pixels whatever it is, all ones included.
    const bool keyed = has_key && (key_form > 0 || key != no_key);

    const VemoULong data_size = read_u32();
    if (data_size > stream->remaining()) VEMO_RAISE_MSG(vrx_Err_BadFormat, "legacy image data beyond the file");
    std::vector<char> packed(data_size);
    read_bytes(packed.data(), data_size);

    // Only the bytes the pixels use are kept per row, so the rows never take more memory than
    // the canvas; the buffer grows with rows that actually unpacked.
    const size_t stride = size_t(used);
    std::vector<char> rows;
    std::vector<char> scratch(static_cast<size_t>(row_bytes));
    size_t pos = 0;
    for (int16_t y = 0; y < height; ++y) {
        if (data_size - pos < 2) VEMO_RAISE_MSG(vrx_Err_BadFormat, "legacy image data ends before its rows");
        const int16_t packed_length = int16_t(vrf_load_be16(reinterpret_cast<const uint8_t*>(packed.data() + pos)));
        pos += 2;
        if (packed_length < 0) VEMO_RAISE_MSG(vrx_Err_BadFormat, "negative packed row length");
        // A length that claims more than the block holds may still unpack from what is there.
        const int16_t src_len = int16_t(std::min<size_t>(size_t(packed_length), data_size - pos));
        std::fill(scratch.begin(), scratch.end(), 0);
        const char* src = packed.data() + pos;
        char* dst = scratch.data();
        if (!rle_unpack(src, dst, src_len, row_bytes, vrx_RLEPackMode(packing)))
            VEMO_RAISE_MSG(vrx_Err_BadFormat, "legacy image row does not unpack");
        pos = size_t(src - packed.data());
        rows.insert(rows.end(), scratch.begin(), scratch.begin() + ptrdiff_t(stride));
    }
    packed.clear();
    packed.shrink_to_fit();

    create_canvas(width, height, depth, VemoLong(stride), rows.data(), key);
    if (!keyed) canvas->fill_alpha(255, nullptr);
}

void VemoVRXConverter::read_palette() {
    const VemoULong tag = read_u32();
    skip_text();  // the palette's name, not used
    const VemoULong count = read_u32();
    if (tag != tag_palette && tag != tag_palette2) VEMO_RAISE_MSG(vrx_Err_BadFormat, "unknown legacy palette tag");
    if (count > 256) VEMO_RAISE_MSG(vrx_Err_BadFormat, "legacy palette of more than 256 colours");
    uint8_t entries[256 * 6];
    read_bytes(entries, count * 6);
    if (tag == tag_palette2) {
        uint8_t skipped[palette2_extra_bytes];
        read_bytes(skipped, palette2_extra_bytes);
    }
    for (VemoULong i = 0; i < count; ++i) {
        const uint8_t* e = entries + 6 * i;
        palette[i][0] = vrf_load_be16(e);
        palette[i][1] = vrf_load_be16(e + 2);
        palette[i][2] = vrf_load_be16(e + 4);
        // The low-order byte of each 16-bit value, as the file has always been read.
        color_table[i][0] = e[1];
        color_table[i][1] = e[3];
        color_table[i][2] = e[5];
        color_table[i][3] = 255;
    }
    palette_count = count;
    if (count < 3) set_two_colour_default(color_table);
}

void VemoVRXConverter::create_canvas(int16_t width, int16_t height, int16_t depth, VemoLong row_bytes,
                                     const char* rows, VemoULong key) {
    if (width < 0 || height < 0 || row_bytes < 0) VEMO_RAISE(vrx_Err_BadFormat);
    if (int64_t(width) * int64_t(height) * 4 > VemoCanvas::max_pixel_bytes) VEMO_RAISE(vrx_Err_BadFormat);
    if (used_row_bytes(width, depth) > row_bytes) VEMO_RAISE(vrx_Err_BadFormat);
    canvas->create(width, height, nullptr);
    if (width == 0 || height == 0) return;

    canvas->lock(2);
    struct Unlock {
        VemoCanvas* c;
        ~Unlock() {
            try {
                c->unlock();
            } catch (const VemoError&) {
            }
        }
    } unlock_guard{canvas};

    auto* out = reinterpret_cast<uint8_t*>(canvas->pixels);
    const auto* src = reinterpret_cast<const uint8_t*>(rows);
    const auto put_index = [&](uint8_t*& d, VemoULong index) {
        std::memcpy(d, color_table[index], 3);
        d[3] = index == key ? 0 : 255;
        d += 4;
    };
    for (int16_t y = 0; y < height; ++y, src += row_bytes) {
        uint8_t* d = out + int64_t(y) * width * 4;
        switch (depth) {
            case 1:
                for (int16_t x = 0; x < width; ++x) put_index(d, (src[x >> 3] >> (7 - (x & 7))) & 1u);
                break;
            case 2:
                for (int16_t x = 0; x < width; ++x) put_index(d, 0);
                break;
            case 4:
                for (int16_t x = 0; x < width; ++x) put_index(d, (src[x >> 1] >> ((x & 1) * 4)) & 0x0Fu);
                break;
            case 8:
                for (int16_t x = 0; x < width; ++x) put_index(d, src[x]);
                break;
            case 16:
                for (int16_t x = 0; x < width; ++x, d += 4) {
                    const VemoULong v = vrf_load_be16(src + 2 * x);
                    d[0] = uint8_t((v >> 7) & 0xF8);
                    d[1] = uint8_t((v >> 2) & 0xF8);
                    d[2] = uint8_t((v << 3) & 0xF8);
                    d[3] = v == key ? 0 : 255;
                }
                break;
            case 32:
                for (int16_t x = 0; x < width; ++x, d += 4) {
                    const VemoULong v = vrf_load_be32(src + 4 * x);
                    d[0] = src[4 * x + 1];
                    d[1] = src[4 * x + 2];
                    d[2] = src[4 * x + 3];
                    d[3] = v == key ? 0 : 255;
                }
                break;
            default:
                // Not a depth of the format: the pixels stay as created.
                break;
        }
    }
}
