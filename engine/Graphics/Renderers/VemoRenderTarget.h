// VemoRenderTarget: the engine that renders into one window (or one context), owning the
// render ports that cut it into rectangles. It announces its deletion to its window.
#pragma once

#include <list>

#include "Core/VemoListWalk.h"
#include "Engines/VemoEngine.h"

class VemoRenderer;
class VemoRenderPort;
class VemoWindow;

class VemoRenderTarget : public VemoEngine {
public:
    // A stand-alone target: no window, no renderer.
    explicit VemoRenderTarget(vrx_EngineID id);
    // A target of the renderer, on the window, at the end of the renderer's target list. The
    // window field stays null until the window that asked for the target sets it. Without a
    // renderer it is a stand-alone target on the window.
    VemoRenderTarget(VemoRenderer* renderer, vrx_EngineID id, VemoWindow* window);
    // Leaves the renderer's list and its window's engines, broadcasts vrsg_RenderTargetDeleted
    // to every listener, then deletes the ports first to last (each announced while still
    // listed).
    ~VemoRenderTarget() override;

    // A new port of this target, at the end of the port list. Back ends make their own kind.
    virtual VemoRenderPort* new_port();
    // Renders the ports in list order; while render_only_these_ports is not empty, only the
    // ports of this target that it holds. A port may be deleted, or the target itself, while
    // the ports render.
    virtual void render();
    // A back end drops its drawing context before the window sleeps and rebuilds it after the
    // window was resized or woke; nothing here.
    virtual void erase_context();
    virtual void update_context();

    // Ports that alone are rendered, by identity, whatever their target; empty (the usual case)
    // renders every port. Nothing in the engine fills it; a deleted port leaves it. Shared by
    // every target and unguarded: a program that renders from several threads fills it before.
    static std::list<VemoRenderPort*>& render_only_these_ports();

    VemoWindow* window;  // not owned
    // Owned, in creation order. While render() walks it, a port deleted meanwhile leaves a null
    // entry behind, erased when the walk ends.
    std::list<VemoRenderPort*> ports;
    VemoRenderer* renderer;                                    // null for a stand-alone target
    std::list<VemoRenderTarget*>::iterator renderer_position;  // valid while renderer_listed
    bool renderer_listed;  // in the renderer's list: false stand-alone, or once the renderer let go

private:
    friend class VemoRenderPort;
    VemoListWalk ports_walk_;
};
