// The tint of the current brush: one pass over the brush's RGBA bytes that multiplies each
// channel by the colour's factor and writes the black shadow of half the tinted alpha.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Graphics/Core/VemoFARGBColor.h"

// Integer multipliers of a colour, in the order R, G, B, A: each channel x 256 truncated
// towards zero (1.0 gives 256, 0.5 gives 128), held to 0..256 (NaN gives 0).
std::array<uint16_t, 4> zarvoTintFactors(const VemoFARGBColor& color);

// For each of `count` pixels: brush (r, g, b, a) becomes ((r kR) >> 8, (g kG) >> 8, (b kB) >> 8,
// (a kA) >> 8) in place, and the shadow pixel (0, 0, 0, (a kA) >> 9). The two areas must not
// overlap. Takes the host's vector fast path where there is one.
void zarvoTintBrush(uint8_t* brush, uint8_t* shadow, size_t count, const std::array<uint16_t, 4>& k);

// The same, one pixel at a time: the definition that every fast path must equal.
void zarvoTintBrushGeneral(uint8_t* brush, uint8_t* shadow, size_t count, const std::array<uint16_t, 4>& k);
