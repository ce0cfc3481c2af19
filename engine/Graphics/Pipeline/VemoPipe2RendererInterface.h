// VemoPipe2RendererInterface: what the software pipeline asks of the render port that owns it:
// the buffers and depth settings live in the port, the pipeline only queues polygons.
#pragma once

#include "Core/VemoRect.h"
#include "Graphics/Core/VemoFARGBColor.h"
#include "Graphics/Renderers/VemoRenderTypes.h"

class VemoRenderTarget;

// The operations stay in this order.
class VemoPipe2RendererInterface {
public:
    // Rasterizes what is queued and restarts the queue.
    virtual void flush_pipeline() = 0;
    // The visible rectangle of the port.
    virtual void get_view_bounds(VemoRect& bounds) = 0;
    // Fills the colour buffer; null: all of it. The colour's alpha is not used.
    virtual void clear_colorbuffer(VemoFARGBColor& color, VemoRect* rect) = 0;
    // Fills the depth buffer with 0xFFFF, behind every drawn depth; null: all of it.
    virtual void clear_zbuffer(VemoRect* rect) = 0;
    virtual void set_zbuffer_write(vrx_ZBufferWrite write) = 0;
    virtual void set_zbuffer_test(vrx_ZBufferTest test) = 0;
    virtual void set_zbuffer_func(vrx_ZBufferFunc func) = 0;
    // The port's render target, the engine under which software textures are registered.
    virtual VemoRenderTarget* get_target() = 0;
    // The three depth settings, read for every polygon queued.
    virtual void get_zbuffer_info(vrx_ZBufferTest& test, vrx_ZBufferWrite& write, vrx_ZBufferFunc& func) = 0;

protected:
    VemoPipe2RendererInterface() = default;
    ~VemoPipe2RendererInterface() = default;
};
