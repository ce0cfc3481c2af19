// VemoCanvasSlave: base of one engine's private form of a canvas (a texture, a texel copy). It
// hears master_modified() after every unlock of the canvas and dies with the canvas or engine.
#pragma once

#include "Engines/VemoEngineImpSlave.h"

class VemoCanvas;
class VemoEngine;

class VemoCanvasSlave : public VemoEngineImpSlave {
public:
    // Joins the end of the canvas's slaves and of the engine's implementations. A null canvas
    // or engine raises 7: the framework slave needs both to link itself.
    VemoCanvasSlave(VemoEngine* engine, VemoCanvas* canvas);
    ~VemoCanvasSlave() override;

    VemoCanvas* get_canvas() const;
};
