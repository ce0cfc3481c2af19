// VemoASETempDuplicatedVertex: a point copied while an ASE mesh is read so that a corner can
// carry its own normal; the copy is folded back into its original when the shape is finished.
#pragma once

#include <cstdint>

struct VemoASETempDuplicatedVertex {
    int32_t original = 0;
    int32_t copy = 0;
};
