// VemoCanvasAnimFrame: a frame that shows a canvas; holds one database lock on it.
// Record: the plain frame record, then the canvas as a database object link.
#pragma once

#include "World/Anim/VemoAnimFrame.h"

class VemoCanvas;

class VemoCanvasAnimFrame : public VemoAnimFrame {
public:
    VemoCanvasAnimFrame() = default;
    ~VemoCanvasAnimFrame() override;

    // A link to a chunk that is not a canvas reads as none; a record that ends early raises 4.
    void read_class(VemoStreamOperators& s) override;
    void write_class(VemoStreamOperators& s) override;
    VemoLong get_approximate_size() const override { return VemoLong(sizeof(VemoCanvasAnimFrame)); }

    // Holds one lock on the canvas (or none), releasing the one on the previous canvas.
    virtual void set_canvas(VemoCanvas* c);

    VemoCanvas* canvas = nullptr;
};
