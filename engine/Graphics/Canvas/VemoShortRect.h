// A 16-bit rectangle, right and bottom exclusive: the clip rectangle of the line routines.
#pragma once

#include <cstdint>

struct VemoShortRect {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
};
