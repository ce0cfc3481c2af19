// VemoRenderTarget: the engine that renders into one window (or one context), owning the
// render ports that cut it into rectangles. It announces its deletion to its window.
#pragma once

#include <list>

#include "Engines/VemoEngine.h"

class VemoRenderer;
class VemoRenderPort;
class VemoWindow;

class VemoRenderTarget : public VemoEngine {
public:
    // A stand-alone target: no window, no renderer.
    explicit VemoRenderTarget(vrx_EngineID id);
    // A target of the renderer, on the window, at the end of the renderer's target list. The
    // window field stays null until the window that asked for the target sets it.
    VemoRenderTarget(VemoRenderer* renderer, vrx_EngineID id, VemoWindow* window);
    // Broadcasts vrsg_RenderTargetDeleted, deletes the ports and leaves the renderer's list.
    ~VemoRenderTarget() override;

    // A back end drops its drawing context before the window sleeps and rebuilds it after the
    // window was resized or woke; nothing here.
    virtual void erase_context();
    virtual void update_context();

    VemoWindow* window;                                   // not owned
    std::list<VemoRenderPort*> ports;                     // owned, in creation order
    VemoRenderer* renderer;                               // null for a stand-alone target
    std::list<VemoRenderTarget*>::iterator renderer_position;  // valid while renderer is set
};
