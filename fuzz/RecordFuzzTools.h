// What the record fuzz targets do alike: put the input into a memory stream and take a
// stream's or a record's bytes back out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Stream/VemoMemStream.h"

// Fills the stream with the bytes and goes back to its start.
inline void fill_stream(VemoMemStream& s, const uint8_t* data, size_t size) {
    if (size) s.write(data, VemoULong(size));
    s.setposition(0, 0);
}

// Every byte of the stream, from its start.
inline std::vector<uint8_t> bytes_of(VemoMemStream& s) {
    std::vector<uint8_t> out(size_t(s.getsize()));
    s.setposition(0, 0);
    if (!out.empty()) s.read(out.data(), VemoULong(out.size()));
    return out;
}

// The bytes an object writes as its record.
template <class T>
std::vector<uint8_t> record_of(T& object) {
    VemoMemStream m;
    m << object;
    return bytes_of(m);
}
