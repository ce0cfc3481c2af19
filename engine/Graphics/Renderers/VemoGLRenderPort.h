// VemoGLRenderPort: the OpenGL render port and the OpenGL implementation of the renderer
// interface. It sets up each frame (viewport, the scissor box of a port smaller than its
// window) and turns the interface's state operations into OpenGL calls, calling OpenGL for the
// cached states (in its target, shared with the target's other ports) only on a change.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "Core/VemoLifeGuard.h"
#include "Graphics/Renderers/VemoGLRenderState.h"
#include "Graphics/Renderers/VemoRenderPort.h"
#include "Graphics/Renderers/VemoRendererInterface.h"

class Vemo3DMaterial;
class VemoGLCanvas;
class VemoGLRenderTarget;

// A scissor box in OpenGL's window coordinates: y from the bottom.
struct VemoGLBox {
    VemoLong x = 0;
    VemoLong y = 0;
    VemoLong width = 0;
    VemoLong height = 0;

    friend bool operator==(const VemoGLBox&, const VemoGLBox&) = default;
};

class VemoGLRenderPort : public VemoRenderPort, public VemoRendererInterface {
public:
    explicit VemoGLRenderPort(VemoGLRenderTarget* target);
    ~VemoGLRenderPort() override;

    // When begin_render lets it: broadcasts vrsg_RenderPortDraw with the renderer interface,
    // then end_render, which also runs when a listener raises.
    void render() override;
    // Reads the port's rectangle into the canvas, rows top-down, in the canvas's own byte order;
    // a canvas of another size is made again at the port's size. Needs a context (else 15).
    void capture_frame(VemoCanvas& canvas) override;
    // False when the window lies off its display: nothing is drawn, end_render is not due.
    // Otherwise sets the viewport, clips a port smaller than its window, resets the per-frame
    // state and sends the whole cache when the context does not hold it.
    virtual bool begin_render();
    // Flushes (unless no_flush) and switches the scissor test off.
    virtual void end_render();

    VemoULong get_requirement_flags() override;
    void get_view_bounds(VemoRect& out) override;
    void clear_all_buffers(VemoFARGBColor& color) override;
    void clear_colorbuffer(VemoFARGBColor& color, VemoRect* rect) override;
    void clear_zbuffer(VemoRect* rect) override;
    void set_zbuffer_write(vrx_ZBufferWrite write) override;
    void set_zbuffer_test(vrx_ZBufferTest test) override;
    void set_zbuffer_func(vrx_ZBufferFunc func) override;
    void enable_clipping_rect(bool on) override;
    // rect in window pixels, top-down, like the port's bounds.
    void set_clipping_rect(const VemoRect& rect) override;
    void set_model_view(VemoMatrix_4x4& matrix) override;
    void set_projection(VemoMatrix_4x4& matrix) override;
    void enable_lighting() override;
    void disable_lighting() override;
    VemoLong get_max_lights() override;
    void start_light_edit() override;
    void end_light_edit() override;
    void enable_light(VemoLong light) override;
    void disable_light(VemoLong light) override;
    void set_light_type(VemoLong light, vrx_LightType type) override;
    void set_light_pos(VemoLong light, Vemo3DPoint& position) override;
    void set_light_dir(VemoLong light, Vemo3DVector& direction) override;
    void set_light_ambient(VemoLong light, VemoFARGBColor& color) override;
    void set_light_diffuse(VemoLong light, VemoFARGBColor& color) override;
    void set_light_specular(VemoLong light, VemoFARGBColor& color) override;
    void set_light_attenuation(VemoLong light, float range, float constant, float linear, float quadratic) override;
    void set_light_spot_cutoff(VemoLong light, float degrees) override;
    void set_light_spot_exponent(VemoLong light, float exponent) override;
    void set_light_global_ambient(VemoFARGBColor& color) override;
    void set_material(VemoFARGBColor& emission, VemoFARGBColor& diffuse, VemoFARGBColor& specular,
                      VemoFARGBColor& ambient, float shininess) override;
    void set_blend(vrx_Blend blend) override;
    void set_blend_func(vrx_BlendFunc source, vrx_BlendFunc destination) override;
    void set_override_material_fill_mode(bool on) override;
    void set_fill_mode(vrx_FillMode mode) override;
    void set_shade_mode(vrx_ShadeMode mode) override;
    void enable_faceculling() override;
    void disable_faceculling() override;
    void set_texture(VemoCanvas* canvas) override;
    void set_extra_texture_passes(std::vector<VemoExtraTexturePass>* passes) override;
    VemoLong get_max_texture_passes() override;
    void set_texture_address_mode(vrx_TextureAddressMode mode) override;
    void set_texture_color_operation(vrx_TextureColorOperation operation) override;
    void draw(std::vector<VemoRenderVertex>& vertices, vrx_RenderDrawMode mode) override;
    void draw_surface(VemoCanvas* canvas, float x, float y, float z, float width, float height,
                      VemoFARGBColor& color) override;
    void start_surface_quad(VemoCanvas* canvas) override;
    void end_surface_quad() override;
    void draw_surface_quad(Vemo3DPoint& p1, Vemo3DPoint& p2, Vemo3DPoint& p3, Vemo3DPoint& p4,
                           VemoFARGBColor& color) override;
    // Under the shape's read lock: from its display lists (a cacheable shape, no override list,
    // no pick, no override fill mode, no quick refresh), else polygon by polygon, each polygon
    // named by its index while picking. A polygon with an index outside a list it uses is not
    // drawn. After a second-pass call the flag is false.
    void draw_shape(Vemo3DShape* shape, bool& second_pass, VemoRendererOverrideVertexList* override_list) override;
    // Applies a material: texture, blending, lighting and shading through the caches. flat: the
    // material is lit with flat shading (one normal a polygon); fill: its fill mode.
    void draw_shape_prepare_mat(Vemo3DMaterial* material, bool& flat, vrx_FillMode& fill);
    // Selection mode with the name 0 on the stack, into the port's buffer, which grows to room
    // for four one-name records per expected hit. A sequence still open is abandoned first.
    void start_picking(VemoULong maximum_hits) override;
    // Back to drawing; the hits in OpenGL's order, none at all when the buffer overflowed.
    std::vector<VemoPickHit>* end_picking() override;
    void set_picking_id(VemoULong id) override;
    VemoPickRequest* get_pick_mode() override;
    void flush_pipeline() override;
    void enable_fog(bool on) override;
    void set_fog_density(float density) override;
    void set_fog_color(const VemoFARGBColor& color) override;
    void set_fog_range(float start, float end) override;
    void enable_texture_persp(bool on) override;
    void enable_override_viewport_bounds(const VemoRect& rect) override;
    void disable_override_viewport_bounds() override;

    // Leaves selection mode without reading the hits, when a pick sequence is open: for a frame
    // that ends early. OpenGL stops writing into the buffer.
    void abandon_picking();

    // A selection depth word as a depth from -1 (near plane) to 1 (far plane), in single
    // precision, for glDepthRange(0, 1): 0 gives -1, 2^31 gives 0, 2^32 - 1 gives 1.
    static float selection_depth(uint32_t word);
    // The buffer's size in words for n expected hits: 16 per hit, at most what GLsizei holds.
    static GLsizei selection_buffer_words(VemoULong maximum_hits);

    VemoGLRenderTarget* gl_target() const;
    // The height that turns top-down rectangles into OpenGL boxes: the window's, else the port's.
    VemoLong frame_height() const;
    // A top-down rectangle as OpenGL's box.
    VemoGLBox box_of(const VemoRect& rect) const;

    vrx_FillMode fill_mode = vrx_FillMode_Solid;
    vrx_ShadeMode shade_mode = vrx_ShadeMode_Gouraud;
    bool override_material_fill_mode = false;
    bool clipping_on = false;       // mirrors GL_SCISSOR_TEST
    bool clipped_by_frame = false;  // begin_render clipped this frame to the port's bounds
    bool picking = false;
    VemoGLBox scissor_box;
    VemoGLBox frame_scissor_box;  // as begin_render left it
    VemoCanvas* current_texture = nullptr;
    // The texture target that surfaces left enabled for the next surface, 0 when none: turned
    // off by every other drawing operation, set_texture and end_render.
    GLenum surface_target = 0;
    vrx_TextureAddressMode texture_address_mode = vrx_TextureAddress_Wrap;
    vrx_TextureColorOperation texture_color_operation = vrx_TextureColor_Modulate;
    std::vector<VemoExtraTexturePass>* extra_texture_passes = nullptr;
    // Between start_surface_quad and end_surface_quad: the canvas, its slave (null when it has
    // nothing to draw) and the context that was current, the only one the quads are drawn into.
    VemoCanvas* surface_quad_canvas = nullptr;
    VemoGLCanvas* surface_quad_texture = nullptr;
    void* surface_quad_context = nullptr;
    std::vector<VemoPickHit> hits;
    // OpenGL writes the selection records here; it only grows, and goes with the port.
    std::vector<GLuint> picking_buffer;
    // While on, the viewport and the clears take the part of the bounds that the rectangle
    // covers (the whole bounds when it misses them), from the moment it is set.
    bool override_viewport_bounds = false;
    VemoRect override_rect{0, 0, 0, 0};
    bool no_flush = false;  // the host flushes or swaps its own buffer
    bool in_frame = false;  // between a begin_render that returned true and its end_render
    // The matrices that set_model_view and set_projection last loaded in this frame, each
    // known from its loading until the frame ends (the model view also until a light edit):
    // with both known, a surface wholly outside the view volume they make is not sent at all.
    VemoMatrix_4x4 model_view_matrix;
    VemoMatrix_4x4 projection_matrix;
    bool model_view_known = false;
    bool projection_known = false;

    static inline bool glVP_zerobased = false;  // viewports from (0, 0) instead of the bounds
    static inline int32_t nrenderers = 0;       // live OpenGL ports

private:
    // The rectangle cut to the override rectangle when that is on and overlaps it.
    VemoRect overridden(const VemoRect& rect) const;
    // glViewport with the bounds, cut by the override.
    void send_viewport();
    // Whether the target's window overlaps its display; true when either is unknown.
    bool window_on_screen(bool& known) const;
    // Clears the mask inside the box (OpenGL's coordinates), through a scissor box of its own.
    void clear_box(unsigned mask, const VemoGLBox& box);
    // Clears the mask in rect (relative to the view, cut to it), or in the whole view when null;
    // the clipping in force does not narrow it, and its scissor box is put back.
    void partial_clear(unsigned mask, VemoRect* rect);
    // Sends every cached value; the light positions in camera space.
    void send_cached_state();
    void send_light(VemoLong light);
    // The record of a light in [0, count), else null.
    VemoGLLightRecord* light_record(VemoLong light);

    // The canvas's slave for this target that shares a bit with key, else a new one made with
    // the creation flags; uploaded again when the canvas changed. Null when the canvas has no
    // pixels to draw (no canvas, a side of 0 or less).
    VemoGLCanvas* canvas_texture(VemoCanvas* canvas, uint32_t key, VemoULong flags);
    // The shade mode, with glShadeModel only when the port's mode or the context's model differs.
    void change_shade_mode(vrx_ShadeMode mode);
    void draw_shape_lists(Vemo3DShape* shape, bool& second_pass);
    void draw_shape_immediate(Vemo3DShape* shape, bool& second_pass, VemoRendererOverrideVertexList* override_list);

    // Turns off the texture target that consecutive surfaces kept enabled.
    void end_surfaces();
    // Whether the rectangle (x, y, z) to (x + w, y + h, z) lies, under the known matrices, wholly
    // beyond one plane of the view volume, by a margin far above rounding: OpenGL would clip
    // all of it away. False when a matrix is unknown, or a corner is not finite or not in front
    // of the eye.
    bool outside_view(float x, float y, float z, float w, float h) const;
    // Binds a rectangle slave (the caller enables GL_TEXTURE_RECTANGLE); its filters are sent only when
    // they changed since the slave last had them.
    void bind_rectangle(VemoGLCanvas* slave, const VemoCanvas* canvas);
    // The tiles of a tiled slave as a w x h surface at (x, y, z), row by row from the top; the
    // caller enables the texture target and sends the normal and the colour. While picking,
    // only the tiles' corners.
    void draw_tiles(VemoGLCanvas* slave, const VemoCanvas* canvas, unsigned primitive, float x, float y, float z,
                    float w, float h);

    VemoLifeGuard* life_frames_ = nullptr;
};
