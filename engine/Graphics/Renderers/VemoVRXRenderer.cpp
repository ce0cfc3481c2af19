#include "Graphics/Renderers/VemoVRXRenderer.h"

VemoVRXRenderer::VemoVRXRenderer(VemoVideoEngine* video_engine, VemoRendererDef* def, uint16_t zbuffer)
    : VemoRenderer(video_engine, def, zbuffer), zbuffer_wanted(zbuffer != 0) {}
