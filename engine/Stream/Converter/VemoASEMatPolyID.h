// VemoASEMatPolyID: the sub-material id an ASE face asks for, and the shape polygon it became.
#pragma once

#include <cstdint>

struct VemoASEMatPolyID {
    int32_t id = 0;
    int32_t polygon = 0;
};
