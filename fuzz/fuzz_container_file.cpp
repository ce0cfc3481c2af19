// Opens arbitrary bytes as a container in a file, through the engine's file stream and its
// window, lists it, reads every chunk, makes a change chosen by the input, and closes it. A
// container that closed must open again from the file it wrote.
#include <cstddef>
#include <cstdint>

#include "ContainerFuzzTools.h"
#include "Core/VemoError.h"
#include "FileFuzzTools.h"
#include "Stream/Formatted/VemoFormattedStream.h"
#include "Stream/VemoFileStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const VemoFilePath path = put_fuzz_input(data, size);
    bool closed = false;
    {
        VemoFileStream file;
        file.setpath(&path);
        try {
            file.open(vrx_Perm_ReadWrite, false, false, false);
            VemoFormattedStream fs(&file);
            read_everything(fs);
            change_container(fs, size ? data[size - 1] : 0);
            fs.close();
            file.close();
            closed = true;
        } catch (const VemoError&) {
        }
    }
    if (closed) {
        VemoFileStream file;
        file.setpath(&path);
        file.open(vrx_Perm_ReadOnly, false, false, false);
        VemoFormattedStream again(&file);
        read_everything(again);
    }
    return 0;
}
