// Reads arbitrary bytes as an image file through the format choice, from a file opened through
// the engine's file stream, as a program opens an image on disk: the readers then see the file
// stream's window and its end of file, not a memory stream's. The seeds are a few of
// fuzz_image_read's. "Bad format" with an empty canvas is the only acceptable failure.
#include <cstdint>

#include "FileFuzzTools.h"
#include "ImageFuzzTools.h"
#include "Stream/VemoFileStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const VemoFilePath path = put_fuzz_input(data, size);
    VemoFileStream file;
    file.setpath(&path);
    file.open(vrx_Perm_ReadOnly, false, false, false);
    read_image_checked(file, size);
    return 0;
}
