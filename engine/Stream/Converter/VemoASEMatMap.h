// VemoASEMatMap: one diffuse map of an ASE material: the material it belongs to (none until its
// material block ends with one), its name, the bitmap file as written, and its placement.
#pragma once

#include <string>

class Vemo3DMaterial;

struct VemoASEMatMap {
    Vemo3DMaterial* material = nullptr;
    std::string name;
    std::string bitmap;
    float u_offset = 0.0f;
    float v_offset = 0.0f;
    float u_tiling = 1.0f;
    float v_tiling = 1.0f;
};
