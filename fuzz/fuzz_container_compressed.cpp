// Opens arbitrary bytes as a container and opens every chunk as a compressed one (whatever level
// the header gives it), so that every stored byte range is fed to the decompression path. Some
// chunks are then changed, converted between levels and written back, and the container that
// closed must open again and read back.
#include <cstddef>
#include <cstdint>
#include <memory>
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
    const uint8_t choice = size ? data[size - 1] : 0;
    bool closed = false;
    try {
        VemoFormattedStream fs(&mem);
        size_t index = 0;
        for (const auto& [type, id] : list_chunks(fs)) {
            VemoFSChunk* c = fs.get_chunk(fs.get_chunk_type_node(type), id);
            if (!c) continue;
            // Claim the chunk is compressed without converting it: its stored bytes are then
            // untrusted input to the decompression.
            if (c->compression_level == 0) c->compression_level = uint16_t(1 + (choice + index) % 12);
            try {
                fs.open_chunk(type, id);
                read_open_chunk(fs);
                if ((choice >> (index % 8)) & 1) {
                    const char more[] = "written back compressed";
                    fs.setposition(0, 1);
                    fs.write(more, VemoULong(1 + (index + choice) % (sizeof more - 1)));
                }
                fs.close_chunk();
            } catch (const VemoError&) {
                fs.close_chunk();
            }
            if (index == size_t(choice % 4)) {
                try {
                    fs.set_chunk_compression(type, id, 0);
                    fs.set_chunk_compression(type, id, uint16_t(choice % 10));
                } catch (const VemoError&) {
                }
            }
            ++index;
        }
        fs.close();
        closed = true;
    } catch (const VemoError&) {
    }
    if (closed) {
        std::unique_ptr<VemoFormattedStream> again;
        try {
            again = std::make_unique<VemoFormattedStream>(&mem);
        } catch (const VemoError&) {
            __builtin_trap();  // a container that closed cleanly must open again
        }
        read_everything(*again);
    }
    return 0;
}
