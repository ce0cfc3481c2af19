// VemoASENormal: one distinct normal met at one vertex of an ASE mesh, with the normal lines of
// the mesh (and so the faces) that use it there.
#pragma once

#include <cstdint>
#include <vector>

struct VemoASENormal {
    std::vector<int32_t> lines;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};
