// VemoVRXRenderer: the software renderer of a video engine; it draws into offscreen buffers
// and needs no linked video card.
#pragma once

#include <cstdint>

#include "Graphics/Renderers/VemoRenderer.h"

class VemoVRXRenderer : public VemoRenderer {
public:
    // The definition is not used; any z-buffer flag asks for the shared depth buffer.
    VemoVRXRenderer(VemoVideoEngine* video_engine, VemoRendererDef* def, uint16_t zbuffer);

    // A new VemoVRXRenderTarget of this renderer.
    VemoRenderTarget* new_target() override;

    bool zbuffer_wanted;  // a depth buffer was asked for (z-buffer request not 0)
};
