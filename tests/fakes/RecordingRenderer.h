// A renderer interface that draws nothing and logs every call: the operation, its slot and its
// arguments, deep-copied (matrices, rectangles, colours, points, vertex lists, override lists),
// with objects passed by pointer kept by identity. The getters answer what the test sets.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Graphics/Renderers/VemoRendererInterface.h"

struct RecordedOverride {
    bool has_points = false, has_normals = false, has_colors = false;
    std::vector<Vemo3DPoint> points;
    std::vector<Vemo3DVector> normals;
    std::vector<VemoFARGBColor> colors;
};

struct RecordedCall {
    int slot = -1;
    std::string op;
    std::vector<double> numbers;  // integers, floats, bools and enumerations, in argument order
    std::vector<VemoFARGBColor> colors;
    std::vector<VemoRect> rects;  // a null rectangle logs nothing here and sets null_rect
    bool null_rect = false;
    std::optional<VemoMatrix_4x4> matrix;
    std::vector<Vemo3DPoint> points;
    std::vector<Vemo3DVector> vectors;
    std::vector<VemoRenderVertex> vertices;
    std::vector<const void*> objects;  // canvases, shapes, pass lists: by identity
    std::optional<RecordedOverride> override_list;
};

class RecordingRenderer : public VemoRendererInterface {
public:
    RecordingRenderer() = default;
    ~RecordingRenderer() = default;

    // Answers of the getters.
    VemoULong requirement_flags = 0;
    VemoRect view_bounds{0, 0, 640, 480};
    VemoLong max_lights = 8;
    VemoLong max_texture_passes = 4;
    VemoPickRequest* pick_mode = nullptr;
    std::vector<VemoPickHit> pick_hits;
    bool shape_has_second_pass = false;  // what draw_shape leaves in its flag after a first-pass call

    std::vector<RecordedCall> log;

    // The names of the logged operations in order, optionally only those named in `only`.
    std::vector<std::string> ops(const std::vector<std::string>& only = {}) const {
        std::vector<std::string> out;
        for (const auto& c : log)
            if (only.empty() || std::find(only.begin(), only.end(), c.op) != only.end()) out.push_back(c.op);
        return out;
    }
    // Every matrix handed to set_model_view, in order.
    std::vector<VemoMatrix_4x4> model_views() const {
        std::vector<VemoMatrix_4x4> out;
        for (const auto& c : log)
            if (c.op == "set_model_view") out.push_back(*c.matrix);
        return out;
    }

    VemoULong get_requirement_flags() override {
        add(0, "get_requirement_flags");
        return requirement_flags;
    }
    void get_view_bounds(VemoRect& bounds) override {
        add(1, "get_view_bounds");
        bounds = view_bounds;
    }
    void clear_all_buffers(VemoFARGBColor& color) override { add(2, "clear_all_buffers").colors = {color}; }
    void clear_colorbuffer(VemoFARGBColor& color, VemoRect* rect) override {
        auto& c = add(3, "clear_colorbuffer");
        c.colors = {color};
        keep_rect(c, rect);
    }
    void clear_zbuffer(VemoRect* rect) override { keep_rect(add(4, "clear_zbuffer"), rect); }
    void set_zbuffer_write(vrx_ZBufferWrite write) override {
        add(5, "set_zbuffer_write").numbers = {double(write)};
    }
    void set_zbuffer_test(vrx_ZBufferTest test) override {
        add(6, "set_zbuffer_test").numbers = {double(test)};
    }
    void set_zbuffer_func(vrx_ZBufferFunc func) override {
        add(7, "set_zbuffer_func").numbers = {double(func)};
    }
    void enable_clipping_rect(bool on) override { add(8, "enable_clipping_rect").numbers = {double(on)}; }
    void set_clipping_rect(const VemoRect& rect) override { add(9, "set_clipping_rect").rects = {rect}; }
    void set_model_view(VemoMatrix_4x4& matrix) override { add(10, "set_model_view").matrix = matrix; }
    void set_projection(VemoMatrix_4x4& matrix) override { add(11, "set_projection").matrix = matrix; }
    void enable_lighting() override { add(12, "enable_lighting"); }
    void disable_lighting() override { add(13, "disable_lighting"); }
    VemoLong get_max_lights() override {
        add(14, "get_max_lights");
        return max_lights;
    }
    void start_light_edit() override { add(15, "start_light_edit"); }
    void end_light_edit() override { add(16, "end_light_edit"); }
    void enable_light(VemoLong light) override { add(17, "enable_light").numbers = {double(light)}; }
    void disable_light(VemoLong light) override { add(18, "disable_light").numbers = {double(light)}; }
    void set_light_type(VemoLong light, vrx_LightType type) override {
        add(19, "set_light_type").numbers = {double(light), double(type)};
    }
    void set_light_pos(VemoLong light, Vemo3DPoint& position) override {
        auto& c = add(20, "set_light_pos");
        c.numbers = {double(light)};
        c.points = {position};
    }
    void set_light_dir(VemoLong light, Vemo3DVector& direction) override {
        auto& c = add(21, "set_light_dir");
        c.numbers = {double(light)};
        c.vectors = {direction};
    }
    void set_light_ambient(VemoLong light, VemoFARGBColor& color) override {
        light_color(22, "set_light_ambient", light, color);
    }
    void set_light_diffuse(VemoLong light, VemoFARGBColor& color) override {
        light_color(23, "set_light_diffuse", light, color);
    }
    void set_light_specular(VemoLong light, VemoFARGBColor& color) override {
        light_color(24, "set_light_specular", light, color);
    }
    void set_light_attenuation(VemoLong light, float range, float constant, float linear,
                               float quadratic) override {
        add(25, "set_light_attenuation").numbers = {double(light), range, constant, linear, quadratic};
    }
    void set_light_spot_cutoff(VemoLong light, float degrees) override {
        add(26, "set_light_spot_cutoff").numbers = {double(light), degrees};
    }
    void set_light_spot_exponent(VemoLong light, float exponent) override {
        add(27, "set_light_spot_exponent").numbers = {double(light), exponent};
    }
    void set_light_global_ambient(VemoFARGBColor& color) override {
        add(28, "set_light_global_ambient").colors = {color};
    }
    void set_material(VemoFARGBColor& emission, VemoFARGBColor& diffuse, VemoFARGBColor& specular,
                      VemoFARGBColor& ambient, float shininess) override {
        auto& c = add(29, "set_material");
        c.colors = {emission, diffuse, specular, ambient};
        c.numbers = {shininess};
    }
    void set_blend(vrx_Blend blend) override { add(30, "set_blend").numbers = {double(blend)}; }
    void set_blend_func(vrx_BlendFunc source, vrx_BlendFunc destination) override {
        add(31, "set_blend_func").numbers = {double(source), double(destination)};
    }
    void set_override_material_fill_mode(bool on) override {
        add(32, "set_override_material_fill_mode").numbers = {double(on)};
    }
    void set_fill_mode(vrx_FillMode mode) override { add(33, "set_fill_mode").numbers = {double(mode)}; }
    void set_shade_mode(vrx_ShadeMode mode) override { add(34, "set_shade_mode").numbers = {double(mode)}; }
    void enable_faceculling() override { add(35, "enable_faceculling"); }
    void disable_faceculling() override { add(36, "disable_faceculling"); }
    void set_texture(VemoCanvas* canvas) override { add(37, "set_texture").objects = {canvas}; }
    void set_extra_texture_passes(std::vector<VemoExtraTexturePass>* passes) override {
        add(38, "set_extra_texture_passes").objects = {passes};
    }
    VemoLong get_max_texture_passes() override {
        add(39, "get_max_texture_passes");
        return max_texture_passes;
    }
    void set_texture_address_mode(vrx_TextureAddressMode mode) override {
        add(40, "set_texture_address_mode").numbers = {double(mode)};
    }
    void set_texture_color_operation(vrx_TextureColorOperation operation) override {
        add(41, "set_texture_color_operation").numbers = {double(operation)};
    }
    void draw(std::vector<VemoRenderVertex>& vertices, vrx_RenderDrawMode mode) override {
        auto& c = add(42, "draw");
        c.vertices = vertices;
        c.numbers = {double(mode)};
    }
    void draw_surface(VemoCanvas* canvas, float x, float y, float z, float width, float height,
                      VemoFARGBColor& color) override {
        auto& c = add(43, "draw_surface");
        c.objects = {canvas};
        c.numbers = {x, y, z, width, height};
        c.colors = {color};
    }
    void start_surface_quad(VemoCanvas* canvas) override { add(44, "start_surface_quad").objects = {canvas}; }
    void end_surface_quad() override { add(45, "end_surface_quad"); }
    void draw_surface_quad(Vemo3DPoint& p1, Vemo3DPoint& p2, Vemo3DPoint& p3, Vemo3DPoint& p4,
                           VemoFARGBColor& color) override {
        auto& c = add(46, "draw_surface_quad");
        c.points = {p1, p2, p3, p4};
        c.colors = {color};
    }
    void draw_shape(Vemo3DShape* shape, bool& second_pass,
                    VemoRendererOverrideVertexList* override_list) override {
        auto& c = add(47, "draw_shape");
        c.objects = {shape};
        c.numbers = {double(second_pass)};
        if (override_list) {
            RecordedOverride o;
            if ((o.has_points = override_list->points != nullptr)) o.points = *override_list->points;
            if ((o.has_normals = override_list->normals != nullptr)) o.normals = *override_list->normals;
            if ((o.has_colors = override_list->colors != nullptr)) o.colors = *override_list->colors;
            c.override_list = std::move(o);
        }
        second_pass = second_pass ? false : shape_has_second_pass;
    }
    void start_picking(VemoULong maximum_hits) override {
        add(48, "start_picking").numbers = {double(maximum_hits)};
    }
    std::vector<VemoPickHit>* end_picking() override {
        add(49, "end_picking");
        returned_hits = pick_hits;
        return &returned_hits;
    }
    void set_picking_id(VemoULong id) override { add(50, "set_picking_id").numbers = {double(id)}; }
    VemoPickRequest* get_pick_mode() override {
        add(51, "get_pick_mode");
        return pick_mode;
    }
    void flush_pipeline() override { add(52, "flush_pipeline"); }
    void enable_fog(bool on) override { add(53, "enable_fog").numbers = {double(on)}; }
    void set_fog_density(float density) override { add(54, "set_fog_density").numbers = {density}; }
    void set_fog_color(const VemoFARGBColor& color) override { add(55, "set_fog_color").colors = {color}; }
    void set_fog_range(float start, float end) override { add(56, "set_fog_range").numbers = {start, end}; }
    void enable_texture_persp(bool on) override { add(57, "enable_texture_persp").numbers = {double(on)}; }
    void enable_override_viewport_bounds(const VemoRect& rect) override {
        add(58, "enable_override_viewport_bounds").rects = {rect};
    }
    void disable_override_viewport_bounds() override { add(59, "disable_override_viewport_bounds"); }

private:
    RecordedCall& add(int slot, const char* op) {
        log.push_back(RecordedCall{});
        log.back().slot = slot;
        log.back().op = op;
        return log.back();
    }
    static void keep_rect(RecordedCall& c, const VemoRect* rect) {
        if (rect)
            c.rects = {*rect};
        else
            c.null_rect = true;
    }
    void light_color(int slot, const char* op, VemoLong light, const VemoFARGBColor& color) {
        auto& c = add(slot, op);
        c.numbers = {double(light)};
        c.colors = {color};
    }

    std::vector<VemoPickHit> returned_hits;
};
