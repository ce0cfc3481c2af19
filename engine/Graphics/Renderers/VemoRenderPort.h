// VemoRenderPort: one rectangle of a render target through which the world is drawn. A back
// end's port hands its renderer interface to its listeners (the viewports) while it renders;
// the window keeps the ports' rectangles out of its background painting.
#pragma once

#include <list>

#include "Core/VemoBroadcaster.h"
#include "Core/VemoRect.h"

class VemoCanvas;
class VemoRenderTarget;

class VemoRenderPort : public VemoBroadcaster {
public:
    // Bounds (0, 0, 0, 0), at the end of the target's port list.
    explicit VemoRenderPort(VemoRenderTarget* target);
    // Leaves its target's list and render_only_these_ports, then broadcasts
    // vrsg_RenderPortDeleted to every listener (unless its target already did while deleting it).
    ~VemoRenderPort() override;

    // The viewport sets the rectangle before each render.
    virtual void set_bounds(VemoRect& new_bounds);
    // Nothing at this level: a back end draws the frame, or copies it into the canvas.
    virtual void render();
    virtual void capture_frame(VemoCanvas& canvas);

    VemoRect bounds;  // in window pixels, top-down
    VemoRenderTarget* target;
    std::list<VemoRenderPort*>::iterator target_position;  // valid while target_listed
    bool target_listed;                                    // false once the target deleting it took it out

private:
    friend class VemoRenderTarget;
    // vrsg_RenderPortDeleted, once: the target sends it while the port is still in its list.
    void announce_deletion() noexcept;

    bool deletion_announced_ = false;
};
