// A pointer to one presorted draw that sorts by its depth (strictly less).
#pragma once

#include "World/VemoRenderPreSortedElement.h"

struct VemoPreSortElementPtr {
    VemoRenderPreSortedElement* entry = nullptr;
    bool operator<(const VemoPreSortElementPtr& other) const { return entry->sort_z < other.entry->sort_z; }
};
