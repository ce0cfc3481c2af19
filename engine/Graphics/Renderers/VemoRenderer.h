// VemoRenderer: one rendering back end of a video engine. It owns the render targets it made
// for windows, hears the frame clock, and announces its deletion to its video engine and to
// the windows, whoever deletes it.
#pragma once

#include <cstdint>
#include <list>

#include "Core/VemoBroadcaster.h"
#include "Core/VemoListener.h"

class VemoPickRequest;
class VemoRenderTarget;
class VemoVideoEngine;
struct VemoRendererDef;

class VemoRenderer : public VemoBroadcaster, public VemoListener {
public:
    // zbuffer: the acceptable depth-buffer sizes (bits of VemoRendererDef::zbuffer_depths).
    // The video engine hears the renderer; the renderer hears the frame clock.
    VemoRenderer(VemoVideoEngine* video_engine, VemoRendererDef* def, uint16_t zbuffer);
    // Broadcasts vrsg_RendererDeleted, then deletes its targets, first to last.
    ~VemoRenderer() override;

    // A new target on the video engine's window, entered in the target list; the window that
    // asked for it keeps it and deletes it.
    virtual VemoRenderTarget* new_target();

    VemoVideoEngine* video_engine;        // not owned
    std::list<VemoRenderTarget*> targets;  // owned, in creation order
    VemoPickRequest* pick_request;         // the pick a frame serves; null outside one
};
