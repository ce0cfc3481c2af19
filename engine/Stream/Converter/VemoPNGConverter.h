// VemoPNGConverter: reads a PNG file (every standard colour type and depth, interlaced or not)
// into a canvas as 8-bit red-first RGBA. Ancillary chunks, tRNS among them, are skipped unread
// unless the caller asks for transparency; the CRC of every critical chunk and the Adler-32 of
// the image data are checked. 16-bit samples keep their high byte. An unknown colour type or
// depth, a chunk type with a byte that is not an ASCII letter, a critical chunk of a type it does
// not know, a CRC or Adler-32 that does not match, and an image with pixels but no image data,
// raise "Bad format".
#pragma once

#include <cstdint>
#include <memory>

#include "Core/VemoTypes.h"
#include "Stream/Converter/VemoCanvasConverter.h"

class VemoPNGConverter : public VemoCanvasConverter {
public:
    VemoPNGConverter(VemoStreamOperators* stream, VemoCanvas* canvas);
    ~VemoPNGConverter() override;

    // With transparency on, a tRNS chunk is read as PNG defines it: the alpha of the first
    // palette entries, or the one grey or RGB colour (compared at the image's full depth) whose
    // pixels are transparent. A tRNS chunk that PNG does not allow there (after the image data,
    // before the palette, the one an RGB image suggests included, a second one, one of the wrong
    // length or for a colour type with alpha) or whose CRC does not match is passed over, as
    // libpng passes it over; one passed over for its length or its CRC does not count as the
    // first. Off by default: the canvas reader leaves every pixel of a file without alpha opaque.
    void set_transparency(bool on) { transparency = on; }

    // The whole read: empties the canvas, then reads the chunks up to IEND, inflating and
    // unfiltering the image data row by row straight into the canvas as it arrives. On any error
    // the canvas is left empty.
    void convert() override;

    // One chunk's data; the stream stands at its first byte.
    void read_header(VemoLong length);
    void read_palette(VemoLong length);
    // Inflates the image data of one IDAT chunk into the canvas's rows.
    void read_data(VemoULong length);
    // Sizes and write-locks the canvas for the image (at the first image data).
    void create_canvas();

    // Undoes one row filter in place; types above 4 zero the first byte and keep the rest.
    static void filter_row(int filter_type, VemoULong row_bytes, VemoULong bpp, unsigned char* row,
                           const unsigned char* previous_row);


private:
    struct Inflater;

    void read_chunks();
    // Bytes per complete pixel for the filters (1 for depths below 8).
    VemoULong filter_bpp() const;
    // Bits per pixel of a stored row, 0 for a format the reader does not know.
    VemoULong bits_per_pixel() const;
    // Converts n stored pixels of one unfiltered row into RGBA.
    void convert_row(const uint8_t* src, VemoULong n, uint8_t* dst) const;
    // Unfilters and stores every complete row the inflater holds.
    void consume_rows();
    void start_pass(int pass);
    // Takes the data of a tRNS chunk whose CRC matched, where PNG allows it.
    void read_transparency(const uint8_t* data, VemoULong length);
    // Reads count bytes of the chunk into its CRC, or raises "Bad format".
    void read_bytes(void* buffer, VemoULong count);
    // Reads count bytes of the chunk into its CRC only.
    void skip_bytes(VemoULong count);

    // Red, green, blue and alpha (255 unless a tRNS chunk gave one).
    unsigned char palette[256][4];
    int palette_entries = 0;  // set by PLTE
    bool transparency = false;
    bool transparency_read = false;
    // The transparent grey or R, G, B samples of a tRNS chunk, at the image's depth.
    bool has_key = false;
    uint16_t key[3] = {0, 0, 0};
    uint8_t bit_depth;
    uint8_t color_type;
    uint8_t compression_method;
    uint8_t filter_method;
    uint8_t interlace_method;
    VemoLong width;
    VemoLong height;
    bool header_seen;
    bool canvas_locked;
    VemoULong chunk_crc = 0xFFFFFFFFu;  // the running CRC register of the chunk being read
    std::unique_ptr<Inflater> inflater;  // from the first image data on
};
