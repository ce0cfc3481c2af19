// Reads arbitrary bytes as an image file through the format choice, as a canvas does with a
// stream that holds no canvas record; the seeds are PNG, GIF, Softimage PIC and legacy
// "VrCv"/"VrMC" files, so every reader gets its share. Any access outside the stream or the
// canvas trips the sanitizer; "Bad format" with an empty canvas is the only acceptable failure.
// Each input is read twice: as the canvas reads it, and with a PNG's transparency chunk read too,
// as Zarvo reads a pasted or dropped PNG.
#include <cstdint>

#include "ImageFuzzTools.h"
#include "RecordFuzzTools.h"
#include "Stream/VemoMemStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const bool transparency : {false, true}) {
        VemoMemStream stream;
        fill_stream(stream, data, size);
        read_image_checked(stream, size, transparency);
    }
    return 0;
}
