// A fixed-width font for widget tests: every glyph is `glyph_width` by `glyph_height` pixels and
// its pixels are a known function of the character, so a widget's picture can be checked byte
// for byte. The glyphs sit in a canvas and are blitted like a real bitmap font's, so the blend
// factors a widget passes act as they would on real text. It records every string it draws.
//
// Glyph of character c (bytes in canvas memory order r, g, b, a):
//   - the space and every pixel outside the ink are 0, 0, 0, 0 (transparent);
//   - the ink is the block of columns 0 .. glyph_width - 2 and rows 0 .. baseline - 1 (the last
//     column and the rows from the baseline down stay clear), each ink pixel c, column, row, 255.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Core/VemoRect.h"
#include "Core/VemoTypes.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoFont.h"

class VemoFakeFixedFont final : public VemoFont {
public:
    // One call of draw_string, as it was asked.
    struct Draw {
        std::string text;
        VemoLong x = 0;
        VemoLong y = 0;
        vrx_BlendFunc src_factor = vrx_BlendFunc_One;
        vrx_BlendFunc dst_factor = vrx_BlendFunc_Zero;
    };

    static constexpr VemoLong default_width = 6;
    static constexpr VemoLong default_height = 9;
    static constexpr VemoLong default_baseline = 7;

    // width >= 2, 1 <= baseline <= height.
    explicit VemoFakeFixedFont(VemoLong width = default_width, VemoLong height = default_height,
                               VemoLong baseline = default_baseline)
        : glyph_width(width), glyph_height(height), baseline(baseline) {
        glyphs_.create(width, height * 256, nullptr);
        std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 256 * 4);
        for (int c = 0; c < 256; ++c) {
            for (VemoLong row = 0; row < height; ++row) {
                for (VemoLong col = 0; col < width; ++col) {
                    const auto px = glyph_pixel(uint8_t(c), col, row);
                    std::memcpy(bytes.data() + ((size_t(c) * size_t(height) + size_t(row)) * size_t(width) + size_t(col)) * 4,
                                px.data(), 4);
                }
            }
        }
        glyphs_.lock(2);
        std::memcpy(glyphs_.pixels, bytes.data(), bytes.size());
        glyphs_.unlock();
    }

    // The bytes of pixel (col, row) of character c's glyph.
    std::array<uint8_t, 4> glyph_pixel(uint8_t c, VemoLong col, VemoLong row) const {
        if (!is_ink(c, col, row)) return {0, 0, 0, 0};
        return {c, uint8_t(col), uint8_t(row), 255};
    }
    bool is_ink(uint8_t c, VemoLong col, VemoLong row) const {
        return c != ' ' && col >= 0 && col < glyph_width - 1 && row >= 0 && row < baseline;
    }

    void draw_string(std::string text, VemoDrawInterface* dest, VemoLong x, VemoLong y, vrx_BlendFunc src_factor,
                     vrx_BlendFunc dst_factor) override {
        draws.push_back({text, x, y, src_factor, dst_factor});
        if (dest == nullptr) return;
        int64_t pen = x;
        for (const char ch : text) {
            if (pen > std::numeric_limits<VemoLong>::max()) break;
            const auto c = static_cast<uint8_t>(ch);
            VemoRect cell{0, VemoLong(c) * glyph_height, glyph_width, (VemoLong(c) + 1) * glyph_height};
            dest->draw(&glyphs_, &cell, VemoLong(pen), y, src_factor, dst_factor, 0xFFFFFFFF);
            pen += glyph_width;
        }
    }

    VemoLong get_text_length(std::string text) override {
        return VemoLong(std::min<int64_t>(int64_t(text.size()) * glyph_width, std::numeric_limits<VemoLong>::max()));
    }

    void get_font_info(VemoLong& width, VemoLong& height, VemoLong& step) override {
        width = glyph_width;
        height = glyph_height;
        step = glyph_height;
    }

    // What drawing `text` at (x, y) leaves in a picture of w x h pixels (bytes r, g, b, a), for
    // the two ways widgets draw text: `replace` for One/Zero (every pixel of each cell replaces
    // the picture's), otherwise Src_Alpha/Inv_Src_Alpha (only the opaque ink lands). Pixels
    // outside the picture are skipped.
    void stamp(std::vector<uint8_t>& picture, VemoLong w, VemoLong h, const std::string& text, VemoLong x, VemoLong y,
               bool replace) const {
        for (size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<uint8_t>(text[i]);
            for (VemoLong row = 0; row < glyph_height; ++row) {
                for (VemoLong col = 0; col < glyph_width; ++col) {
                    const int64_t px = int64_t(x) + int64_t(i) * glyph_width + col, py = int64_t(y) + row;
                    if (px < 0 || py < 0 || px >= w || py >= h) continue;
                    if (!replace && !is_ink(c, col, row)) continue;
                    const auto bytes = glyph_pixel(c, col, row);
                    std::memcpy(picture.data() + (size_t(py) * size_t(w) + size_t(px)) * 4, bytes.data(), 4);
                }
            }
        }
    }

    const VemoLong glyph_width;
    const VemoLong glyph_height;
    const VemoLong baseline;
    std::vector<Draw> draws;

private:
    VemoCanvas glyphs_;
};
