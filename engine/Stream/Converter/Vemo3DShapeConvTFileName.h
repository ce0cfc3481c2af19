// Vemo3DShapeConvTFileName: a texture file that an imported model names, as the model wrote it
// (often a path on the machine that made the file), and the material that uses it.
#pragma once

#include <string>

#include "Core/VemoTypes.h"

struct Vemo3DShapeConvTFileName {
    std::string name;
    VemoLong material_id = 0;

    bool operator==(const Vemo3DShapeConvTFileName&) const = default;
};
