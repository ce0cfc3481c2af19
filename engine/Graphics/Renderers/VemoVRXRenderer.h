// VemoVRXRenderer: the software renderer of a video engine; it draws into offscreen buffers
// and needs no linked video card.
#pragma once

#include <cstdint>

#include "Graphics/Renderers/VemoRenderer.h"

class VemoVRXRenderer : public VemoRenderer {
public:
    VemoVRXRenderer(VemoVideoEngine* video_engine, VemoRendererDef* def, uint16_t zbuffer);

    bool zbuffer_wanted;  // a depth buffer was asked for (z-buffer request not 0)
};
