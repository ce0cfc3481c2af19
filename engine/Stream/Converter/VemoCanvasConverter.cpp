#include "Stream/Converter/VemoCanvasConverter.h"

#include <cstring>

#include "Stream/Converter/VemoPNGConverter.h"
#include "Stream/VemoStreamOperators.h"

VemoCanvasConverter::VemoCanvasConverter(VemoStreamOperators* stream, VemoCanvas* canvas)
    : stream(stream), canvas(canvas) {}

VemoCanvasConverter::~VemoCanvasConverter() = default;

void VemoCanvasConverter::convert() {}

std::unique_ptr<VemoCanvasConverter> VemoCanvasConverter::create_best_converter(VemoStreamOperators* stream,
                                                                               VemoCanvas* canvas) {
    if (!stream || stream->remaining() < 4) return nullptr;
    unsigned char magic[4] = {};
    if (!stream->read_exact(magic, 4)) return nullptr;

    // Readers of GIF, Softimage PIC and the legacy "VrCv"/"VrMC" image file are not part of this
    // build: their magics find no reader, like any other unknown format.
    static constexpr unsigned char png_magic[4] = {0x89, 'P', 'N', 'G'};
    if (std::memcmp(magic, png_magic, 4) == 0) return std::make_unique<VemoPNGConverter>(stream, canvas);
    return nullptr;
}
