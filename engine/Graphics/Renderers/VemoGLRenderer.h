// VemoGLRenderer: the OpenGL renderer of a video engine. It needs a linked video card: it
// draws on the display of the engine's current mode. Its targets make their contexts with the
// colour sizes of that display and the depth size of the z-buffer flags; the definition's
// renderer id is kept but selects nothing (the window system chooses the implementation).
#pragma once

#include <cstdint>

#include "Graphics/Renderers/VemoRenderer.h"

class VemoLnxGLRtgRenderer;
struct VemoVideoMode;

class VemoGLRenderer : public VemoRenderer {
public:
    // Raises 46 when there is no video engine or it is not linked.
    VemoGLRenderer(VemoVideoEngine* video_engine, VemoRendererDef* def, uint16_t zbuffer);
    ~VemoGLRenderer() override;

    // A new VemoGLRenderTarget of this renderer.
    VemoRenderTarget* new_target() override;
    // Makes the platform half with the definition's renderer id and the mode card's display.
    virtual void init_retarget(VemoVideoMode* mode, VemoRendererDef* def);

    VemoLnxGLRtgRenderer* retarget;  // owned
    uint16_t zbuffer_flags;          // the depth-buffer sizes the render targets choose from
};
