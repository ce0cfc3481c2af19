/*
 * Overlap test of two extent boxes, compared axis by axis.
 */
#include "Core/VemoCollTriExt.h"

bool VemoCollTriExt::intersect(const VemoCollTriExt& o) const {
    return o.min_x <= max_x && min_x <= o.max_x && o.min_y <= max_y && min_y <= o.max_y && o.min_z <= max_z &&
           min_z <= o.max_z;
}
