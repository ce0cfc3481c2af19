// VemoASEMapUVW: one texture vertex of an ASE mesh, as the file gives it.
#pragma once

struct VemoASEMapUVW {
    float u = 0.0f;
    float v = 0.0f;
    float w = 0.0f;
};
