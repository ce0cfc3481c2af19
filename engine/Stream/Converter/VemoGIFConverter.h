// VemoGIFConverter: reads the first image of a GIF file (GIF87a or GIF89a) into a canvas of the
// image's own size as 8-bit red-first RGBA, the graphic-control block's transparent colour with
// alpha 0. Every damaged or truncated file raises "Bad format" and leaves the canvas empty.
#pragma once

#include <cstdint>

#include "Core/VemoTypes.h"
#include "Graphics/Core/VemoARGBColor.h"
#include "Stream/Converter/VemoCanvasConverter.h"

class VemoGIFConverter : public VemoCanvasConverter {
public:
    VemoGIFConverter(VemoStreamOperators* stream, VemoCanvas* canvas);
    ~VemoGIFConverter() override;

    // The stream stands behind "GIF8". Reads the headers, colour tables and extensions up to the
    // first image and decodes it; later images and the trailer are not read.
    void convert() override;

    void read_global_header();
    // Reads blocks up to the image separator, taking the transparent colour from a graphic-control
    // extension and passing over every other extension and stray byte.
    void scan_special_blocks();
    void read_image_header();
    void decompress();
    // The next code of the data, or the end code once the data's sub-blocks have ended.
    VemoULong get_code();
    // Writes the string of a code as pixels.
    void process_data(VemoLong code);
    VemoULong get_next_entry();
    void add_to_table(VemoULong prefix, VemoULong character_code, VemoULong index);
    void init_table();
    void clear_table();

    static constexpr VemoULong table_entries = 4100;

private:
    struct TableEntry {
        uint8_t in_use;
        uint8_t last_char;
        uint8_t first_char;
        int32_t prefix;  // -1 for a root
    };

    // Reads count bytes of what the stream held when convert() began, or raises "Bad format".
    void read_bytes(void* buffer, VemoULong count, const char* what);
    uint8_t read_byte();
    uint16_t read_le16();
    void read_colour_table(unsigned size_field);
    // Passes over data sub-blocks up to and including the zero-length terminator.
    void skip_sub_blocks();
    void skip_bytes(VemoULong count);
    // The next byte of the image data's sub-blocks; false once a zero-length block ends them.
    bool next_data_byte(uint8_t& byte);
    void emit_pixel(uint8_t index);
    void unlock_canvas();

    // 16-bit in the file; held wider so that sizes above 32767 and offsets plus sizes above 65535
    // keep their value.
    VemoLong width;  // the logical screen's, then the image's
    VemoLong height;
    bool global_table;
    uint8_t colour_resolution;
    uint8_t table_size_field;
    uint8_t background_index;
    uint8_t aspect;
    VemoULong colour_count;
    VemoARGBColor palette[256];
    uint8_t pixel_table[256][4];  // the palette as the pixels write it
    VemoLong left, top, right, bottom;

    TableEntry table[table_entries];
    uint8_t output_stack[table_entries];

    bool interlaced;
    VemoLong current_row;
    VemoLong row_step;
    VemoLong pass;
    bool transparency;
    uint8_t transparent_index;

    VemoULong bits_held;
    VemoULong bit_buffer;
    uint8_t block[255];
    VemoULong block_length;
    VemoULong block_position;
    bool data_ended;
    VemoULong min_code_size;
    VemoULong code_size;
    VemoULong clear_code;
    VemoULong end_code;
    VemoULong largest_code;
    VemoULong next_free;

    VemoULong bytes_left;  // of the stream, from the start of convert()

    uint8_t* pixels;
    VemoLong row_bytes;
    VemoLong column;
    bool output_done;
    bool canvas_locked;
};
