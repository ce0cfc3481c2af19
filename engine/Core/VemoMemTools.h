// VemoMemTools: the engine's block copy.
#pragma once

#include "Core/VemoTypes.h"

class VemoMemTools {
public:
    // Copies count bytes from source to dest; the ranges may overlap. A count <= 0 copies nothing.
    static void copy(const void* source, void* dest, VemoLong count);
};
