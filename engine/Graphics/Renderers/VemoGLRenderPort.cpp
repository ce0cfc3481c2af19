#include "Graphics/Renderers/VemoGLRenderPort.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "Application/VemoWindow.h"
#include "Core/VemoMathTools.h"
#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "Engines/VemoImpLock.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DPolygon.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/3D/VemoExtraTexturePass.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoGL3DShape.h"
#include "Graphics/Renderers/VemoGLCanvas.h"
#include "Graphics/Renderers/VemoGLRenderTarget.h"
#include "Graphics/Renderers/VemoGLShapeIndexCheck.h"
#include "OS/Linux/Platform/VemoLnxGL.h"
#include "World/Anim/VemoAnimPeriodical.h"

// OpenGL 3.2 and its extensions; libGL exports it, gl.h does not declare it.
extern "C" void glProvokingVertex(GLenum mode);

namespace {

constexpr GLenum first_vertex_convention = 0x8E4D;  // GL_FIRST_VERTEX_CONVENTION

// The OpenGL factor of each vrx_BlendFunc value.
constexpr GLenum blend_factors[] = {GL_ZERO,
                                    GL_ONE,
                                    GL_DST_COLOR,
                                    GL_SRC_COLOR,
                                    GL_ONE_MINUS_DST_COLOR,
                                    GL_ONE_MINUS_SRC_COLOR,
                                    GL_SRC_ALPHA,
                                    GL_ONE_MINUS_SRC_ALPHA,
                                    GL_DST_ALPHA,
                                    GL_ONE_MINUS_DST_ALPHA,
                                    GL_SRC_ALPHA_SATURATE};

// The OpenGL comparison of each vrx_ZBufferFunc value (the engine's order is not OpenGL's).
constexpr GLenum depth_funcs[] = {GL_NEVER, GL_ALWAYS, GL_LESS, GL_LEQUAL, GL_EQUAL, GL_GEQUAL, GL_GREATER, GL_NOTEQUAL};

// OpenGL promises at least 8 lights; the records never exceed that.
constexpr VemoLong max_light_records = 8;

void set_capability(GLenum capability, bool on) {
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

GLenum light_of(VemoLong light) {
    return GLenum(GL_LIGHT0 + light);
}

void color_floats(const VemoFARGBColor& c, GLfloat out[4]) {
    out[0] = c.red;
    out[1] = c.green;
    out[2] = c.blue;
    out[3] = c.alpha;
}

}  // namespace

VemoGLRenderPort::VemoGLRenderPort(VemoGLRenderTarget* target) : VemoRenderPort(target) {
    ++nrenderers;
}

VemoGLRenderPort::~VemoGLRenderPort() {
    VemoLifeGuard::mark_died(life_frames_);
    // OpenGL must not keep writing selection records into the buffer that goes with the port.
    abandon_picking();
    --nrenderers;
}

VemoGLRenderTarget* VemoGLRenderPort::gl_target() const {
    return static_cast<VemoGLRenderTarget*>(target);
}

VemoLong VemoGLRenderPort::frame_height() const {
    const VemoWindow* const window = target->window;
    return window != nullptr ? VemoLong(window->height) : bounds.bottom - bounds.top;
}

VemoGLBox VemoGLRenderPort::box_of(const VemoRect& r) const {
    return VemoGLBox{r.left, frame_height() - r.bottom, r.right - r.left, r.bottom - r.top};
}

bool VemoGLRenderPort::window_on_screen(bool& known) const {
    VemoRect video{0, 0, 0, 0};
    const VemoWindow* const window = target->window;
    known = window != nullptr && gl_target()->get_video_bounds(video);
    if (!known) return true;
    const VemoRect w{window->left, window->top, window->left + window->width, window->top + window->height};
    return video.right > w.left && w.right > video.left && video.bottom > w.top && w.bottom > video.top;
}

void VemoGLRenderPort::render() {
    if (!begin_render()) return;
    // A listener may raise, or delete the port: the frame still ends on a live port.
    VemoLifeGuard alive(life_frames_);
    struct EndFrame {
        VemoGLRenderPort* port;
        VemoLifeGuard& alive;
        ~EndFrame() {
            if (!alive.died) port->end_render();
        }
    } end{this, alive};
    broadcast_message(vrsg_RenderPortDraw, static_cast<VemoRendererInterface*>(this));
}

bool VemoGLRenderPort::begin_render() {
    VemoGLRenderTarget* const t = gl_target();
    bool known = false;
    if (!window_on_screen(known)) return false;

    send_viewport();

    // A port smaller than its window clips itself to its bounds.
    if (known) {
        const VemoWindow* const window = t->window;
        const bool whole_window =
            bounds.left == 0 && bounds.top == 0 && bounds.right == window->width && bounds.bottom == window->height;
        if (!whole_window) {
            scissor_box = box_of(bounds);
            clipping_on = true;
            glEnable(GL_SCISSOR_TEST);
            glScissor(scissor_box.x, scissor_box.y, scissor_box.width, scissor_box.height);
        }
    }
    clipped_by_frame = clipping_on;
    frame_scissor_box = scissor_box;

    VemoGLRenderState& state = t->state;
    if (state.lights.empty()) state.lights.resize(size_t(get_max_lights()));
    if (state.resync) send_cached_state();

    texture_address_mode = vrx_TextureAddress_Wrap;
    texture_color_operation = vrx_TextureColor_Modulate;
    glEnable(GL_CULL_FACE);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glCullFace(GL_BACK);
    // A flat primitive takes its first corner's colour, as a polygon does and as the software
    // renderer fills triangles, strips, fans and lines.
    if (t->first_vertex_colours) glProvokingVertex(first_vertex_convention);
    state.face_culling = true;
    current_texture = nullptr;
    surface_target = 0;  // every unit's targets go off just below

    const auto disable_texturing = [t] {
        glDisable(GL_TEXTURE_2D);
        if (t->rectangle_textures) glDisable(GL_TEXTURE_RECTANGLE_ARB);
    };
    if (t->texture_units >= 2) {
        for (VemoLong unit = 0; unit < t->texture_units; ++unit) {
            glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            disable_texturing();
        }
        glActiveTexture(GL_TEXTURE0);
    } else {
        disable_texturing();
    }
    extra_texture_passes = nullptr;

    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glDisable(GL_FOG);
    model_view_known = projection_known = false;
    in_frame = true;
    return true;
}

VemoRect VemoGLRenderPort::overridden(const VemoRect& b) const {
    if (!override_viewport_bounds) return b;
    const VemoRect& o = override_rect;
    if (!(o.top < b.bottom && o.left < b.right && o.bottom > b.top && o.right > b.left)) return b;
    return VemoRect{std::max(b.left, o.left), std::max(b.top, o.top), std::min(b.right, o.right),
                    std::min(b.bottom, o.bottom)};
}

void VemoGLRenderPort::send_viewport() {
    // The bounds (from 0, 0 when glVP_zerobased), cut to the override rectangle when that
    // overlaps them, placed from the bottom of the window as OpenGL counts.
    VemoRect b = bounds;
    if (glVP_zerobased) b = VemoRect{0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top};
    const VemoGLBox viewport = box_of(overridden(b));
    glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
}

void VemoGLRenderPort::end_render() {
    in_frame = false;
    model_view_known = projection_known = false;
    end_surfaces();
    if (!no_flush) glFlush();
    if (clipping_on) {
        clipping_on = false;
        glDisable(GL_SCISSOR_TEST);
    }
}

void VemoGLRenderPort::send_cached_state() {
    VemoGLRenderState& state = gl_target()->state;
    glDepthMask(state.zbuffer_write == vrx_ZWrite_On ? GL_TRUE : GL_FALSE);
    set_capability(GL_DEPTH_TEST, state.zbuffer_test == vrx_ZTest_On);
    set_capability(GL_LIGHTING, state.lighting);
    set_capability(GL_BLEND, state.blending);
    set_capability(GL_CULL_FACE, state.face_culling);
    glShadeModel(state.flat_shading ? GL_FLAT : GL_SMOOTH);
    // Positions and directions were given in camera space.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    for (VemoLong light = 0; light < VemoLong(state.lights.size()); ++light) send_light(light);
    glPopMatrix();
    state.resync = false;
}

void VemoGLRenderPort::send_light(VemoLong light) {
    const VemoGLLightRecord& r = gl_target()->state.lights[size_t(light)];
    glLightfv(light_of(light), GL_POSITION, r.position);
    glLightfv(light_of(light), GL_SPOT_DIRECTION, r.spot_direction);
    glLightf(light_of(light), GL_SPOT_CUTOFF, r.type == vrx_LightType_Spot ? r.spot_cutoff : 180.0f);
}

VemoGLLightRecord* VemoGLRenderPort::light_record(VemoLong light) {
    std::vector<VemoGLLightRecord>& lights = gl_target()->state.lights;
    if (light < 0 || light >= VemoLong(lights.size())) return nullptr;
    return &lights[size_t(light)];
}

void VemoGLRenderPort::capture_frame(VemoCanvas& canvas) {
    VemoGLRenderTarget* const t = gl_target();
    VemoGLRenderTarget::ContextScope scope(t);
    t->prepare_context(t->window);
    VemoGLRenderTarget::require_current_context();
    const VemoLong w = std::max<VemoLong>(bounds.right - bounds.left, 0);
    const VemoLong h = std::max<VemoLong>(bounds.bottom - bounds.top, 0);
    if (canvas.width != w || canvas.height != h) canvas.create(w, h, nullptr);
    canvas.lock(2);
    struct Unlock {
        VemoCanvas& canvas;
        ~Unlock() {
            try {
                canvas.unlock();
            } catch (const VemoError&) {
                // Balanced by the lock above; a slave's refusal is not the capture's concern.
            }
        }
    } unlock{canvas};
    bool known = false;
    if (!window_on_screen(known) || w == 0 || h == 0 || canvas.pixels == nullptr) return;
    std::vector<uint8_t> rows(size_t(w) * size_t(h) * 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const VemoGLBox box = box_of(bounds);
    glReadPixels(box.x, box.y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // OpenGL gives the bottom row first; the canvas keeps the top row first, in its own byte order.
    const size_t row_bytes = size_t(w) * 4;
    uint8_t* const out = reinterpret_cast<uint8_t*>(canvas.pixels);
    for (VemoLong y = 0; y < h; ++y)
        std::memcpy(out + size_t(y) * row_bytes, rows.data() + size_t(h - 1 - y) * row_bytes, row_bytes);
    canvas.rgba_to_own_order(out, int64_t(w) * int64_t(h));
}

VemoULong VemoGLRenderPort::get_requirement_flags() {
    return 0;
}

void VemoGLRenderPort::get_view_bounds(VemoRect& out) {
    out = bounds;
}

void VemoGLRenderPort::clear_box(unsigned mask, const VemoGLBox& box) {
    glScissor(box.x, box.y, box.width, box.height);
    glClear(mask);
}

void VemoGLRenderPort::partial_clear(unsigned mask, VemoRect* rect) {
    // OpenGL clears depth only where depth writes are on: a clear clears whatever the writes.
    const bool unmask_depth = (mask & GL_DEPTH_BUFFER_BIT) != 0 && gl_target()->state.zbuffer_write != vrx_ZWrite_On;
    if (unmask_depth) glDepthMask(GL_TRUE);
    // The view the clear refers to: the port, or the part of it the override rectangle takes.
    // A clear of the whole view clears all of it, whatever box a layer's clipping left set.
    const VemoRect view = overridden(bounds);
    const VemoRect whole{0, 0, view.right - view.left, view.bottom - view.top};
    const VemoRect& in_view = rect != nullptr ? *rect : whole;
    const VemoRect r{std::max(in_view.left + view.left, view.left), std::max(in_view.top + view.top, view.top),
                     std::min(in_view.right + view.left, view.right),
                     std::min(in_view.bottom + view.top, view.bottom)};
    if (r.right > r.left && r.bottom > r.top) {
        if (clipping_on) {
            clear_box(mask, box_of(r));
            glScissor(scissor_box.x, scissor_box.y, scissor_box.width, scissor_box.height);
        } else {
            glEnable(GL_SCISSOR_TEST);
            clear_box(mask, box_of(r));
            glDisable(GL_SCISSOR_TEST);
        }
    }
    if (unmask_depth) glDepthMask(GL_FALSE);
}

void VemoGLRenderPort::clear_all_buffers(VemoFARGBColor& color) {
    glClearColor(color.red, color.green, color.blue, color.alpha);
    partial_clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, nullptr);
}

void VemoGLRenderPort::clear_colorbuffer(VemoFARGBColor& color, VemoRect* rect) {
    glClearColor(color.red, color.green, color.blue, color.alpha);
    partial_clear(GL_COLOR_BUFFER_BIT, rect);
}

void VemoGLRenderPort::clear_zbuffer(VemoRect* rect) {
    partial_clear(GL_DEPTH_BUFFER_BIT, rect);
}

void VemoGLRenderPort::set_zbuffer_write(vrx_ZBufferWrite write) {
    VemoGLRenderState& state = gl_target()->state;
    if (write == state.zbuffer_write) return;
    glDepthMask(write == vrx_ZWrite_On ? GL_TRUE : GL_FALSE);
    state.zbuffer_write = write;
}

void VemoGLRenderPort::set_zbuffer_test(vrx_ZBufferTest test) {
    VemoGLRenderState& state = gl_target()->state;
    if (test == state.zbuffer_test) return;
    set_capability(GL_DEPTH_TEST, test == vrx_ZTest_On);
    state.zbuffer_test = test;
}

void VemoGLRenderPort::set_zbuffer_func(vrx_ZBufferFunc func) {
    const uint32_t index = uint32_t(func);
    if (index < std::size(depth_funcs)) glDepthFunc(depth_funcs[index]);
}

void VemoGLRenderPort::enable_clipping_rect(bool on) {
    if (on) {
        glEnable(GL_SCISSOR_TEST);
        clipping_on = true;
    } else if (clipped_by_frame) {
        glEnable(GL_SCISSOR_TEST);
        clipping_on = true;
        scissor_box = frame_scissor_box;
        glScissor(scissor_box.x, scissor_box.y, scissor_box.width, scissor_box.height);
    } else {
        glDisable(GL_SCISSOR_TEST);
        clipping_on = false;
    }
}

void VemoGLRenderPort::set_clipping_rect(const VemoRect& rect) {
    scissor_box = box_of(rect);
    glScissor(scissor_box.x, scissor_box.y, scissor_box.width, scissor_box.height);
}

void VemoGLRenderPort::set_model_view(VemoMatrix_4x4& matrix) {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(matrix.data());
    model_view_matrix = matrix;
    model_view_known = in_frame;
}

void VemoGLRenderPort::set_projection(VemoMatrix_4x4& matrix) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(matrix.data());
    projection_matrix = matrix;
    projection_known = in_frame;
}

void VemoGLRenderPort::enable_lighting() {
    VemoGLRenderState& state = gl_target()->state;
    if (state.lighting) return;
    glEnable(GL_LIGHTING);
    state.lighting = true;
}

void VemoGLRenderPort::disable_lighting() {
    VemoGLRenderState& state = gl_target()->state;
    if (!state.lighting) return;
    glDisable(GL_LIGHTING);
    state.lighting = false;
}

VemoLong VemoGLRenderPort::get_max_lights() {
    GLint lights = max_light_records;
    glGetIntegerv(GL_MAX_LIGHTS, &lights);
    return std::clamp<VemoLong>(lights, 1, max_light_records);
}

void VemoGLRenderPort::start_light_edit() {
    model_view_known = false;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void VemoGLRenderPort::end_light_edit() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void VemoGLRenderPort::enable_light(VemoLong light) {
    if (light_record(light) != nullptr) glEnable(light_of(light));
}

void VemoGLRenderPort::disable_light(VemoLong light) {
    if (light_record(light) != nullptr) glDisable(light_of(light));
}

void VemoGLRenderPort::set_light_type(VemoLong light, vrx_LightType type) {
    VemoGLLightRecord* const r = light_record(light);
    if (r == nullptr || r->type == type) return;
    r->type = type;
    switch (type) {
        case vrx_LightType_Directional:
            r->position[3] = 0.0f;
            glLightfv(light_of(light), GL_POSITION, r->position);
            glLightf(light_of(light), GL_SPOT_CUTOFF, 180.0f);
            break;
        case vrx_LightType_Point:
            r->position[3] = 1.0f;
            glLightfv(light_of(light), GL_POSITION, r->position);
            glLightf(light_of(light), GL_SPOT_CUTOFF, 180.0f);
            break;
        case vrx_LightType_Spot:
            r->position[3] = 1.0f;
            glLightfv(light_of(light), GL_POSITION, r->position);
            glLightf(light_of(light), GL_SPOT_CUTOFF, r->spot_cutoff);
            break;
        default:
            break;
    }
}

void VemoGLRenderPort::set_light_pos(VemoLong light, Vemo3DPoint& position) {
    VemoGLLightRecord* const r = light_record(light);
    if (r == nullptr) return;
    r->position[0] = position.x;
    r->position[1] = position.y;
    r->position[2] = position.z;
    glLightfv(light_of(light), GL_POSITION, r->position);
}

void VemoGLRenderPort::set_light_dir(VemoLong light, Vemo3DVector& direction) {
    VemoGLLightRecord* const r = light_record(light);
    if (r == nullptr) return;
    if (r->type == vrx_LightType_Directional) {
        // OpenGL's directional position points towards the light: it shines along direction.
        r->position[0] = -direction.x;
        r->position[1] = -direction.y;
        r->position[2] = -direction.z;
        r->position[3] = 0.0f;
        glLightfv(light_of(light), GL_POSITION, r->position);
    } else {
        // Spot lights shine along the vector too, as directional lights do.
        r->spot_direction[0] = direction.x;
        r->spot_direction[1] = direction.y;
        r->spot_direction[2] = direction.z;
        glLightfv(light_of(light), GL_SPOT_DIRECTION, r->spot_direction);
    }
}

void VemoGLRenderPort::set_light_ambient(VemoLong light, VemoFARGBColor& color) {
    if (light_record(light) == nullptr) return;
    GLfloat c[4];
    color_floats(color, c);
    glLightfv(light_of(light), GL_AMBIENT, c);
}

void VemoGLRenderPort::set_light_diffuse(VemoLong light, VemoFARGBColor& color) {
    if (light_record(light) == nullptr) return;
    GLfloat c[4];
    color_floats(color, c);
    glLightfv(light_of(light), GL_DIFFUSE, c);
}

void VemoGLRenderPort::set_light_specular(VemoLong light, VemoFARGBColor& color) {
    if (light_record(light) == nullptr) return;
    GLfloat c[4];
    color_floats(color, c);
    glLightfv(light_of(light), GL_SPECULAR, c);
}

void VemoGLRenderPort::set_light_attenuation(VemoLong light, float range, float constant, float linear,
                                             float quadratic) {
    if (light_record(light) == nullptr) return;
    // A range that cannot divide leaves the factors as given.
    const float divisor = std::isfinite(range) && range > 0.0f ? range : 1.0f;
    glLightf(light_of(light), GL_CONSTANT_ATTENUATION, constant);
    glLightf(light_of(light), GL_LINEAR_ATTENUATION, linear / divisor);
    glLightf(light_of(light), GL_QUADRATIC_ATTENUATION, quadratic / divisor);
}

void VemoGLRenderPort::set_light_spot_cutoff(VemoLong light, float degrees) {
    VemoGLLightRecord* const r = light_record(light);
    if (r == nullptr) return;
    r->spot_cutoff = degrees;
    glLightf(light_of(light), GL_SPOT_CUTOFF, degrees);
}

void VemoGLRenderPort::set_light_spot_exponent(VemoLong light, float exponent) {
    if (light_record(light) == nullptr) return;
    glLightf(light_of(light), GL_SPOT_EXPONENT, exponent);
}

void VemoGLRenderPort::set_light_global_ambient(VemoFARGBColor& color) {
    GLfloat c[4];
    color_floats(color, c);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, c);
}

void VemoGLRenderPort::set_material(VemoFARGBColor& emission, VemoFARGBColor& diffuse, VemoFARGBColor& specular,
                                    VemoFARGBColor& ambient, float shininess) {
    GLfloat c[4];
    color_floats(emission, c);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, c);
    color_floats(diffuse, c);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, c);
    color_floats(specular, c);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, c);
    color_floats(ambient, c);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, c);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
}

void VemoGLRenderPort::set_blend(vrx_Blend blend) {
    VemoGLRenderState& state = gl_target()->state;
    const bool on = blend != vrx_Blend_Off;
    if (on == state.blending) return;
    set_capability(GL_BLEND, on);
    state.blending = on;
}

void VemoGLRenderPort::set_blend_func(vrx_BlendFunc source, vrx_BlendFunc destination) {
    const uint32_t s = uint32_t(source), d = uint32_t(destination);
    if (s >= std::size(blend_factors) || d >= std::size(blend_factors)) return;
    glBlendFunc(blend_factors[s], blend_factors[d]);
}

void VemoGLRenderPort::set_override_material_fill_mode(bool on) {
    override_material_fill_mode = on;
}

void VemoGLRenderPort::set_fill_mode(vrx_FillMode mode) {
    fill_mode = mode;
}

void VemoGLRenderPort::set_shade_mode(vrx_ShadeMode mode) {
    shade_mode = mode;
    const bool flat = mode == vrx_ShadeMode_Flat;
    glShadeModel(flat ? GL_FLAT : GL_SMOOTH);
    gl_target()->state.flat_shading = flat;
}

void VemoGLRenderPort::change_shade_mode(vrx_ShadeMode mode) {
    // The port's mode and the context's model: another port of the target may have changed the latter.
    const bool flat = mode == vrx_ShadeMode_Flat;
    if (mode == shade_mode && flat == gl_target()->state.flat_shading) return;
    set_shade_mode(mode);
}

void VemoGLRenderPort::enable_faceculling() {
    VemoGLRenderState& state = gl_target()->state;
    if (state.face_culling) return;
    glEnable(GL_CULL_FACE);
    state.face_culling = true;
}

void VemoGLRenderPort::disable_faceculling() {
    VemoGLRenderState& state = gl_target()->state;
    if (!state.face_culling) return;
    glDisable(GL_CULL_FACE);
    state.face_culling = false;
}

namespace {

// The slave keys and creation flags of the texture uses. An ordinary texture never takes a
// rectangle slave (it binds GL_TEXTURE_2D) and is found again under its key; surfaces may be
// tiled; surface quads draw any slave of one texture, a resampled one too.
constexpr uint32_t texture_key = vrx_GLCanvas_Resampled | vrx_GLCanvas_Exact;
constexpr VemoULong texture_flags = 5;  // no tiles, 2D only
constexpr uint32_t surface_key = vrx_GLCanvas_Tiles | vrx_GLCanvas_Exact | vrx_GLCanvas_Rectangle;
constexpr VemoULong surface_flags = VemoGLCanvas::flag_allow_tiles;
constexpr uint32_t surface_quad_key = vrx_GLCanvas_Resampled | vrx_GLCanvas_Exact | vrx_GLCanvas_Rectangle;
constexpr VemoULong surface_quad_flags = 4;  // no tiles
static_assert((texture_flags & VemoGLCanvas::flag_2d_only) != 0 && (surface_flags & VemoGLCanvas::flag_2d_only) == 0 &&
              (surface_quad_flags & VemoGLCanvas::flag_2d_only) == 0);

// The last texel a coordinate of a whole texture reaches: LINEAR never blends in the texel of
// the opposite edge, and NEAREST still maps pixel i of a 1:1 draw to texel i.
constexpr float texture_end = 0.9999f;

// The OpenGL filter of each canvas filter value.
constexpr GLint vrs_filtering_tab[] = {GL_NEAREST,
                                       GL_LINEAR,
                                       GL_NEAREST_MIPMAP_NEAREST,
                                       GL_NEAREST_MIPMAP_LINEAR,
                                       GL_LINEAR_MIPMAP_NEAREST,
                                       GL_LINEAR_MIPMAP_LINEAR};

// A canvas filter as OpenGL's; a value outside the table is LINEAR. Without levels (the
// magnifying filter, a texture uploaded without mipmaps, a rectangle texture) a mipmap filter
// becomes the filter it uses within a level: OpenGL refuses the one and leaves the texture
// unusable with the other.
GLint gl_filter(VemoLong filter, bool levels) {
    if (filter < 0 || filter >= VemoLong(std::size(vrs_filtering_tab))) return GL_LINEAR;
    if (!levels && filter >= 2) return filter <= 3 ? GL_NEAREST : GL_LINEAR;
    return vrs_filtering_tab[filter];
}

void set_filters(GLenum gl_target, const VemoCanvas* canvas, bool levels) {
    glTexParameteri(gl_target, GL_TEXTURE_MIN_FILTER, gl_filter(canvas->min_filter, levels));
    glTexParameteri(gl_target, GL_TEXTURE_MAG_FILTER, gl_filter(canvas->mag_filter, false));
}

// Repeat for address mode 1, else clamp. GL_CLAMP would blend the border colour into the edge
// texels under LINEAR.
void set_wraps(GLenum gl_target, VemoLong address_mode) {
    const GLint wrap = address_mode == vrx_TextureAddress_Wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(gl_target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(gl_target, GL_TEXTURE_WRAP_T, wrap);
}

void set_environment(VemoLong color_operation) {
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE,
              GLfloat(color_operation == vrx_TextureColor_Modulate ? GL_MODULATE : GL_REPLACE));
}

// The model-view and projection OpenGL holds, as one row-vector matrix from object to clip
// coordinates.
std::vector<double> object_to_clip() {
    GLfloat mv[16], pr[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    std::vector<double> m(16, 0.0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) m[size_t(i * 4 + j)] += double(mv[i * 4 + k]) * double(pr[k * 4 + j]);
    return m;
}

// Whether a polygon covers no area on the screen through a matrix from object to clip
// coordinates. Selection counts a hit wherever a polygon reaches, also one collapsed to a line;
// a polygon reaching behind the eye is taken as covering some.
bool covers_no_area(const std::vector<double>& to_clip, const Vemo3DPolygon& polygon,
                    const std::vector<Vemo3DPoint>& points, std::vector<double>& outline) {
    outline.clear();
    for (const Vemo3DPolygonVertex& v : polygon.vertices) {
        const Vemo3DPoint& p = points[v.point];
        double c[4];
        for (int j = 0; j < 4; ++j)
            c[j] = p.x * to_clip[size_t(j)] + p.y * to_clip[size_t(4 + j)] + p.z * to_clip[size_t(8 + j)] +
                   to_clip[size_t(12 + j)];
        if (!(c[3] > 0.0)) return false;
        outline.push_back(c[0] / c[3]);
        outline.push_back(c[1] / c[3]);
    }
    return VemoMathTools::outline_covers_no_area(outline.data(), VemoLong(polygon.vertices.size()));
}

// The primitive of a surface by fill mode; false for a fill mode that draws no surface.
bool surface_primitive(vrx_FillMode fill, GLenum solid, GLenum& primitive) {
    switch (fill) {
        case vrx_FillMode_Points:
            primitive = GL_POINTS;
            return true;
        case vrx_FillMode_Lines:
            primitive = GL_LINE_LOOP;
            return true;
        case vrx_FillMode_Solid:
            primitive = solid;
            return true;
        default:
            return false;
    }
}

constexpr GLenum draw_primitives[] = {GL_POINTS,    GL_LINES,          GL_LINE_STRIP,   GL_LINE_LOOP,
                                      GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_POLYGON};

// Leaves the first texture unit active whatever happens on the others.
class FirstUnitAfter {
public:
    FirstUnitAfter() = default;
    ~FirstUnitAfter() { glActiveTexture(GL_TEXTURE0); }
    FirstUnitAfter(const FirstUnitAfter&) = delete;
    FirstUnitAfter& operator=(const FirstUnitAfter&) = delete;
};

}  // namespace

VemoGLCanvas* VemoGLRenderPort::canvas_texture(VemoCanvas* canvas, uint32_t key, VemoULong flags) {
    // Checked first: a slave of a canvas without pixels has a type that no key finds, so every
    // use would make another.
    if (canvas == nullptr || canvas->width <= 0 || canvas->height <= 0) return nullptr;
    VemoGLRenderTarget* const t = gl_target();
    auto* slave = static_cast<VemoGLCanvas*>(canvas->find_implementation(t, key, nullptr, true));
    if (slave == nullptr)
        slave = new VemoGLCanvas(t, canvas, flags);  // owned by the canvas and the target
    else
        slave->update_if_modified();
    return slave->slave_type == vrx_GLCanvas_None ? nullptr : slave;
}

void VemoGLRenderPort::end_surfaces() {
    if (surface_target == 0) return;
    glDisable(surface_target);
    surface_target = 0;
}

void VemoGLRenderPort::set_texture(VemoCanvas* canvas) {
    end_surfaces();
    VemoGLCanvas* const slave = canvas_texture(canvas, texture_key, texture_flags);
    if (slave == nullptr) {
        glDisable(GL_TEXTURE_2D);
        current_texture = nullptr;
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, slave->texture_name);
    current_texture = canvas;
    set_filters(GL_TEXTURE_2D, canvas, slave->uploaded_mipmaps);
    set_wraps(GL_TEXTURE_2D, texture_address_mode);
}

void VemoGLRenderPort::set_extra_texture_passes(std::vector<VemoExtraTexturePass>* passes) {
    const VemoLong units = gl_target()->texture_units;
    if (units < 2) return;
    if (passes == nullptr) {
        if (extra_texture_passes == nullptr) return;
        extra_texture_passes = nullptr;
        FirstUnitAfter first;
        for (VemoLong unit = 1; unit < units; ++unit) {
            glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            glDisable(GL_TEXTURE_2D);
        }
        return;
    }
    // The list is compared by identity: the caller owns it and changes it only with a new one.
    if (passes == extra_texture_passes) return;
    extra_texture_passes = passes;
    FirstUnitAfter first;
    size_t pass = 0;
    bool exhausted = false;
    for (VemoLong unit = 1; unit < units; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        if (exhausted || pass >= passes->size()) {
            glDisable(GL_TEXTURE_2D);
            continue;
        }
        const VemoExtraTexturePass& p = (*passes)[pass++];
        VemoCanvas* const canvas = p.get_texture();
        if (canvas == nullptr) {
            // A pass without texture ends the layers: this unit and every later one are off.
            glDisable(GL_TEXTURE_2D);
            exhausted = true;
            continue;
        }
        VemoGLCanvas* const slave = canvas_texture(canvas, texture_key, texture_flags);
        if (slave == nullptr) {
            // A canvas without pixels: this layer adds nothing, the later ones keep their units.
            glDisable(GL_TEXTURE_2D);
            continue;
        }
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, slave->texture_name);
        set_filters(GL_TEXTURE_2D, canvas, slave->uploaded_mipmaps);
        set_wraps(GL_TEXTURE_2D, p.address_mode);
        set_environment(p.color_op);
    }
}

VemoLong VemoGLRenderPort::get_max_texture_passes() {
    return gl_target()->texture_units;
}

void VemoGLRenderPort::set_texture_address_mode(vrx_TextureAddressMode mode) {
    if (mode == texture_address_mode) return;
    texture_address_mode = mode;
    set_wraps(GL_TEXTURE_2D, mode);
}

void VemoGLRenderPort::set_texture_color_operation(vrx_TextureColorOperation operation) {
    if (operation == texture_color_operation) return;
    texture_color_operation = operation;
    set_environment(operation);
}

void VemoGLRenderPort::draw(std::vector<VemoRenderVertex>& vertices, vrx_RenderDrawMode mode) {
    // A mode outside the interface's draws nothing, whatever the fill mode would make of it.
    if (mode < vrx_RenderDraw_Points || mode > vrx_RenderDraw_Polygon) return;
    end_surfaces();
    int32_t primitive = mode;
    if (fill_mode == vrx_FillMode_Points)
        primitive = vrx_RenderDraw_Points;
    else if (fill_mode == vrx_FillMode_Lines && primitive > vrx_RenderDraw_LineLoop)
        primitive = vrx_RenderDraw_LineLoop;
    const bool textured = current_texture != nullptr;
    const size_t extra_units =
        textured && extra_texture_passes != nullptr ? size_t(std::max<VemoLong>(gl_target()->texture_units - 1, 0)) : 0;
    const bool lit = gl_target()->state.lighting;
    const auto send = [&](const VemoRenderVertex& v) {
        glColor4f(std::min(v.color.red + v.specular.red, 1.0f), std::min(v.color.green + v.specular.green, 1.0f),
                  std::min(v.color.blue + v.specular.blue, 1.0f), v.color.alpha);
        if (textured) {
            glTexCoord2f(v.u, v.v);
            const size_t n = std::min(extra_units, v.extra_uv.size());
            for (size_t k = 0; k < n; ++k)
                glMultiTexCoord2f(GLenum(GL_TEXTURE1 + k), v.extra_uv[k].u, v.extra_uv[k].v);
        }
        if (lit) glNormal3f(v.normal.x, v.normal.y, v.normal.z);
        glVertex3f(v.position.x, v.position.y, v.position.z);
    };
    // A flat fan is filled in its centre's colour, as a polygon: OpenGL would give each of its
    // triangles the colour of the corner after the centre, so it goes as separate triangles
    // that start at the centre.
    if (primitive == vrx_RenderDraw_TriangleFan && gl_target()->state.flat_shading) {
        glBegin(GL_TRIANGLES);
        for (size_t k = 1; k + 1 < vertices.size(); ++k) {
            send(vertices[0]);
            send(vertices[k]);
            send(vertices[k + 1]);
        }
        glEnd();
        return;
    }
    glBegin(draw_primitives[primitive]);
    for (const VemoRenderVertex& v : vertices) send(v);
    glEnd();
}

void VemoGLRenderPort::bind_rectangle(VemoGLCanvas* slave, const VemoCanvas* canvas) {
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, slave->texture_name);
    // A rectangle texture keeps its parameters until the canvas's filters change.
    if (slave->rect_params_set && slave->rect_min_filter == canvas->min_filter &&
        slave->rect_mag_filter == canvas->mag_filter)
        return;
    if (!slave->rect_params_set) {
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    set_filters(GL_TEXTURE_RECTANGLE_ARB, canvas, false);
    slave->rect_params_set = true;
    slave->rect_min_filter = canvas->min_filter;
    slave->rect_mag_filter = canvas->mag_filter;
}

void VemoGLRenderPort::draw_surface(VemoCanvas* canvas, float x, float y, float z, float w, float h,
                                    VemoFARGBColor& color) {
    if (extra_texture_passes != nullptr) set_extra_texture_passes(nullptr);
    // The texture units hold the surface's textures afterwards, whatever was bound before; a
    // texture that set_texture left enabled is turned off with the surfaces'.
    if (current_texture != nullptr) {
        current_texture = nullptr;
        if (surface_target == 0) surface_target = GL_TEXTURE_2D;
    }
    VemoGLCanvas* const slave = canvas_texture(canvas, surface_key, surface_flags);
    if (slave == nullptr) return;
    const bool rectangle = slave->slave_type == vrx_GLCanvas_Rectangle;
    GLenum primitive = GL_POLYGON;
    if (!surface_primitive(fill_mode, rectangle ? GL_QUADS : GL_POLYGON, primitive)) return;

    const bool tiles = slave->slave_type == vrx_GLCanvas_Tiles;
    if (picking) {
        // Selection mode rasterises nothing: the corners alone make the same hits.
        if (tiles) {
            draw_tiles(slave, canvas, primitive, x, y, z, w, h);
            return;
        }
        glBegin(primitive);
        glVertex3f(x, y, z);
        glVertex3f(x + w, y, z);
        glVertex3f(x + w, y + h, z);
        glVertex3f(x, y + h, z);
        glEnd();
        return;
    }
    // The target stays enabled for the next surface, which usually has the same one; any other
    // drawing and the end of the frame turn it off. A rectangle target left on would hide a 2D one.
    const GLenum gl_target = rectangle ? GLenum(GL_TEXTURE_RECTANGLE_ARB) : GLenum(GL_TEXTURE_2D);
    if (surface_target != gl_target) {
        end_surfaces();
        glEnable(gl_target);
        surface_target = gl_target;
    }
    glNormal3f(0.0f, 0.0f, -1.0f);
    glColor4f(color.red, color.green, color.blue, color.alpha);
    // A surface out of sight (the far tiles of a plane) would cost a draw of its own for nothing.
    if (outside_view(x, y, z, w, h)) return;
    if (tiles) {
        draw_tiles(slave, canvas, primitive, x, y, z, w, h);
        return;
    }
    // One texture: its whole in texels for a rectangle texture, else up to the last texel.
    float umax = texture_end, vmax = texture_end;
    if (rectangle) {
        bind_rectangle(slave, canvas);
        umax = float(canvas->width);
        vmax = float(canvas->height);
    } else {
        glBindTexture(GL_TEXTURE_2D, slave->texture_name);
        set_filters(GL_TEXTURE_2D, canvas, slave->uploaded_mipmaps);
        set_wraps(GL_TEXTURE_2D, vrx_TextureAddress_Clamp);
    }
    glBegin(primitive);
    glTexCoord2f(0.0f, vmax);
    glVertex3f(x, y, z);
    glTexCoord2f(umax, vmax);
    glVertex3f(x + w, y, z);
    glTexCoord2f(umax, 0.0f);
    glVertex3f(x + w, y + h, z);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(x, y + h, z);
    glEnd();
}

bool VemoGLRenderPort::outside_view(float x, float y, float z, float w, float h) const {
    if (!model_view_known || !projection_known) return false;
    // In double, with all 16 elements as OpenGL has them (the hints play no part there).
    const float corners[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    const auto& a = model_view_matrix.m;
    const auto& b = projection_matrix.m;
    constexpr double margin = 1.0 + 1.0 / 1024.0;
    int beyond[6] = {};  // -x, +x, -y, +y, -z, +z
    for (const auto& c : corners) {
        const double v[4] = {c[0], c[1], z, 1.0};
        double e[4], p[4];
        for (int j = 0; j < 4; ++j) e[j] = v[0] * a[0][j] + v[1] * a[1][j] + v[2] * a[2][j] + v[3] * a[3][j];
        for (int j = 0; j < 4; ++j) p[j] = e[0] * b[0][j] + e[1] * b[1][j] + e[2] * b[2][j] + e[3] * b[3][j];
        const double cw = p[3];
        if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && cw > 0.0 && std::isfinite(cw)))
            return false;
        for (int k = 0; k < 3; ++k) {
            beyond[2 * k] += p[k] < -margin * cw;
            beyond[2 * k + 1] += p[k] > margin * cw;
        }
    }
    return std::find(std::begin(beyond), std::end(beyond), 4) != std::end(beyond);
}

void VemoGLRenderPort::draw_tiles(VemoGLCanvas* slave, const VemoCanvas* canvas, unsigned primitive, float x, float y,
                                  float z, float w, float h) {
    const VemoGLTileGrid& g = slave->grid;
    const float sx = w / float(canvas->width), sy = h / float(canvas->height);
    const float total = float(canvas->height) * sy;
    const float step_across = float(g.tile_width) * sx, step_down = float(g.tile_height) * sy;
    // Rows from the top: the canvas's first row lies at y + h.
    for (VemoLong j = 0; j < g.tiles_down; ++j) {
        const float a = float(j) * step_down;
        const float bottom = y + total - std::min(float(j + 1) * step_down, h);
        const float vmax = j == g.tiles_down - 1 ? g.last_row_fraction : texture_end;
        for (VemoLong i = 0; i < g.tiles_across; ++i) {
            const float b = float(i) * step_across;
            const float right = x + std::min(float(i + 1) * step_across, w);
            const float umax = i == g.tiles_across - 1 ? g.last_column_fraction : texture_end;
            if (picking) {
                glBegin(primitive);
                glVertex3f(x + b, y + total - a, z);
                glVertex3f(x + b, bottom, z);
                glVertex3f(right, bottom, z);
                glVertex3f(right, y + total - a, z);
                glEnd();
                continue;
            }
            glBindTexture(GL_TEXTURE_2D, slave->tile_names[size_t(j * g.tiles_across + i)]);
            set_filters(GL_TEXTURE_2D, canvas, slave->uploaded_mipmaps);
            set_wraps(GL_TEXTURE_2D, vrx_TextureAddress_Clamp);
            glBegin(primitive);
            glTexCoord2f(0.0f, 0.0f);
            glVertex3f(x + b, y + total - a, z);
            glTexCoord2f(0.0f, vmax);
            glVertex3f(x + b, bottom, z);
            glTexCoord2f(umax, vmax);
            glVertex3f(right, bottom, z);
            glTexCoord2f(umax, 0.0f);
            glVertex3f(right, y + total - a, z);
            glEnd();
        }
    }
}

void VemoGLRenderPort::start_surface_quad(VemoCanvas* canvas) {
    // A sequence left open would leave its texture target enabled under this one's.
    if (surface_quad_texture != nullptr) end_surface_quad();
    end_surfaces();
    // The window system's answer: a host's context (Qt's) is seen as well as the engine's own.
    surface_quad_context = VemoLnxGL::installed().current_context();
    if (extra_texture_passes != nullptr) set_extra_texture_passes(nullptr);
    surface_quad_canvas = canvas;
    VemoGLCanvas* const slave = canvas_texture(canvas, surface_quad_key, surface_quad_flags);
    surface_quad_texture = slave;
    if (slave == nullptr) return;
    if (slave->slave_type == vrx_GLCanvas_Rectangle) {
        glEnable(GL_TEXTURE_RECTANGLE_ARB);
        bind_rectangle(slave, canvas);
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, slave->texture_name);
    set_filters(GL_TEXTURE_2D, canvas, slave->uploaded_mipmaps);
    set_wraps(GL_TEXTURE_2D, vrx_TextureAddress_Clamp);
}

void VemoGLRenderPort::draw_surface_quad(Vemo3DPoint& p1, Vemo3DPoint& p2, Vemo3DPoint& p3, Vemo3DPoint& p4,
                                         VemoFARGBColor& color) {
    VemoGLCanvas* const slave = surface_quad_texture;
    if (slave == nullptr) return;
    // The texture was bound in the context current at the start; in another one its name means
    // nothing, or another texture.
    if (VemoLnxGL::installed().current_context() != surface_quad_context) return;
    const bool rectangle = slave->slave_type == vrx_GLCanvas_Rectangle;
    GLenum primitive = GL_POLYGON;
    if (!surface_primitive(fill_mode, rectangle ? GL_QUADS : GL_POLYGON, primitive)) return;
    // The canvas's bottom-left corner at p1, counter-clockwise to its top-left at p4.
    float umax = texture_end, vmax = texture_end;
    if (rectangle) {
        umax = float(slave->texture_width);
        vmax = float(slave->texture_height);
    }
    glNormal3f(0.0f, 0.0f, -1.0f);
    glColor4f(color.red, color.green, color.blue, color.alpha);
    glBegin(primitive);
    glTexCoord2f(0.0f, vmax);
    glVertex3f(p1.x, p1.y, p1.z);
    glTexCoord2f(umax, vmax);
    glVertex3f(p2.x, p2.y, p2.z);
    glTexCoord2f(umax, 0.0f);
    glVertex3f(p3.x, p3.y, p3.z);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(p4.x, p4.y, p4.z);
    glEnd();
}

void VemoGLRenderPort::end_surface_quad() {
    if (surface_quad_texture != nullptr)
        glDisable(surface_quad_texture->slave_type == vrx_GLCanvas_Rectangle ? GLenum(GL_TEXTURE_RECTANGLE_ARB)
                                                                              : GLenum(GL_TEXTURE_2D));
    surface_quad_texture = nullptr;
    surface_quad_canvas = nullptr;
    surface_quad_context = nullptr;
    current_texture = nullptr;
}

void VemoGLRenderPort::draw_shape_prepare_mat(Vemo3DMaterial* material, bool& flat, vrx_FillMode& fill) {
    flat = false;
    VemoCanvas* const texture = material->get_texture();
    const auto address_mode = vrx_TextureAddressMode(material->texture_address_mode);
    const auto color_operation = vrx_TextureColorOperation(material->texture_color_op);
    if (texture == nullptr) {
        if (current_texture != nullptr) set_texture(nullptr);
    } else if (texture == current_texture) {
        set_texture_address_mode(address_mode);
        set_texture_color_operation(color_operation);
    } else {
        texture_address_mode = address_mode;  // set_texture sets the wraps from it
        set_texture(texture);
        texture_color_operation = color_operation;
        set_environment(color_operation);
    }

    if (material->blend_src == vrx_BlendFunc_One && material->blend_dest == vrx_BlendFunc_Zero) {
        set_blend(vrx_Blend_Off);
    } else {
        set_blend(vrx_Blend_On);
        // Factors outside the table make no call, as set_blend_func refuses them.
        set_blend_func(vrx_BlendFunc(material->blend_src), vrx_BlendFunc(material->blend_dest));
    }

    const bool lit = material->light_mode == 2;
    if (lit) {
        enable_lighting();
        set_material(material->emission, material->diffuse, material->specular, material->ambient,
                     material->shininess);
    } else {
        disable_lighting();
    }

    fill = vrx_FillMode(material->fill_mode);

    if (lit) {
        // Lit polygons always interpolate; a flat material sends one normal a polygon instead.
        change_shade_mode(vrx_ShadeMode_Gouraud);
        flat = material->shade_mode == 0;
    } else {
        change_shade_mode(material->shade_mode == 0 ? vrx_ShadeMode_Flat : vrx_ShadeMode_Gouraud);
    }
}

void VemoGLRenderPort::draw_shape(Vemo3DShape* shape, bool& second_pass, VemoRendererOverrideVertexList* override_list) {
    end_surfaces();
    if (shape == nullptr) {
        second_pass = false;
        return;
    }
    VemoImpLock lock(*shape, VemoEngineImplementation::lock_read);  // given back whatever the drawing raises
    const bool lists = override_list == nullptr && (shape->flags & Vemo3DShape::cacheable) != 0 && !picking &&
                       !override_material_fill_mode && !VemoAnimPeriodical::quick_refresh;
    if (lists)
        draw_shape_lists(shape, second_pass);
    else
        draw_shape_immediate(shape, second_pass, override_list);
}

void VemoGLRenderPort::draw_shape_lists(Vemo3DShape* shape, bool& second_pass) {
    VemoGLRenderTarget* const t = gl_target();
    auto* cache = dynamic_cast<VemoGL3DShape*>(shape->find_implementation(t, 0, nullptr, false));
    if (cache == nullptr) cache = new VemoGL3DShape(t, shape);  // owned by the shape and the target
    const int16_t pass = second_pass ? 1 : 0;
    cache->prepare(pass, this);
    second_pass = pass == 0 && cache->has_second_pass;
    std::vector<VemoExtraTexturePassSet>& sets = shape->extra_pass_sets;
    for (const VemoGLVBuffer& run : cache->runs(pass)) {
        if (run.display_list == 0) continue;
        bool flat = false;
        draw_shape_prepare_mat(run.material, flat, fill_mode);
        const bool has_set = run.pass_set >= 0 && size_t(run.pass_set) < sets.size();
        set_extra_texture_passes(has_set ? &sets[size_t(run.pass_set)].passes : nullptr);
        if (run.two_sided)
            disable_faceculling();
        else
            enable_faceculling();
        if (run.material->light_mode == 0) {
            const VemoFARGBColor& c = run.material->diffuse;  // the colour of every vertex of the run
            glColor4f(c.red, c.green, c.blue, c.alpha);
        }
        glCallList(run.display_list);
    }
}

void VemoGLRenderPort::draw_shape_immediate(Vemo3DShape* shape, bool& second_pass,
                                            VemoRendererOverrideVertexList* override_list) {
    const VemoRendererOverrideVertexList none;
    const VemoRendererOverrideVertexList& o = override_list != nullptr ? *override_list : none;
    const std::vector<Vemo3DPoint>& points = o.points != nullptr ? *o.points : shape->points;
    const std::vector<Vemo3DVector>& normals = o.normals != nullptr ? *o.normals : shape->normals;
    const std::vector<VemoFARGBColor>& colors = o.colors != nullptr ? *o.colors : shape->colors;
    std::vector<VemoExtraTexturePassSet>& sets = shape->extra_pass_sets;
    const VemoGLShapeIndexCheck check(points.size(), normals.size(), colors.size(), sets.size());
    const bool second_pass_call = second_pass;
    const VemoLong units = gl_target()->texture_units;

    std::vector<double> to_clip, outline;  // while picking: the matrices and a polygon's outline
    Vemo3DMaterial* current = nullptr;
    bool skipped_for_second_pass = false;
    bool flat = false;
    bool vertex_normals = false;
    bool vertex_colors = false;
    for (size_t i = 0; i < shape->polygons.size(); ++i) {
        if (picking) glLoadName(GLuint(i));
        const Vemo3DPolygon& polygon = shape->polygons[i];
        Vemo3DMaterial* const material = polygon.get_material();
        if (material == nullptr || (polygon.flags & Vemo3DPolygon::hidden) != 0) continue;
        if (material != current) {
            const bool wants_second_pass = (material->flags & Vemo3DMaterial::second_pass) != 0;
            if (!second_pass_call && wants_second_pass) {
                skipped_for_second_pass = true;
                continue;
            }
            if (second_pass_call && !wants_second_pass) continue;
        }
        // Checked before anything of the polygon goes out, so no glBegin is left open.
        if (!check.drawable(polygon, *material)) continue;
        if (material != current) {
            vrx_FillMode fill = vrx_FillMode_Solid;
            draw_shape_prepare_mat(material, flat, fill);
            current = material;
            if (!override_material_fill_mode) fill_mode = fill;
            vertex_normals = VemoGLShapeIndexCheck::uses_vertex_normals(*material, normals.size());
            vertex_colors = VemoGLShapeIndexCheck::uses_vertex_colors(*material, colors.size());
        }

        if (polygon.extra_pass_set == -1) {
            if (extra_texture_passes != nullptr) set_extra_texture_passes(nullptr);
        } else {
            std::vector<VemoExtraTexturePass>* const passes = &sets[size_t(polygon.extra_pass_set)].passes;
            if (passes != extra_texture_passes) set_extra_texture_passes(passes);
        }

        if ((polygon.flags & Vemo3DPolygon::two_sided) != 0)
            disable_faceculling();
        else
            enable_faceculling();

        GLenum primitive = GL_POLYGON;
        if (!surface_primitive(fill_mode, GL_POLYGON, primitive)) continue;
        const VemoLong light_mode = material->light_mode;
        if (light_mode < 0 || light_mode > 2) continue;  // sends no vertex

        const bool textured = current_texture != nullptr;
        const size_t extra_units =
            textured && extra_texture_passes != nullptr ? size_t(std::max<VemoLong>(units - 1, 0)) : 0;
        const auto send = [&](const Vemo3DPolygonVertex& v) {
            if (textured) {
                glTexCoord2f(v.u, v.v);
                const size_t n = std::min(extra_units, v.extra_uvs.size());
                for (size_t k = 0; k < n; ++k)
                    glMultiTexCoord2f(GLenum(GL_TEXTURE1 + k), v.extra_uvs[k].u, v.extra_uvs[k].v);
            }
            const Vemo3DPoint& p = points[v.point];
            glVertex3f(p.x, p.y, p.z);
        };

        if (picking && primitive == GL_POLYGON) {
            if (to_clip.empty()) to_clip = object_to_clip();
            if (covers_no_area(to_clip, polygon, points, outline)) continue;
        }

        glBegin(primitive);
        if (light_mode == 1) {
            for (const Vemo3DPolygonVertex& v : polygon.vertices) {
                if (vertex_colors) {
                    const VemoFARGBColor& c = colors[v.color];
                    glColor4f(c.red, c.green, c.blue, c.alpha);
                } else {
                    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
                }
                send(v);
            }
        } else if (light_mode == 0) {
            const VemoFARGBColor& c = material->diffuse;
            glColor4f(c.red, c.green, c.blue, c.alpha);
            for (const Vemo3DPolygonVertex& v : polygon.vertices) send(v);
        } else if (shade_mode == vrx_ShadeMode_Flat || flat || !vertex_normals) {
            glNormal3f(polygon.normal.x, polygon.normal.y, polygon.normal.z);
            for (const Vemo3DPolygonVertex& v : polygon.vertices) send(v);
        } else {
            for (const Vemo3DPolygonVertex& v : polygon.vertices) {
                const Vemo3DVector& n = normals[v.normal];
                glNormal3f(n.x, n.y, n.z);
                send(v);
            }
        }
        glEnd();
    }
    // A second-pass call draws what a first-pass call left: nothing more is due.
    second_pass = skipped_for_second_pass;
}

// ---- picking ----

GLsizei VemoGLRenderPort::selection_buffer_words(VemoULong maximum_hits) {
    const uint64_t words = uint64_t(16) * maximum_hits;
    return GLsizei(std::min<uint64_t>(words, uint64_t(std::numeric_limits<GLsizei>::max())));
}

float VemoGLRenderPort::selection_depth(uint32_t word) {
    // 2^-31 maps the window depth's 32-bit range onto 0 to 2; in floats the last word rounds
    // up to 2^32, so the far plane lands on 1 exactly.
    return float(word) * 0x1p-31f - 1.0f;
}

void VemoGLRenderPort::start_picking(VemoULong maximum_hits) {
    // OpenGL refuses a new buffer in selection mode and would go on writing into the old one.
    abandon_picking();
    const GLsizei wanted = selection_buffer_words(maximum_hits);
    if (picking_buffer.size() < size_t(wanted)) {
        picking_buffer.clear();
        picking_buffer.shrink_to_fit();
        picking_buffer.resize(size_t(wanted));
    }
    picking = true;
    glSelectBuffer(GLsizei(picking_buffer.size()), picking_buffer.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushName(0);
}

void VemoGLRenderPort::set_picking_id(VemoULong id) {
    glLoadName(id);
}

std::vector<VemoPickHit>* VemoGLRenderPort::end_picking() {
    picking = false;
    hits.clear();
    const GLint records = glRenderMode(GL_RENDER);
    if (records <= 0) return &hits;  // -1: the buffer overflowed
    // Walk no further than the buffer, whatever the count says.
    const size_t size = picking_buffer.size();
    size_t at = 0;
    for (GLint r = 0; r < records && size - at >= 3; ++r) {
        const size_t names = picking_buffer[at];
        if (names > size - at - 3) break;
        VemoPickHit hit;
        hit.id = names > 0 ? picking_buffer[at + 3] : 0;
        hit.nearest_depth = selection_depth(picking_buffer[at + 1]);
        hit.farthest_depth = selection_depth(picking_buffer[at + 2]);
        hits.push_back(hit);
        at += 3 + names;
    }
    return &hits;
}

void VemoGLRenderPort::abandon_picking() {
    if (!picking) return;
    picking = false;
    glRenderMode(GL_RENDER);
    hits.clear();
}

VemoPickRequest* VemoGLRenderPort::get_pick_mode() {
    return gl_target()->get_pick_mode();
}

void VemoGLRenderPort::flush_pipeline() {
    if (!no_flush) glFlush();
}

void VemoGLRenderPort::enable_fog(bool on) {
    if (on) {
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glHint(GL_FOG_HINT, GL_DONT_CARE);
    } else {
        glDisable(GL_FOG);
    }
}

void VemoGLRenderPort::set_fog_density(float density) {
    glFogf(GL_FOG_DENSITY, density);
}

void VemoGLRenderPort::set_fog_color(const VemoFARGBColor& color) {
    GLfloat c[4];
    color_floats(color, c);
    glFogfv(GL_FOG_COLOR, c);
}

void VemoGLRenderPort::set_fog_range(float start, float end) {
    glFogf(GL_FOG_START, start);
    glFogf(GL_FOG_END, end);
}

void VemoGLRenderPort::enable_texture_persp(bool on) {
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, on ? GL_NICEST : GL_FASTEST);
}

void VemoGLRenderPort::enable_override_viewport_bounds(const VemoRect& rect) {
    override_rect = rect;
    override_viewport_bounds = true;
    // What is drawn from now on goes into the rectangle; outside a frame, the next frame sends it.
    if (in_frame) send_viewport();
}

void VemoGLRenderPort::disable_override_viewport_bounds() {
    override_viewport_bounds = false;
    if (in_frame) send_viewport();
}
