// An integer rectangle: left and top inclusive, right and bottom exclusive.
#pragma once

#include "Core/VemoTypes.h"

struct VemoRect {
    VemoLong left;
    VemoLong top;
    VemoLong right;
    VemoLong bottom;
};
