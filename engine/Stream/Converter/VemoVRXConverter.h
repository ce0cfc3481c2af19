// VemoVRXConverter: reads the engine's own legacy image file ("VrCv" or "VrMC"): 1-, 4- or 8-bit
// indexed or 16- or 32-bit direct colour, rows run-length packed, with an optional palette and a
// colour key whose pixels get alpha 0.
#pragma once

#include <cstdint>

#include "Core/VemoRLEPacker.h"
#include "Core/VemoTypes.h"
#include "Stream/Converter/VemoCanvasConverter.h"

class VemoVRXConverter : public VemoCanvasConverter, public VemoRLEPacker {
public:
    VemoVRXConverter(VemoStreamOperators* stream, VemoCanvas* canvas);
    ~VemoVRXConverter() override;

    // The whole read, from behind the magic. On any error the canvas is left empty.
    void convert() override;
    // Reads the palette chunk and builds the colour table from it.
    virtual void read_palette();
    // Makes the canvas and converts the unpacked rows into it; pixels whose index or raw value
    // equals the key get alpha 0.
    virtual void create_canvas(int16_t width, int16_t height, int16_t depth, VemoLong row_bytes, const char* rows,
                               VemoULong key);

    // A key that no pixel matches.
    static constexpr VemoULong no_key = 0xFFFFFFFF;

    uint16_t palette[256][3];
    uint8_t color_table[256][4];
    VemoULong palette_count;

private:
    void read_file();
    void read_bytes(void* buffer, VemoULong count);
    uint8_t read_u8();
    uint16_t read_u16();
    VemoULong read_u32();
    // Passes over a text in the engine's encoding.
    void skip_text();
};
