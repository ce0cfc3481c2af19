#include "Graphics/Pipeline/VemoPipeline.h"

#include <algorithm>

#include "Core/VemoError.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "Graphics/Renderers/VemoVRXCanvas.h"

// ---- point pool ----

VemoPipePointBuffer::VemoPipePointBuffer() {
    segment = -1;
    next_segment();
    save_position();
}

VemoPipePointBuffer::~VemoPipePointBuffer() {
    for (VemoPipePointBufferSegment* s : segments) delete s;
}

void VemoPipePointBuffer::next_segment() {
    ++segment;
    if (segment == VemoLong(segments.size())) {
        // Value-initialised: a fresh record reads as zeros (normal w 0 included), never as garbage.
        segments.push_back(new VemoPipePointBufferSegment());
    }
    count = 0;
    cursor = segments[size_t(segment)]->points;
}

VemoPipePoint* VemoPipePointBuffer::get_points(VemoLong n) {
    // Checked before anything moves, so a refused request leaves the pool as it was.
    if (n > VemoPipePointBufferSegment::size) VEMO_RAISE(vrx_Err_PointBufferFull);
    if (count + n > VemoPipePointBufferSegment::size) next_segment();
    VemoPipePoint* first = cursor;
    count += n;
    cursor += n;
    return first;
}

VemoPipePoint* VemoPipePointBuffer::do_reserve_points(VemoLong n) {
    if (n > VemoPipePointBufferSegment::size) VEMO_RAISE(vrx_Err_PointBufferFull);
    next_segment();
    return cursor;
}

void VemoPipePointBuffer::rewind() {
    segment = 0;
    count = 0;
    cursor = segments[0]->points;
}

// ---- polygon pool ----

VemoPipePolygonBuffer::VemoPipePolygonBuffer() {
    segment = -1;
    next_segment();
}

VemoPipePolygonBuffer::~VemoPipePolygonBuffer() {
    for (VemoPipePolygonBufferSegment* s : segments) delete s;
}

void VemoPipePolygonBuffer::next_segment() {
    ++segment;
    if (segment == VemoLong(segments.size())) segments.push_back(new VemoPipePolygonBufferSegment());
    count = 0;
    cursor = segments[size_t(segment)]->polygons;
}

VemoPipePolygon* VemoPipePolygonBuffer::get_polygon() {
    if (count + 1 > VemoPipePolygonBufferSegment::size) next_segment();
    ++count;
    return cursor++;
}

void VemoPipePolygonBuffer::give_back_polygon() {
    --count;
    --cursor;
}

void VemoPipePolygonBuffer::rewind() {
    segment = 0;
    count = 0;
    cursor = segments[0]->polygons;
}

void VemoPipePolygonBuffer::start_walk() {
    read_count = 0;
    read_segment = 0;
    cursor = segments[0]->polygons;
}

VemoPipePolygon* VemoPipePolygonBuffer::next_polygon() {
    if (read_segment == segment && read_count == count) return nullptr;
    VemoPipePolygon* polygon = cursor;
    ++read_count;
    ++cursor;
    if (read_count >= VemoPipePolygonBufferSegment::size && read_segment != segment) {
        ++read_segment;
        read_count = 0;
        cursor = segments[size_t(read_segment)]->polygons;
    }
    return polygon;
}

// ---- lifecycle ----

VemoPipeline::VemoPipeline(VemoPipe2RendererInterface* owner)
    : model_view(VemoMatrix_4x4::identity()), projection(VemoMatrix_4x4::identity()), port(owner) {
    model_view.invert(inv_model_view);
    if (buffer_user == 0) {
        point_buffer = new VemoPipePointBuffer();
        poly_buffer = new VemoPipePolygonBuffer();
        clip_tab_buffer = new VemoPipePoint*[32]();
        clip_tab_buffer_size = 32;
    }
    ++buffer_user;
}

VemoPipeline::~VemoPipeline() {
    if (--buffer_user == 0) {
        delete point_buffer;
        delete poly_buffer;
        delete[] clip_tab_buffer;
        point_buffer = nullptr;
        poly_buffer = nullptr;
        clip_tab_buffer = nullptr;
        clip_tab_buffer_size = 0;
    }
}

void VemoPipeline::begin(uint16_t flags) {
    begin_flags = flags;
    picking = false;
    blend = false;
    texture = nullptr;
    restart_queue();
    update_view_fit();  // the view may have changed size since the override was set
}

void VemoPipeline::restart_queue() {
    point_buffer->rewind();
    poly_buffer->rewind();
}

void VemoPipeline::end() {}

// ---- state ----

VemoULong VemoPipeline::get_requirement_flags() { return 0; }
void VemoPipeline::get_view_bounds(VemoRect& bounds) { port->get_view_bounds(bounds); }

void VemoPipeline::clear_all_buffers(VemoFARGBColor& color) {
    clear_colorbuffer(color, nullptr);
    clear_zbuffer(nullptr);
}

void VemoPipeline::clear_colorbuffer(VemoFARGBColor& color, VemoRect* rect) {
    VemoRect in_area{0, 0, 0, 0};
    if (!fit_.on)
        port->clear_colorbuffer(color, rect);
    else if (clear_in_area(rect, in_area))
        port->clear_colorbuffer(color, &in_area);
}

void VemoPipeline::clear_zbuffer(VemoRect* rect) {
    VemoRect in_area{0, 0, 0, 0};
    if (!fit_.on)
        port->clear_zbuffer(rect);
    else if (clear_in_area(rect, in_area))
        port->clear_zbuffer(&in_area);
}
void VemoPipeline::set_zbuffer_write(vrx_ZBufferWrite write) { port->set_zbuffer_write(write); }
void VemoPipeline::set_zbuffer_test(vrx_ZBufferTest test) { port->set_zbuffer_test(test); }
void VemoPipeline::set_zbuffer_func(vrx_ZBufferFunc func) { port->set_zbuffer_func(func); }
void VemoPipeline::enable_clipping_rect(bool) {}
void VemoPipeline::set_clipping_rect(const VemoRect&) {}

void VemoPipeline::set_model_view(VemoMatrix_4x4& matrix) {
    model_view = matrix;
    // A singular matrix leaves the former inverse in place: the lighting keeps a usable one.
    model_view.invert(inv_model_view);
}

void VemoPipeline::set_projection(VemoMatrix_4x4& matrix) { projection = matrix; }
void VemoPipeline::enable_lighting() { lighting = true; }
void VemoPipeline::disable_lighting() { lighting = false; }
VemoLong VemoPipeline::get_max_lights() { return max_lights; }
void VemoPipeline::start_light_edit() {}
void VemoPipeline::end_light_edit() {}

void VemoPipeline::enable_light(VemoLong light) {
    if (VemoPipeLight* l = light_at(light)) l->enabled = true;
}

void VemoPipeline::disable_light(VemoLong light) {
    if (VemoPipeLight* l = light_at(light)) l->enabled = false;
}

void VemoPipeline::set_light_type(VemoLong light, vrx_LightType type) {
    if (VemoPipeLight* l = light_at(light)) l->type = type;
}

void VemoPipeline::set_light_pos(VemoLong light, Vemo3DPoint& position) {
    if (VemoPipeLight* l = light_at(light)) {
        l->pos[0] = position.x;
        l->pos[1] = position.y;
        l->pos[2] = position.z;
        l->pos[3] = position.w;
    }
}

void VemoPipeline::set_light_dir(VemoLong light, Vemo3DVector& direction) {
    if (VemoPipeLight* l = light_at(light)) {
        l->dir[0] = direction.x;
        l->dir[1] = direction.y;
        l->dir[2] = direction.z;
        l->dir[3] = direction.w;
    }
}

void VemoPipeline::set_light_ambient(VemoLong light, VemoFARGBColor& color) {
    if (VemoPipeLight* l = light_at(light)) l->ambient = color;
}

void VemoPipeline::set_light_diffuse(VemoLong light, VemoFARGBColor& color) {
    if (VemoPipeLight* l = light_at(light)) l->diffuse = color;
}

void VemoPipeline::set_light_specular(VemoLong light, VemoFARGBColor& color) {
    if (VemoPipeLight* l = light_at(light)) l->specular = color;
}

void VemoPipeline::set_light_attenuation(VemoLong light, float range, float constant, float linear, float quadratic) {
    if (VemoPipeLight* l = light_at(light)) {
        l->constant_att = constant;
        l->linear_att = linear;
        l->quadratic_att = quadratic;
        l->inv_range = 1.0f / range;
    }
}

void VemoPipeline::set_light_spot_cutoff(VemoLong light, float degrees) {
    if (VemoPipeLight* l = light_at(light)) l->spot_cutoff = degrees;
}

void VemoPipeline::set_light_spot_exponent(VemoLong light, float exponent) {
    if (VemoPipeLight* l = light_at(light)) l->spot_exponent = exponent;
}

void VemoPipeline::set_light_global_ambient(VemoFARGBColor& color) { global_ambient = color; }

void VemoPipeline::set_material(VemoFARGBColor& emission, VemoFARGBColor& diffuse, VemoFARGBColor& specular,
                                VemoFARGBColor& ambient, float shininess) {
    mat_emission = emission;
    mat_diffuse = diffuse;
    mat_specular = specular;
    mat_ambient = ambient;
    mat_shininess = shininess;
}

void VemoPipeline::set_blend(vrx_Blend value) { blend = value == vrx_Blend_On; }

void VemoPipeline::set_blend_func(vrx_BlendFunc source, vrx_BlendFunc destination) {
    // The rasterizers index their factor tables by these values without a bound.
    if (!valid_blend_func(source) || !valid_blend_func(destination)) return;
    blend_src = source;
    blend_dst = destination;
}

void VemoPipeline::set_override_material_fill_mode(bool on) { override_material_fill = on; }
void VemoPipeline::set_fill_mode(vrx_FillMode mode) { fill_mode = mode; }
void VemoPipeline::set_shade_mode(vrx_ShadeMode mode) { shade_mode = mode; }
void VemoPipeline::enable_faceculling() { faceculling = true; }
void VemoPipeline::disable_faceculling() { faceculling = false; }

void VemoPipeline::set_texture(VemoCanvas* canvas) {
    if (canvas == nullptr) {
        texture = nullptr;
        return;
    }
    VemoVRXCanvas* slave = VemoVRXCanvas::find_or_make(port->get_target(), canvas, VemoVRXCanvas::texture_lookup_mask,
                                                       VemoVRXCanvas::texture_request);
    // A canvas without pixels has no block: the polygons go untextured.
    texture = slave->record(0);
}

void VemoPipeline::set_extra_texture_passes(std::vector<VemoExtraTexturePass>*) {}
VemoLong VemoPipeline::get_max_texture_passes() { return 0; }
void VemoPipeline::set_texture_address_mode(vrx_TextureAddressMode) {}
void VemoPipeline::set_texture_color_operation(vrx_TextureColorOperation operation) { color_operation = operation; }
void VemoPipeline::start_surface_quad(VemoCanvas*) {}
void VemoPipeline::end_surface_quad() {}
void VemoPipeline::draw_surface_quad(Vemo3DPoint&, Vemo3DPoint&, Vemo3DPoint&, Vemo3DPoint&, VemoFARGBColor&) {}
void VemoPipeline::flush_pipeline() { port->flush_pipeline(); }
void VemoPipeline::enable_fog(bool) {}
void VemoPipeline::set_fog_density(float) {}
void VemoPipeline::set_fog_color(const VemoFARGBColor&) {}
void VemoPipeline::set_fog_range(float, float) {}
void VemoPipeline::enable_texture_persp(bool) {}

// ---- the override viewport ----

void VemoPipeline::enable_override_viewport_bounds(const VemoRect& rect) {
    override_viewport = true;
    override_rect = rect;
    update_view_fit();
}

void VemoPipeline::disable_override_viewport_bounds() {
    override_viewport = false;
    fit_.on = false;
}

void VemoPipeline::update_view_fit() {
    fit_.on = false;
    if (!override_viewport) return;
    VemoRect view{0, 0, 0, 0};
    port->get_view_bounds(view);
    const VemoRect& o = override_rect;
    if (!(o.top < view.bottom && o.left < view.right && o.bottom > view.top && o.right > view.left)) return;
    // The part of the view the rectangle covers, in buffer pixels.
    const VemoRect area{std::max(o.left, view.left) - view.left, std::max(o.top, view.top) - view.top,
                        std::min(o.right, view.right) - view.left, std::min(o.bottom, view.bottom) - view.top};
    // The port maps device x to pixels as (x + 1) * xs with xs 0.1 less than half the view's
    // width (y likewise, downwards). The area takes -1 ... 1 to 0.05 inside its left (top) edge
    // and 0.25 inside its right (bottom) one, so that truncation keeps every pixel in the area.
    const float xs = float(view.right - view.left) * 0.5f - 0.1f;
    const float ys = float(view.bottom - view.top) * 0.5f - 0.1f;
    const float hx = float(area.right - area.left) * 0.5f - 0.15f;
    const float hy = float(area.bottom - area.top) * 0.5f - 0.15f;
    if (!(xs > 0.0f) || !(ys > 0.0f)) return;
    fit_.on = true;
    fit_.area = area;
    fit_.scale_x = hx / xs;
    fit_.offset_x = (float(area.left) + 0.05f + hx) / xs - 1.0f;
    fit_.scale_y = hy / ys;
    fit_.offset_y = 1.0f - (float(area.top) + 0.05f + hy) / ys;
}

void VemoPipeline::fit_to_area(VemoPipePoint* points, VemoLong count) const {
    for (VemoLong i = 0; i < count; ++i) {
        points[i].x = points[i].x * fit_.scale_x + fit_.offset_x;
        points[i].y = points[i].y * fit_.scale_y + fit_.offset_y;
    }
}

bool VemoPipeline::clear_in_area(VemoRect* rect, VemoRect& out) const {
    const VemoRect& a = fit_.area;
    if (rect == nullptr) {
        out = a;
    } else {
        out = VemoRect{std::max(rect->left + a.left, a.left), std::max(rect->top + a.top, a.top),
                       std::min(rect->right + a.left, a.right), std::min(rect->bottom + a.top, a.bottom)};
    }
    return out.left < out.right && out.top < out.bottom;
}

// ---- building a polygon ----

VemoPipePoint* VemoPipeline::start_gen_polygon(VemoLong count, VemoLong fill) {
    point_buffer->save_position();
    gen_fill = fill;
    gen_count = count;
    gen_points = point_buffer->get_points(count);
    gen_cursor = gen_points;
    return gen_points;
}
