// VemoCanvasMasterPart: the implementation-master side of a canvas; its size answer is the
// canvas's own (see VemoCanvasDBPart for why the two sides forward).
#pragma once

#include "Engines/VemoEngineImpMaster.h"

class VemoCanvasMasterPart : public VemoEngineImpMaster {
public:
    VemoLong get_approximate_size() override { return VemoLong(canvas_approximate_size()); }
    virtual VemoULong canvas_approximate_size() = 0;
};
