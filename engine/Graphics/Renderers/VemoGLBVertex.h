// VemoGLBVertex: one merged vertex of a display-list run: position, normal, colour and up to
// four texture-coordinate pairs and its number in the run. Corners equal in everything they
// draw become one vertex. (The triangles that use each vertex are kept by the run's builder.)
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

struct VemoGLBVertex {
    static constexpr size_t max_units = 4;
    // x, y, z; normal x, y, z; red, green, blue, alpha; then (u, v) for each unit. Pairs the
    // vertex does not use are 0.
    static constexpr size_t value_count = 10 + 2 * max_units;
    using Key = std::array<uint32_t, value_count + 1>;

    float values[value_count] = {};
    uint16_t unit_count = 1;  // 1 to 4
    uint32_t index = 0;       // its number in the run

    // What decides whether two corners are one vertex: every value compared as a float (0 and
    // -0 alike), every NaN the same as every NaN, and the unit count.
    Key key() const {
        Key k;
        for (size_t i = 0; i < value_count; ++i) {
            // Bits that are equal exactly when the floats are, reading every NaN as one value.
            const float f = values[i];
            uint32_t bits = std::bit_cast<uint32_t>(f);
            if (f == 0.0f) bits = 0;
            if (f != f) bits = 0x7FC00000u;
            k[i] = bits;
        }
        k[value_count] = unit_count;
        return k;
    }
    struct KeyHash {
        size_t operator()(const Key& key) const {
            // Two words at a time on two independent lanes, folded together at the end.
            uint64_t a = 0x9E3779B97F4A7C15u, b = 0xC2B2AE3D27D4EB4Fu;
            size_t i = 0;
            for (; i + 4 <= key.size(); i += 4) {
                a = (a ^ (uint64_t(key[i]) | uint64_t(key[i + 1]) << 32)) * 0xFF51AFD7ED558CCDu;
                b = (b ^ (uint64_t(key[i + 2]) | uint64_t(key[i + 3]) << 32)) * 0xC4CEB9FE1A85EC53u;
                a ^= a >> 31;
                b ^= b >> 29;
            }
            for (; i < key.size(); ++i) a = (a ^ key[i]) * 0xFF51AFD7ED558CCDu;
            const uint64_t h = (a ^ (b >> 1)) * 0x9E3779B97F4A7C15u;
            return size_t(h ^ (h >> 32));
        }
    };
    // Whether the two draw the same texture coordinates: the same unit count and pairs.
    bool same_texture(const VemoGLBVertex& other) const;
    // Whether the two draw the same colour.
    bool same_color(const VemoGLBVertex& other) const;

    // What a run's list sends of each vertex besides its position: lit runs take no colour
    // (lighting ignores it), unlit runs no normal, and a run of one colour sends it once.
    enum Parts : uint8_t {
        send_color = 1,
        send_texture = 2,
        send_normal = 4,
        send_all = 7,
    };
    // Colour, texture coordinates (one pair on the first unit, or one pair per unit), normal,
    // position, as far as `parts` asks, between glBegin and glEnd or into a list.
    void send_vertex(uint8_t parts = send_all) const;
    // The texture coordinates alone, as send_vertex sends them.
    void send_texture_pairs() const;
};
