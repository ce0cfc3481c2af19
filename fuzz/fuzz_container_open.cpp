// Opens arbitrary bytes as a container over a memory stream, lists it, reads every chunk, makes a
// change chosen by the input, and closes it. A container that closed must open again.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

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
        const uint8_t choice = size ? data[size - 1] : 0;
        if (choice & 1) {
            // Grow the first chunk of the first type, which may move it.
            if (!fs.get_chunk_types().empty() && !fs.get_chunk_types().front().chunks.empty()) {
                const auto& node = fs.get_chunk_types().front();
                fs.open_chunk(node.type, node.chunks.front().id);
                fs.setposition(0, 1);
                const char more[] = "grown by the fuzzer";
                fs.write(more, VemoULong(choice % sizeof(more)));
            }
        }
        if (choice & 2) {
            // Delete the last chunk of the first type: its space becomes free.
            if (!fs.get_chunk_types().empty() && !fs.get_chunk_types().front().chunks.empty()) {
                const auto& node = fs.get_chunk_types().front();
                fs.delete_chunk(node.type, node.chunks.back().id);
            }
        }
        if (choice & 4) {
            VemoLong id = -1;
            fs.open_chunk(vrf_fourcc("Fuzz"), "new", &id);
            fs.write("abc", 3);
        }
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
