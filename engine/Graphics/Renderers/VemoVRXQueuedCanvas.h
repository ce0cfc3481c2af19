// VemoVRXQueuedCanvas: the software target's mark on a canvas that a port's queue blits as a
// surface. It holds nothing; it is there to die with the canvas's other slaves when the canvas
// is deleted or made again, and to have the open frame rasterize its queue before that.
#pragma once

#include <cstdint>

#include "Graphics/Canvas/VemoCanvasSlave.h"

class VemoCanvas;
class VemoEngine;

class VemoVRXQueuedCanvas : public VemoCanvasSlave {
public:
    // Its slave type: no bit shared with the lookup keys of the software textures.
    static constexpr uint32_t slave_type_key = 8;

    // Gives the canvas its mark under the target unless it has one; nothing without a target.
    static void mark(VemoEngine* target, VemoCanvas* canvas);

    VemoVRXQueuedCanvas(VemoEngine* target, VemoCanvas* canvas);
    // Rasterizes the open frame's queue, which may blit the canvas, while the pixels are there.
    ~VemoVRXQueuedCanvas() override;
};
