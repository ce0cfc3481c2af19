#include "Engines/VemoVideoEngine.h"

#include "Core/VemoError.h"
#include "Core/VemoLifeGuard.h"
#include "Core/VemoMessageIds.h"
#include "Graphics/Core/VemoOffscreenBuffer.h"
#include "Graphics/Renderers/VemoRenderer.h"

VemoVideoEngine::VemoVideoEngine(vrx_EngineID id, VemoWindow* window)
    : VemoEngine(id, window), flags(0), current_renderer(nullptr) {}

VemoVideoEngine::~VemoVideoEngine() {
    leave_window();
    // A failing listener must not keep the renderer and the buffers alive.
    try {
        broadcast_deletion(vrsg_VideoEngineUnlinked, this);
    } catch (const VemoError&) {
    }
    // The renderer's deletion message reaches the platform engine, which forgets it too.
    VemoRenderer* const renderer = current_renderer;
    current_renderer = nullptr;
    delete renderer;
    delete_offscreen_buffers();
    try {
        broadcast_deletion(vrsg_VideoEngineDeleted, this);
    } catch (const VemoError&) {
    }
}

VemoVideoMode* VemoVideoEngine::get_current_video_mode() {
    return nullptr;
}

void VemoVideoEngine::link(VemoVideoCard*) {}

void VemoVideoEngine::unlink() {
    // A listener may delete the engine.
    VemoLifeGuard alive(VemoListener::life_frames());
    broadcast_message(vrsg_VideoEngineUnlinked, this);
    if (!alive.died) deselect_renderer();
}

void VemoVideoEngine::link_quiet(VemoVideoCard* card) {
    link(card);
}

void VemoVideoEngine::set_mode(VemoVideoMode*) {}

void VemoVideoEngine::get_bounds(VemoRect& bounds) const {
    bounds = VemoRect{0, 0, 0, 0};
}

void VemoVideoEngine::select_renderer(VemoRendererDef*, uint16_t) {}

void VemoVideoEngine::deselect_renderer() {}

VemoOffscreenBuffer* VemoVideoEngine::create_offscreen_buffer(VemoLong, VemoLong, vrx_OffscreenBufferPixelFormat) {
    return nullptr;
}

void VemoVideoEngine::flip_page() {}

void VemoVideoEngine::delete_offscreen_buffers() {
    // Each buffer leaves the list as it dies; a listener of its deletion may delete the engine,
    // which deletes the rest itself.
    VemoLifeGuard alive(VemoListener::life_frames());
    while (!alive.died && !offscreen_buffers.empty()) delete offscreen_buffers.front();
}
