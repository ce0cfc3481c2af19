#include "Stream/Converter/VemoCanvasConverter.h"

#include <cstring>

#include "Stream/Converter/VemoGIFConverter.h"
#include "Stream/Converter/VemoPICConverter.h"
#include "Stream/Converter/VemoPNGConverter.h"
#include "Stream/Converter/VemoVRXConverter.h"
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

    static constexpr unsigned char pic_magic[4] = {0x53, 0x80, 0xF6, 0x34};
    if (std::memcmp(magic, pic_magic, 4) == 0) return std::make_unique<VemoPICConverter>(stream, canvas);
    if (std::memcmp(magic, "GIF8", 4) == 0) return std::make_unique<VemoGIFConverter>(stream, canvas);
    static constexpr unsigned char png_magic[4] = {0x89, 'P', 'N', 'G'};
    if (std::memcmp(magic, png_magic, 4) == 0) return std::make_unique<VemoPNGConverter>(stream, canvas);
    if (std::memcmp(magic, "VrCv", 4) == 0 || std::memcmp(magic, "VrMC", 4) == 0)
        return std::make_unique<VemoVRXConverter>(stream, canvas);
    return nullptr;
}
