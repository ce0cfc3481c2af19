/*
 * Byte copy that allows overlap, skipping empty or self copies.
 */
#include "Core/VemoMemTools.h"

#include <cstring>

void VemoMemTools::copy(const void* source, void* dest, VemoLong count) {
    if (count <= 0 || source == dest) return;
    std::memmove(dest, source, size_t(count));
}
