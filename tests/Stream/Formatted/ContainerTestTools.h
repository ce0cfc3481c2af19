// Helpers for the container tests: byte builders for hand-made container files and access to
// the bytes of a memory stream.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/VemoTypes.h"
#include "Stream/StreamBytes.h"
#include "Stream/VemoMemStream.h"

namespace container_test {

inline std::vector<uint8_t> bytes_of(VemoMemStream& s) { return stream_bytes(s); }

inline void fill(VemoMemStream& s, const std::vector<uint8_t>& bytes) {
    s.setsize(VemoULong(bytes.size()));
    if (!bytes.empty()) {
        VemoMoveableMemLock locked(s.memory);
        std::memcpy(locked.data(), bytes.data(), bytes.size());
    }
    s.setposition(0, 0);
}

// Appends big-endian values, as the container stores them.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& u32(uint32_t x) {
        for (int i = 3; i >= 0; --i) v.push_back(uint8_t(x >> (8 * i)));
        return *this;
    }
    Bytes& u16(uint16_t x) {
        v.push_back(uint8_t(x >> 8));
        v.push_back(uint8_t(x));
        return *this;
    }
    Bytes& four(const char (&s)[5]) { return u32(vrf_fourcc(s)); }
    Bytes& text(const std::string& s) {
        v.push_back(0xFF);
        v.push_back(0xFF);
        u32(uint32_t(s.size()));
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& raw(const std::string& s) {
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    size_t size() const { return v.size(); }
};

}  // namespace container_test
