// VemoGLBVertex: one merged vertex of a display-list run: position, normal, colour and up to
// four texture-coordinate pairs, its number in the run and the triangles that use it. Corners
// equal in everything they draw become one vertex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct VemoGLBVertex {
    static constexpr size_t max_units = 4;
    // x, y, z; normal x, y, z; red, green, blue, alpha; then (u, v) for each unit. Pairs the
    // vertex does not use are 0.
    static constexpr size_t value_count = 10 + 2 * max_units;
    using Key = std::array<uint32_t, value_count + 1>;

    float values[value_count] = {};
    uint16_t unit_count = 1;  // 1 to 4
    uint32_t index = 0;       // its number in the run
    std::vector<uint32_t> triangles;  // of the run, in the order they were made

    // What decides whether two corners are one vertex: every value compared as a float (0 and
    // -0 alike), every NaN the same as every NaN, and the unit count.
    Key key() const;
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };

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
};
