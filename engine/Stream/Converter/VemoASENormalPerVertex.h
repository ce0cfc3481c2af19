// VemoASENormalPerVertex: the distinct normals met at one vertex of an ASE mesh, in file order.
#pragma once

#include <vector>

#include "Stream/Converter/VemoASENormal.h"

struct VemoASENormalPerVertex {
    std::vector<VemoASENormal> normals;
};
