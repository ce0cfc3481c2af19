// VemoVRXRenderPort: the software render port. It renders one rectangle of its window into an
// offscreen buffer of 16- or 32-bit pixels, with one 16-bit depth buffer that every software
// port of the program shares; its pipeline is the renderer interface that the world draws
// through, and at the end of a frame it rasterizes the pipeline's queue and copies the buffer
// into the window. It is also the pipeline's back end (clears, depth settings, flushes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Core/VemoListener.h"
#include "Core/VemoRect.h"
#include "Core/VemoTypes.h"
#include "Engines/VemoVideoEngine.h"
#include "Graphics/Pipeline/VemoPipe2RendererInterface.h"
#include "Graphics/Renderers/VemoRenderPort.h"
#include "Graphics/Renderers/VemoRenderTypes.h"

class VemoCanvas;
class VemoEngine;
class VemoOffscreenBuffer;
class VemoPipePointBuffer;
class VemoPipePolygonBuffer;
class VemoPipeline;
class VemoRenderTarget;
class VemoVRXRenderer;
struct VemoFARGBColor;
struct VemoPipePoint;
struct VemoPipePolygon;
struct VemoVRXCanvasText;

class VemoVRXRenderPort : public VemoRenderPort, public VemoPipe2RendererInterface, public VemoListener {
public:
    // Counts the port among the live ones and makes its pipeline; no buffer until a frame.
    explicit VemoVRXRenderPort(VemoRenderTarget* target);
    // Deletes the offscreen buffer and the pipeline; the last software port frees the shared
    // depth buffer.
    ~VemoVRXRenderPort() override;

    // Stores the port's rectangle in window pixels; the buffer follows at the next frame.
    void set_bounds(VemoRect& new_bounds) override;
    // One frame: begin_render, the draw broadcast with the pipeline, end_render, the copy into
    // the window (not in a pick frame).
    void render() override;
    // The offscreen buffer in the canvas's own byte order; a canvas is left alone when there is
    // no buffer. The buffer is brought in line as for a frame, but no depth buffer is made or
    // grown: the picture needs none, so a capture never fails for want of one, and it leaves
    // the depth buffers and the refusal of frames (open, or to come) as they were.
    void capture_frame(VemoCanvas& canvas) override;

    // vrsg_OffscreenBufferDeleted from the port's own buffer: forgets it, so the next frame
    // makes another.
    void listen_to_message(VemoLong message, void* data) override;

    // prepare_context; false when the port has no buffer then, else starts the pipeline's frame.
    virtual bool begin_render();
    // Ends the pipeline's frame and rasterizes its queue.
    virtual void end_render();
    // A frame's preparation: brings the offscreen buffer and the shared depth buffer in line
    // with the window and the bounds; the depth buffer current then (the level the port works
    // in) is made or grown for the port even when its buffer stays. Raises 46 (nothing changed)
    // when the engine is not linked, 1 when the depth buffer cannot be allocated (the port keeps
    // its new buffer and its frames draw without depth until its visible rectangle changes).
    virtual void prepare_context();

    // The pipeline's back end.
    void flush_pipeline() override;
    void get_view_bounds(VemoRect& bounds) override;
    // Channels clamped to 0..1; alpha is not used.
    void clear_colorbuffer(VemoFARGBColor& color, VemoRect* rect) override;
    // 0xFFFF, behind every drawn depth; nothing for a port that uses no depth buffer.
    void clear_zbuffer(VemoRect* rect) override;
    void set_zbuffer_write(vrx_ZBufferWrite write) override;
    void set_zbuffer_test(vrx_ZBufferTest test) override;
    void set_zbuffer_func(vrx_ZBufferFunc func) override;
    VemoRenderTarget* get_target() override;
    void get_zbuffer_info(vrx_ZBufferTest& test, vrx_ZBufferWrite& write, vrx_ZBufferFunc& func) override;

    // The dispatch of the queue (VemoVRXRenderPortDispatch.cpp): walks the queue in order and
    // hands each polygon to the member of its kind; nothing in a pick frame. Runs inside a
    // frame whose begin_render returned true.
    void send_polygons();
    void render_polygon_points(VemoPipePolygon* polygon);
    void render_polygon_lines(VemoPipePolygon* polygon);
    void render_polygon_surface(VemoPipePolygon* polygon);
    void render_polygon_shaded(VemoPipePolygon* polygon);
    // The point's colour plus its specular colour as one ARGB word.
    static VemoULong point_to_directcolor(VemoPipePoint* point);
    // Textured polygons (VemoVRXRenderPortTextured.cpp), by the texel size of their texture.
    void render_polygon_texture32(VemoPipePolygon* polygon);
    void render_polygon_texture16(VemoPipePolygon* polygon);

    // Rasterizes what the queue holds now and empties it; the pipeline's state stays. Inside a
    // frame whose begin_render returned true.
    void rasterize_queue();
    // A software slave of a canvas under `target` is going (the canvas is deleted or made
    // again, or the target lets go of it). The queue refers to canvases and texel blocks by
    // address, so every open frame of a port of that target (the innermost and those it is
    // drawn inside) rasterizes its queue first: nothing queued outlives what it refers to, and
    // what was drawn still appears. A current texture among the slave's `count` records is
    // dropped.
    static void before_slave_goes(VemoEngine* target, const VemoVRXCanvasText* records, VemoLong count);

    // The port's renderer, a software one.
    VemoVRXRenderer* vrx_renderer() const;
    // Whether the port's renderer wants depth and the shared buffer holds the visible rectangle;
    // the clears and the dispatch touch the depth buffer only then.
    bool uses_zbuffer() const;
    // A pick frame is being rendered: nothing is rasterized or copied.
    bool picking() const;

    VemoRect port_bounds{0, 0, 0, 0};     // as set_bounds gave them, in window pixels
    VemoRect visible_bounds{0, 0, 0, 0};  // the part of port_bounds that the buffer covers
    VemoPipeline* pipeline = nullptr;     // owned
    void* pixels = nullptr;               // the locked buffer's first row, while the queue is rasterized
    VemoLong rowbytes = 0;                // from one buffer row to the next, taken with pixels
    VemoLong zrowbytes = 0;               // from one depth row to the next: visible width x 2
    vrx_ZBufferWrite zwrite = vrx_ZBufferWrite(0);
    vrx_ZBufferTest ztest = vrx_ZBufferTest(0);
    vrx_ZBufferFunc zfunc = vrx_ZBufferFunc(0);
    VemoOffscreenBuffer* offscreen = nullptr;  // owned; null when the port has no buffer
    // The buffer's pixel format (16-bit 1-5-5-5 or 32-bit ARGB rows), set with the buffer.
    vrx_OffscreenBufferPixelFormat pixel_format = vrx_Offscreen32;
    float view_width = 0.0f;  // visible width and height in pixels
    float view_height = 0.0f;
    // Half the view size less 0.1, so that coordinates from -1 to 1 truncate inside the buffer.
    float xscale = 0.0f;
    float yscale = 0.0f;

    // Shared by every software port: the depth buffer (entries, not bytes), and the live ports.
    // A frame drawn inside another port's frame has a depth buffer of its own here while it is
    // open (see FrameLevel).
    static inline uint16_t* zbuffer = nullptr;
    static inline VemoLong zbuffer_length = 0;
    static inline VemoLong port_counter = 0;
    // Tests: the next this many allocations of the depth buffer fail as if memory were short.
    static inline VemoLong zbuffer_allocation_failures = 0;
    // The port whose frame is open (its begin_render returned true, its end_render is to come);
    // the current queue holds its polygons.
    static inline VemoVRXRenderPort* open_frame = nullptr;

private:
    // What a frame queues into and tests depth against: the pipeline's point and polygon
    // pools and the depth buffer. The outer frame rasterizes its queue only at its end, so a
    // frame drawn inside it (a world rendered into a canvas) works in a level of its own and
    // the outer frame's level is put aside meanwhile; a frame drawn alone never changes level.
    struct FrameLevel {
        VemoPipePointBuffer* points = nullptr;
        VemoPipePolygonBuffer* polygons = nullptr;
        uint16_t* zbuffer = nullptr;
        VemoLong zbuffer_length = 0;
    };
    static FrameLevel current_level();
    static void make_current(const FrameLevel& level);
    // Puts the current level aside into `outer` and makes a spare level (or a new one, its
    // depth buffer made by prepare_context) current.
    static void enter_level(FrameLevel& outer);
    // Keeps the current level as a spare and makes `outer` current again.
    static void leave_level(const FrameLevel& outer);
    // The last port is going: the spare levels go with it.
    static void free_spare_levels();
    // enter_level, then prepare_context in the new level; a raise leaves the level again before
    // it goes on, so the caller leaves it only when prepare_context returned.
    void prepare_context_in_level(FrameLevel& outer);
    // The offscreen buffer's part of prepare_context, the depth buffer left alone: true when
    // the port then has a buffer. A new visible rectangle sets the z row bytes and clears the
    // depth refusal.
    bool prepare_buffer();
    // Ends the port's open frame: the frame it was drawn inside is the open one again.
    void close_frame();
    // When the renderer wants depth: the current depth buffer grown to hold the visible
    // rectangle (fresh entries lie behind everything). Raises 1 when it cannot be allocated,
    // the buffer then left empty and the rectangle marked refused. Only for a frame.
    void fit_zbuffer();

    // Levels left by frames that ended, for the next frame drawn inside another; levels_made_
    // counts every level beside the first, so that keeping one never needs room.
    static inline std::vector<FrameLevel> spare_levels_;
    static inline size_t levels_made_ = 0;

    // The port whose frame was open when this one's began (a frame drawn inside another's).
    VemoVRXRenderPort* outer_frame_ = nullptr;
    // This frame works in a level of its own; outer_level_ holds the outer frame's. Always so
    // while outer_frame_ is set, and still so once the port it was drawn inside has gone.
    bool nested_ = false;
    FrameLevel outer_level_;
    // The depth buffer could not be allocated for a frame at the current visible rectangle: the
    // port's frames draw without depth and try again only for another rectangle. Only a frame's
    // own attempt sets it.
    bool zbuffer_refused_ = false;
};
