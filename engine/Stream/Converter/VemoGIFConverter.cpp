#include "Stream/Converter/VemoGIFConverter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "Core/VemoError.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/VemoStreamOperators.h"

namespace {

constexpr VemoULong vrx_gif_powerof2[14] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192};
constexpr VemoULong vrx_gif_mask[14] = {1, 1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191};

constexpr uint8_t image_separator = 0x2C;
constexpr uint8_t extension_introducer = 0x21;
constexpr uint8_t graphic_control_label = 0xF9;

// Codes are at most 12 bits wide, so at most this many are ever defined.
constexpr VemoULong max_codes = 4096;

constexpr VemoARGBColor opaque_black{{0, 0, 0}, 65535};

// The most pixels that a code stream of `bytes` bytes can give, so that a small file cannot claim
// a huge canvas. After a clear, the k-th code stands for at most k pixels (every new entry is an
// earlier string and one pixel more) and, with the table full, for at most 4,096. Codes are never
// narrower than with minimum code size 2 at the same place after a clear (size 1 never widens
// them but then only roots can be sent, one pixel each). Clear codes start the strings short
// again, so one run without them gives the most; the 12 bits more cover what a run leaves over.
int64_t most_pixels_of(int64_t bytes) {
    int64_t bits = bytes * 8 + 12;
    int64_t pixels = 0;
    for (int64_t k = 1; k < int64_t(max_codes); ++k) {
        const int64_t width = std::clamp<int64_t>(std::bit_width(uint64_t(4 + k)), 3, 12);
        if (bits < width) return pixels;
        bits -= width;
        pixels += k;
    }
    return pixels + bits / 12 * int64_t(max_codes);
}

}  // namespace

VemoGIFConverter::VemoGIFConverter(VemoStreamOperators* stream, VemoCanvas* canvas)
    : VemoCanvasConverter(stream, canvas),
      width(0),
      height(0),
      global_table(false),
      colour_resolution(0),
      table_size_field(0),
      background_index(0),
      aspect(0),
      colour_count(0),
      pixel_table{},
      left(0),
      top(0),
      right(0),
      bottom(0),
      table{},
      output_stack{},
      interlaced(false),
      current_row(0),
      row_step(8),
      pass(0),
      transparency(false),
      transparent_index(0),
      bits_held(0),
      bit_buffer(0),
      block{},
      block_length(0),
      block_position(0),
      data_ended(false),
      min_code_size(0),
      code_size(0),
      clear_code(0),
      end_code(0),
      largest_code(0),
      next_free(0),
      bytes_left(0),
      pixels(nullptr),
      row_bytes(0),
      column(0),
      output_done(true),
      canvas_locked(false) {
    // Indices beyond the colour tables draw opaque black rather than whatever memory held.
    for (VemoARGBColor& c : palette) c = opaque_black;
}

VemoGIFConverter::~VemoGIFConverter() {
    if (canvas_locked) {
        try {
            unlock_canvas();
        } catch (const VemoError&) {
        }
    }
}

void VemoGIFConverter::unlock_canvas() {
    canvas_locked = false;
    pixels = nullptr;
    canvas->unlock();
}

// Every read is counted against the bytes the stream held when the reading began, so the end of
// the data is found here whatever the stream does at its end (a file stream raises its own
// end-of-file error there).
void VemoGIFConverter::read_bytes(void* buffer, VemoULong count, const char* what) {
    if (count > bytes_left || !stream->read_exact(buffer, count)) VEMO_RAISE_MSG(vrx_Err_BadFormat, what);
    bytes_left -= count;
}

uint8_t VemoGIFConverter::read_byte() {
    uint8_t b = 0;
    read_bytes(&b, 1, "GIF ends early");
    return b;
}

// GIF's 16-bit values are little-endian; they are assembled here, so the stream's own byte-order
// flag plays no part and is never changed.
uint16_t VemoGIFConverter::read_le16() {
    uint8_t b[2] = {};
    read_bytes(b, 2, "GIF ends early");
    return uint16_t(b[0] | (b[1] << 8));
}

void VemoGIFConverter::skip_bytes(VemoULong count) {
    uint8_t scratch[255];
    while (count) {
        const VemoULong n = count < sizeof scratch ? count : VemoULong(sizeof scratch);
        read_bytes(scratch, n, "GIF ends early");
        count -= n;
    }
}

void VemoGIFConverter::skip_sub_blocks() {
    for (uint8_t length = read_byte(); length; length = read_byte()) skip_bytes(length);
}

// A table replaces the one before it whole: a local table smaller than the global one leaves no
// global colour behind its end, where indices draw opaque black as in a file without tables.
void VemoGIFConverter::read_colour_table(unsigned size_field) {
    colour_count = vrx_gif_powerof2[(size_field & 7) + 1];
    uint8_t rgb[768];
    read_bytes(rgb, colour_count * 3, "GIF ends in a colour table");
    for (VemoULong i = 0; i < colour_count; ++i) {
        palette[i].red = uint16_t(rgb[3 * i] * 257);
        palette[i].green = uint16_t(rgb[3 * i + 1] * 257);
        palette[i].blue = uint16_t(rgb[3 * i + 2] * 257);
        palette[i].alpha = 65535;
    }
    std::fill(palette + colour_count, std::end(palette), opaque_black);
}

void VemoGIFConverter::convert() {
    canvas->purge();
    try {
        bytes_left = stream->remaining();
        background_index = 0;
        transparency = false;
        read_global_header();
        read_image_header();

        width = right - left;
        height = bottom - top;
        if (int64_t(width) * height * 4 > VemoCanvas::max_pixel_bytes) VEMO_RAISE_MSG(vrx_Err_BadFormat, "GIF too large");
        if (int64_t(width) * height > most_pixels_of(int64_t(bytes_left)))
            VEMO_RAISE_MSG(vrx_Err_BadFormat, "GIF image data too short for its size");
        canvas->create(width, height, nullptr);

        if (transparency) palette[transparent_index].alpha = 0;
        canvas->fill(palette[background_index], nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
        for (int i = 0; i < 256; ++i) {
            pixel_table[i][0] = uint8_t(palette[i].red >> 8);
            pixel_table[i][1] = uint8_t(palette[i].green >> 8);
            pixel_table[i][2] = uint8_t(palette[i].blue >> 8);
            pixel_table[i][3] = uint8_t(palette[i].alpha >> 8);
        }

        canvas->lock(2);
        canvas_locked = true;
        pixels = reinterpret_cast<uint8_t*>(canvas->pixels);
        row_bytes = width * 4;
        current_row = 0;
        row_step = 8;
        pass = 0;
        column = 0;
        output_done = !pixels || width <= 0 || height <= 0;

        decompress();

        unlock_canvas();
    } catch (...) {
        // Nothing half-read stays behind: the canvas is empty again, and its slaves are told.
        if (canvas_locked) {
            try {
                unlock_canvas();
            } catch (const VemoError&) {
            }
        }
        canvas->purge();
        throw;
    }
}

void VemoGIFConverter::read_global_header() {
    skip_bytes(2);  // "7a" or "9a"
    width = read_le16();
    height = read_le16();
    const uint8_t packed = read_byte();
    global_table = (packed & 0x80) != 0;
    colour_resolution = uint8_t((packed >> 4) & 7);
    table_size_field = uint8_t(packed & 7);
    background_index = read_byte();
    aspect = read_byte();
    if (global_table) read_colour_table(table_size_field);
    scan_special_blocks();
}

void VemoGIFConverter::scan_special_blocks() {
    for (;;) {
        const uint8_t b = read_byte();
        if (b == image_separator) return;
        if (b != extension_introducer) continue;  // stray bytes before the image are passed over
        const uint8_t label = read_byte();
        if (label == graphic_control_label) {
            const uint8_t size = read_byte();
            uint8_t data[255];
            if (size) read_bytes(data, size, "GIF ends early");
            // A later graphic-control block replaces an earlier one.
            if (size >= 4) {
                transparency = (data[0] & 1) != 0;
                transparent_index = data[3];
            }
            // An empty first sub-block was the extension's terminator already.
            if (!size) continue;
        } else {
            // Every sub-block is passed over whole, so that bytes inside an extension's data
            // (a loop count of 44, say) are never taken for an image separator.
            const uint8_t size = read_byte();
            skip_bytes(size);
            if (!size) continue;
        }
        skip_sub_blocks();
    }
}

void VemoGIFConverter::read_image_header() {
    left = read_le16();
    top = read_le16();
    const VemoLong w = read_le16();
    const VemoLong h = read_le16();
    right = left + w;
    bottom = top + h;
    const uint8_t packed = read_byte();
    interlaced = (packed & 0x40) != 0;
    if (packed & 0x80) read_colour_table(packed & 7);
}

bool VemoGIFConverter::next_data_byte(uint8_t& byte) {
    if (block_position == block_length) {
        if (data_ended) return false;
        const uint8_t length = read_byte();
        if (!length) {
            data_ended = true;
            return false;
        }
        read_bytes(block, length, "GIF ends in the image data");
        block_length = length;
        block_position = 0;
    }
    byte = block[block_position++];
    return true;
}

VemoULong VemoGIFConverter::get_code() {
    while (bits_held < code_size) {
        uint8_t byte = 0;
        // The data's terminator before the end code ends the image there: what was decoded stays.
        if (!next_data_byte(byte)) return end_code;
        bit_buffer |= VemoULong(byte) << bits_held;
        bits_held += 8;
    }
    const VemoULong code = bit_buffer & vrx_gif_mask[code_size];
    bit_buffer >>= code_size;
    bits_held -= code_size;
    return code;
}

void VemoGIFConverter::clear_table() {
    for (TableEntry& e : table) e.in_use = 0;
}

void VemoGIFConverter::init_table() {
    const VemoULong roots = vrx_gif_powerof2[min_code_size];
    for (VemoULong c = 0; c < roots; ++c) table[c] = TableEntry{1, uint8_t(c), uint8_t(c), -1};
    clear_code = roots;
    end_code = roots + 1;
    next_free = roots + 2;
    code_size = min_code_size + 1;
    largest_code = vrx_gif_powerof2[code_size] - 1;
}

VemoULong VemoGIFConverter::get_next_entry() {
    VemoULong index = next_free;
    while (index < max_codes && table[index].in_use) ++index;
    if (index >= max_codes) VEMO_RAISE_MSG(vrx_Err_BadFormat, "GIF code table overflows");
    if (index == largest_code && code_size < 12) {
        largest_code = 2 * index + 1;
        ++code_size;
    }
    next_free = index + 1;
    return index;
}

void VemoGIFConverter::add_to_table(VemoULong prefix, VemoULong character_code, VemoULong index) {
    if (index >= table_entries || prefix >= table_entries || character_code >= table_entries)
        VEMO_RAISE_MSG(vrx_Err_BadFormat, "GIF code outside the table");
    TableEntry& e = table[index];
    e.in_use = 1;
    e.prefix = int32_t(prefix);
    e.first_char = table[prefix].first_char;
    e.last_char = table[character_code].first_char;
}

void VemoGIFConverter::emit_pixel(uint8_t index) {
    std::memcpy(pixels + int64_t(current_row) * row_bytes + int64_t(column) * 4, pixel_table[index], 4);
    if (++column < width) return;
    column = 0;
    if (!interlaced) {
        if (++current_row >= height) output_done = true;
        return;
    }
    current_row += row_step;
    while (current_row >= height) {
        switch (++pass) {
            case 1: current_row = 4; row_step = 8; break;
            case 2: current_row = 2; row_step = 4; break;
            case 3: current_row = 1; row_step = 2; break;
            default: output_done = true; return;
        }
    }
}

void VemoGIFConverter::process_data(VemoLong code) {
    VemoULong n = 0;
    for (VemoLong c = code; c != -1; c = table[c].prefix) {
        if (n >= table_entries || c < 0 || VemoULong(c) >= table_entries || !table[c].in_use)
            VEMO_RAISE_MSG(vrx_Err_BadFormat, "GIF code string broken");
        output_stack[n++] = table[c].last_char;
    }
    // Pixels beyond the last one are dropped.
    while (n && !output_done) emit_pixel(output_stack[--n]);
}

void VemoGIFConverter::decompress() {
    bits_held = 0;
    bit_buffer = 0;
    block_length = 0;
    block_position = 0;
    data_ended = false;
    min_code_size = read_byte();
    // Roots stand for colour indices, so there are at most 256 of them.
    if (min_code_size < 1 || min_code_size > 8) VEMO_RAISE_MSG(vrx_Err_BadFormat, "GIF code size out of range");
    clear_table();
    init_table();

    bool have_previous = false;
    VemoULong previous = 0;
    for (;;) {
        const VemoULong code = get_code();
        if (code == end_code) break;
        if (code == clear_code) {
            clear_table();
            init_table();
            have_previous = false;
            continue;
        }
        if (!have_previous) {
            if (!table[code].in_use) VEMO_RAISE_MSG(vrx_Err_BadFormat, "GIF code not yet defined");
            process_data(VemoLong(code));
        } else if (table[code].in_use) {
            process_data(VemoLong(code));
            // With every code defined an encoder may go on sending 12-bit codes without a clear
            // code, as GIF89a allows: the table stays as it is until a clear code resets it.
            if (next_free < max_codes) add_to_table(previous, code, get_next_entry());
        } else if (code == next_free) {
            // The code the encoder is about to define: the previous string and its own first
            // character.
            add_to_table(previous, previous, get_next_entry());
            process_data(VemoLong(code));
        } else {
            VEMO_RAISE_MSG(vrx_Err_BadFormat, "GIF code not yet defined");
        }
        previous = code;
        have_previous = true;
    }
}
