// Vemo3DMorphAnimFrame: a morph target: the vertex, normal and colour lists of the shape it
// morphs, each the shape's whole list of its kind or a part of it (the entries of one object of a
// shape that holds several). Record: the plain frame record, then one block of big-endian 32-bit
// words whatever the stream's byte order: the vertex count and x, y, z per vertex, the normal
// count and x, y, z per normal, the colour count and alpha, red, green, blue per colour. A frame
// with a list that is a part writes before these the word -1 (a count no whole frame has, which
// readers that know no parts refuse) and, for vertices, normals and colours in turn, the part's
// first index and the count of the shape's list it was made for.
#pragma once

#include <cstddef>
#include <vector>

#include "Core/Vemo3DPoint.h"
#include "Core/Vemo3DVector.h"
#include "Graphics/Core/VemoFARGBColor.h"
#include "World/Anim/VemoAnimFrame.h"

class Vemo3DMorphAnimFrame : public VemoAnimFrame {
public:
    // The part of the shape's list of one kind that the frame's list of that kind stands for:
    // entry 0 of the frame's list replaces the shape's entry `first`, in a shape whose list holds
    // `total` entries; the shape's other entries are drawn as they are. A total below 0 (the
    // default) makes the frame's list the shape's whole list, for a shape whose list holds as
    // many entries as the frame's.
    struct Part {
        VemoLong first = 0;
        VemoLong total = -1;

        bool whole() const { return total < 0; }
        // Whether a frame's list of `size` entries with this part fits a shape's list of `count`.
        bool fits(size_t size, size_t count) const {
            if (whole()) return size == count;
            return size_t(total) == count && first >= 0 && size_t(first) <= count && size <= count - size_t(first);
        }
        bool operator==(const Part&) const = default;
    };

    Vemo3DMorphAnimFrame() = default;

    // Empties the lists and makes the parts whole first. Negative counts, counts beyond the bytes
    // left, a part that does not lie within its total and a block that ends early raise 4.
    // Vertices read back with w 1, normals with w 0.
    void read_class(VemoStreamOperators& s) override;
    // Lists too long for the block's 32-bit counts, and a part that does not hold its list,
    // raise 3. A frame whose lists are all whole writes the block without parts.
    void write_class(VemoStreamOperators& s) override;
    VemoLong get_approximate_size() const override;

    std::vector<Vemo3DPoint> vertices;
    std::vector<Vemo3DVector> normals;
    std::vector<VemoFARGBColor> colors;
    Part vertex_part;
    Part normal_part;
    Part color_part;
};
