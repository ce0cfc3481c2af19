// What the image fuzz targets do alike: read the stream as an image file through the format
// choice and check what came out, whatever kind of stream holds the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Core/VemoError.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Converter/VemoCanvasConverter.h"
#include "Stream/Converter/VemoPNGConverter.h"
#include "Stream/VemoStream.h"

// Reads the stream, which holds size bytes from its start, into a canvas; with `transparency`,
// a PNG's tRNS chunk is read too. "Bad format" with an empty canvas is the only acceptable
// failure; anything else aborts.
inline void read_image_checked(VemoStream& stream, size_t size, bool transparency = false) {
    VemoCanvas canvas;
    try {
        auto reader = VemoCanvasConverter::create_best_converter(&stream, &canvas);
        if (!reader) return;
        if (auto* png = dynamic_cast<VemoPNGConverter*>(reader.get())) png->set_transparency(transparency);
        reader->convert();
    } catch (const VemoError& e) {
        if (e.error_id != vrx_Err_BadFormat) std::abort();
        if (canvas.width != 0 || canvas.height != 0) std::abort();
        return;
    }
    if (stream.getposition() > VemoLong(size)) std::abort();
    if (canvas.width < 0 || canvas.height < 0) std::abort();
    if (canvas.width > 0 && canvas.height > 0) {
        // Touch the pixels through the last one, so that a canvas smaller than its size shows.
        canvas.lock(1);
        const auto* p = reinterpret_cast<const volatile uint8_t*>(canvas.pixels);
        const int64_t bytes = int64_t(canvas.width) * canvas.height * 4;
        uint8_t sum = p[bytes - 1];
        for (int64_t i = 0; i < bytes; i += 61) sum = uint8_t(sum + p[i]);
        canvas.unlock();
        (void)sum;
    }
}
