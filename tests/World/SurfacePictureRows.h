// Pictures of widget surfaces as rows of letters, one letter per pixel, each letter standing for
// exactly one 4-byte pixel (r, g, b, a). A pixel that matches no letter reads as '?', so
// comparing rows compares every byte while a failure still prints a readable picture.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Graphics/Canvas/VemoCanvas.h"

using PixelLetters = std::map<char, std::array<uint8_t, 4>>;

inline std::vector<std::string> picture_rows(VemoCanvas& c, const PixelLetters& letters) {
    std::vector<std::string> rows;
    if (c.width <= 0 || c.height <= 0) return rows;
    c.lock(1);
    std::vector<uint8_t> bytes(size_t(c.width) * size_t(c.height) * 4);
    std::memcpy(bytes.data(), c.pixels, bytes.size());
    c.unlock();
    for (VemoLong y = 0; y < c.height; ++y) {
        std::string row;
        for (VemoLong x = 0; x < c.width; ++x) {
            const uint8_t* p = &bytes[(size_t(y) * size_t(c.width) + size_t(x)) * 4];
            char letter = '?';
            for (const auto& [name, rgba] : letters)
                if (std::equal(rgba.begin(), rgba.end(), p)) letter = name;
            row += letter;
        }
        rows.push_back(row);
    }
    return rows;
}
