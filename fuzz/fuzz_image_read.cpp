// Reads arbitrary bytes as an image file through the format choice, as a canvas does with a
// stream that holds no canvas record; the seeds are PNG, GIF, Softimage PIC and legacy
// "VrCv"/"VrMC" files, so every reader gets its share. Any access outside the stream or the
// canvas trips the sanitizer; "Bad format" with an empty canvas is the only acceptable failure.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Core/VemoError.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Converter/VemoCanvasConverter.h"
#include "Stream/VemoMemStream.h"
#include "RecordFuzzTools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VemoMemStream stream;
    fill_stream(stream, data, size);
    VemoCanvas canvas;
    try {
        auto reader = VemoCanvasConverter::create_best_converter(&stream, &canvas);
        if (!reader) return 0;
        reader->convert();
    } catch (const VemoError& e) {
        if (e.error_id != vrx_Err_BadFormat) std::abort();
        if (canvas.width != 0 || canvas.height != 0) std::abort();
        return 0;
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
    return 0;
}
