#include "Graphics/Renderers/VemoGLRenderPort.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Application/VemoWindow.h"
#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoGLRenderTarget.h"

namespace {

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

    // The viewport: the bounds (from 0, 0 when glVP_zerobased), cut to the override rectangle
    // when that overlaps them, placed from the bottom of the window as OpenGL counts.
    VemoRect b = bounds;
    if (glVP_zerobased) b = VemoRect{0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top};
    if (override_viewport_bounds) {
        const VemoRect& o = override_rect;
        if (o.top < b.bottom && o.left < b.right && o.bottom > b.top && o.right > b.left)
            b = VemoRect{std::max(b.left, o.left), std::max(b.top, o.top), std::min(b.right, o.right),
                         std::min(b.bottom, o.bottom)};
    }
    const VemoGLBox viewport = box_of(b);
    glViewport(viewport.x, viewport.y, viewport.width, viewport.height);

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
    state.face_culling = true;
    current_texture = nullptr;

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
    return true;
}

void VemoGLRenderPort::end_render() {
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
    // OpenGL gives the bottom row first; the canvas keeps the top row first.
    const size_t row_bytes = size_t(w) * 4;
    uint8_t* const out = reinterpret_cast<uint8_t*>(canvas.pixels);
    for (VemoLong y = 0; y < h; ++y)
        std::memcpy(out + size_t(y) * row_bytes, rows.data() + size_t(h - 1 - y) * row_bytes, row_bytes);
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
    if (rect == nullptr) {
        if (clipping_on) {
            glClear(mask);
        } else {
            glEnable(GL_SCISSOR_TEST);
            clear_box(mask, box_of(bounds));
            glDisable(GL_SCISSOR_TEST);
        }
    } else {
        const VemoRect r{std::max(rect->left + bounds.left, bounds.left), std::max(rect->top + bounds.top, bounds.top),
                         std::min(rect->right + bounds.left, bounds.right),
                         std::min(rect->bottom + bounds.top, bounds.bottom)};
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
}

void VemoGLRenderPort::set_projection(VemoMatrix_4x4& matrix) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(matrix.data());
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
    glShadeModel(mode == vrx_ShadeMode_Flat ? GL_FLAT : GL_SMOOTH);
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

// Textures, drawing and picking come with the canvas textures and display lists; until then
// they draw nothing.
void VemoGLRenderPort::set_texture(VemoCanvas*) {}

void VemoGLRenderPort::set_extra_texture_passes(std::vector<VemoExtraTexturePass>*) {}

VemoLong VemoGLRenderPort::get_max_texture_passes() {
    return gl_target()->texture_units;
}

void VemoGLRenderPort::set_texture_address_mode(vrx_TextureAddressMode mode) {
    texture_address_mode = mode;
}

void VemoGLRenderPort::set_texture_color_operation(vrx_TextureColorOperation operation) {
    texture_color_operation = operation;
}

void VemoGLRenderPort::draw(std::vector<VemoRenderVertex>&, vrx_RenderDrawMode) {}

void VemoGLRenderPort::draw_surface(VemoCanvas*, float, float, float, float, float, VemoFARGBColor&) {}

void VemoGLRenderPort::start_surface_quad(VemoCanvas*) {}

void VemoGLRenderPort::end_surface_quad() {}

void VemoGLRenderPort::draw_surface_quad(Vemo3DPoint&, Vemo3DPoint&, Vemo3DPoint&, Vemo3DPoint&, VemoFARGBColor&) {}

void VemoGLRenderPort::draw_shape(Vemo3DShape*, bool&, VemoRendererOverrideVertexList*) {}

void VemoGLRenderPort::start_picking(VemoULong) {}

std::vector<VemoPickHit>* VemoGLRenderPort::end_picking() {
    hits.clear();
    return &hits;
}

void VemoGLRenderPort::set_picking_id(VemoULong) {}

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
}

void VemoGLRenderPort::disable_override_viewport_bounds() {
    override_viewport_bounds = false;
}
