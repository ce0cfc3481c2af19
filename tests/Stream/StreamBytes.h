// Helpers shared by the stream tests: the bytes of a memory stream and a stream made of bytes.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "Stream/VemoMemStream.h"

inline std::vector<uint8_t> stream_bytes(VemoMemStream& s) {
    std::vector<uint8_t> out(size_t(s.memory.getsize()));
    VemoMoveableMemLock locked(s.memory);
    if (!out.empty()) std::memcpy(out.data(), locked.data(), out.size());
    return out;
}

inline std::unique_ptr<VemoMemStream> stream_of(const std::vector<uint8_t>& bytes) {
    auto s = std::make_unique<VemoMemStream>();
    s->setsize(VemoULong(bytes.size()));
    VemoMoveableMemLock locked(s->memory);
    if (!bytes.empty()) std::memcpy(locked.data(), bytes.data(), bytes.size());
    return s;
}
