// vrf_position_hash: the hash of three float coordinates for the tables of equal points and
// normals (the shape's point index, the importers). Coordinates that compare equal hash alike
// (-0 and 0 included).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

inline size_t vrf_position_hash(float x, float y, float z) {
    const auto bits = [](float f) { return uint64_t(std::bit_cast<uint32_t>(f == 0.0f ? 0.0f : f)); };
    uint64_t h = bits(x) * 0x9E3779B97F4A7C15ull;
    h = (h ^ bits(y)) * 0xC2B2AE3D27D4EB4Full;
    h = (h ^ bits(z)) * 0x165667B19E3779F9ull;
    return size_t(h ^ (h >> 32));
}
