// Opens arbitrary bytes as a container over a memory stream, lists it, reads every chunk, makes a
// change chosen by the input, and closes it. A container that closed must open again.
#include <cstddef>
#include <cstdint>

#include "ContainerFuzzTools.h"
#include "Core/VemoError.h"
#include "Stream/Formatted/VemoFormattedStream.h"
#include "Stream/VemoMemStream.h"
#include "RecordFuzzTools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VemoMemStream mem;
    fill_stream(mem, data, size);
    bool closed = false;
    try {
        VemoFormattedStream fs(&mem);
        read_everything(fs);
        change_container(fs, size ? data[size - 1] : 0);
        fs.close();
        closed = true;
    } catch (const VemoError&) {
    }
    if (closed) {
        // What the container wrote itself must load again.
        VemoFormattedStream again(&mem);
        read_everything(again);
    }
    return 0;
}
