// VemoMemTools: the engine's block copy.
#pragma once

#include <cstring>

#include "Core/VemoTypes.h"

class VemoMemTools {
public:
    // Copies count bytes from source to dest; the ranges may overlap. A count <= 0 copies nothing.
    static void copy(const void* source, void* dest, VemoLong count);

    // Copies count bytes from source to dest, which do not overlap. Up to 64 bytes (a field or a
    // small record) it takes a few word moves, the last of which may cover bytes already copied,
    // where a library call or a string move costs more to start than the copy itself.
    static void copy_short(const void* source, void* dest, VemoULong count) {
        auto* d = static_cast<uint8_t*>(dest);
        const auto* s = static_cast<const uint8_t*>(source);
        if (count > 64) {
            std::memcpy(d, s, count);
        } else if (count >= 16) {
            for (VemoULong i = 0; i + 16 <= count; i += 16) std::memcpy(d + i, s + i, 16);
            std::memcpy(d + count - 16, s + count - 16, 16);
        } else if (count >= 8) {
            std::memcpy(d, s, 8);
            std::memcpy(d + count - 8, s + count - 8, 8);
        } else if (count >= 4) {
            std::memcpy(d, s, 4);
            std::memcpy(d + count - 4, s + count - 4, 4);
        } else if (count >= 2) {
            std::memcpy(d, s, 2);
            std::memcpy(d + count - 2, s + count - 2, 2);
        } else if (count == 1) {
            *d = *s;
        }
    }
};
