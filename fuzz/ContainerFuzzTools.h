// What the container fuzz targets do alike: list every chunk and read each one whole, and make a
// change the input chooses.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Core/VemoError.h"
#include "Stream/Formatted/VemoFormattedStream.h"

// Type and id of every chunk, taken before any chunk is opened (opening may change the tables).
inline std::vector<std::pair<VemoULong, VemoLong>> list_chunks(VemoFormattedStream& fs) {
    std::vector<std::pair<VemoULong, VemoLong>> chunks;
    for (const auto& node : fs.get_chunk_types())
        for (const auto& c : node.chunks) chunks.emplace_back(node.type, c.id);
    return chunks;
}

inline void read_open_chunk(VemoFormattedStream& fs) {
    std::vector<uint8_t> buffer(fs.getsize());
    if (!buffer.empty()) fs.read(buffer.data(), VemoULong(buffer.size()));
}

inline void read_everything(VemoFormattedStream& fs) {
    for (const auto& [type, id] : list_chunks(fs)) {
        try {
            fs.open_chunk(type, id);
            read_open_chunk(fs);
        } catch (const VemoError&) {
            // A damaged compressed chunk is refused; the others are still read.
        }
    }
    fs.close_chunk();
}

// Changes the container as the choice says (any of: grow the first chunk of the first type,
// which may move it; delete the last chunk of the first type, whose space becomes free; add a
// chunk).
inline void change_container(VemoFormattedStream& fs, uint8_t choice) {
    if (choice & 1) {
        if (!fs.get_chunk_types().empty() && !fs.get_chunk_types().front().chunks.empty()) {
            const auto& node = fs.get_chunk_types().front();
            fs.open_chunk(node.type, node.chunks.front().id);
            fs.setposition(0, 1);
            const char more[] = "grown by the fuzzer";
            fs.write(more, VemoULong(choice % sizeof(more)));
        }
    }
    if (choice & 2) {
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
}
