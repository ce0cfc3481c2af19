// Vemo3DMorphAnimFrame: a morph target: the full vertex, normal and colour lists of the shape it
// morphs. Record: the plain frame record, then one block of big-endian 32-bit words whatever the
// stream's byte order: the vertex count and x, y, z per vertex, the normal count and x, y, z per
// normal, the colour count and alpha, red, green, blue per colour.
#pragma once

#include <vector>

#include "Core/Vemo3DPoint.h"
#include "Core/Vemo3DVector.h"
#include "Graphics/Core/VemoFARGBColor.h"
#include "World/Anim/VemoAnimFrame.h"

class Vemo3DMorphAnimFrame : public VemoAnimFrame {
public:
    Vemo3DMorphAnimFrame() = default;

    // Empties the lists first. Negative counts, counts beyond the bytes left and a block that
    // ends early raise 4. Vertices read back with w 1, normals with w 0.
    void read_class(VemoStreamOperators& s) override;
    // Lists too long for the block's 32-bit counts raise 3.
    void write_class(VemoStreamOperators& s) override;
    VemoLong get_approximate_size() const override;

    std::vector<Vemo3DPoint> vertices;
    std::vector<Vemo3DVector> normals;
    std::vector<VemoFARGBColor> colors;
};
