// Vemo3DShapeAnimFrame: a frame that shows a 3D shape; holds one database lock on it.
// Record: the plain frame record, then the shape as a database object link.
#pragma once

#include "World/Anim/VemoAnimFrame.h"

class Vemo3DShape;

class Vemo3DShapeAnimFrame : public VemoAnimFrame {
public:
    Vemo3DShapeAnimFrame() = default;
    ~Vemo3DShapeAnimFrame() override;

    // A link to a chunk that is not a shape reads as none; a record that ends early raises 4.
    void read_class(VemoStreamOperators& s) override;
    void write_class(VemoStreamOperators& s) override;
    VemoLong get_approximate_size() const override { return VemoLong(sizeof(Vemo3DShapeAnimFrame)); }

    // Holds one lock on the shape (or none), releasing the one on the previous shape.
    virtual void set_shape(Vemo3DShape* shape);

    Vemo3DShape* shape = nullptr;
};
