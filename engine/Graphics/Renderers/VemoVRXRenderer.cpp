/*
 * Makes software render targets and records whether a nonzero z-buffer request asked for depth.
 */
#include "Graphics/Renderers/VemoVRXRenderer.h"

#include "Graphics/Renderers/VemoVRXRenderTarget.h"

VemoVRXRenderer::VemoVRXRenderer(VemoVideoEngine* video_engine, VemoRendererDef* def, uint16_t zbuffer)
    : VemoRenderer(video_engine, def, zbuffer), zbuffer_wanted(zbuffer != 0) {}

VemoRenderTarget* VemoVRXRenderer::new_target() { return new VemoVRXRenderTarget(this); }
