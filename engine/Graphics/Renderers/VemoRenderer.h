// VemoRenderer: one rendering back end of a video engine. It owns the render targets it made
// for windows, renders them when the frame clock asks for a frame, and announces its deletion
// to its video engine and to the windows, whoever deletes it.
#pragma once

#include <cstdint>
#include <list>

#include "Core/VemoBroadcaster.h"
#include "Core/VemoListWalk.h"
#include "Core/VemoListener.h"

class VemoPickRequest;
class VemoRenderTarget;
class VemoVideoEngine;
struct VemoRendererDef;

class VemoRenderer : public VemoBroadcaster, public VemoListener {
public:
    // zbuffer: the acceptable depth-buffer sizes (bits of VemoRendererDef::zbuffer_depths); the
    // base ignores them and the definition. The video engine (null allowed: a renderer of no
    // engine, whose targets have no window) hears the renderer; the renderer hears the frame
    // clock's frames.
    VemoRenderer(VemoVideoEngine* video_engine, VemoRendererDef* def, uint16_t zbuffer);
    // Broadcasts vrsg_RendererDeleted, then deletes its targets, first to last.
    ~VemoRenderer() override;

    // A new target of engine id 0 on the video engine's window, entered in the target list.
    // Back ends make their own kind.
    virtual VemoRenderTarget* new_target();
    // vrsg_RenderFrame: renders with the message's pick request, which is null again afterwards
    // whatever happened. Nothing else reaches the renderer.
    void listen_to_message(VemoLong message, void* data) override;
    // Renders every target in list order. A target may be deleted, or the renderer itself,
    // while the targets render.
    virtual void render();

    VemoVideoEngine* video_engine;  // not owned; may be null
    // Owned, in creation order. While render() walks it, a target deleted meanwhile leaves a
    // null entry behind, erased when the walk ends.
    std::list<VemoRenderTarget*> targets;
    VemoPickRequest* pick_request;  // the pick the frame being rendered serves; null outside one

private:
    friend class VemoRenderTarget;
    VemoListWalk targets_walk_;
};
