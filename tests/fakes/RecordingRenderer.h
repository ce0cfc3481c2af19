// A renderer interface that draws nothing and logs every call: the operation, its slot and its
// arguments, deep-copied (matrices, rectangles, colours, points, vertex lists, override lists),
// with objects passed by pointer kept by identity. The getters answer what the test sets.
// end_picking answers in one of three ways (pick_hits_mode): the same fixed hits every time, the
// next of a queue of scripted hit lists, or hits found geometrically, the way OpenGL's selection
// finds them, from what was drawn between start_picking and end_picking. draw_shape keeps the
// two-pass contract of the real renderers: from the polygons' materials it chooses the
// polygons of the pass, logs their indices and, while picking, names each polygon by its index.
#pragma once

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "Engines/VemoImpLock.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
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
    std::vector<size_t> polygons;  // draw_shape: the indices of the polygons drawn, in order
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
    std::vector<VemoPickHit> pick_hits;  // the answer of every end_picking in Fixed mode

    enum class PickHits {
        Fixed,      // end_picking returns pick_hits
        Scripted,   // end_picking returns the front of scripted_hits and drops it (empty when none)
        Geometric,  // end_picking returns the hits of what was drawn since start_picking
    };
    PickHits pick_hits_mode = PickHits::Fixed;
    std::deque<std::vector<VemoPickHit>> scripted_hits;
    // Geometric hits: each draw and draw_surface while picking is transformed by the current
    // model-view and projection matrices (all 16 entries, as OpenGL loads them), clipped to
    // w > pick_w_epsilon and tested against the square -1..1 of x/w and y/w. A drawing that
    // overlaps the square is hit; its depth range is z/w over the clipped part (not clipped to the
    // near and far planes). As with OpenGL's name stack, hits under one picking id merge into one
    // record until the id is set again; drawings before the first set_picking_id carry id 0.
    float pick_w_epsilon = 1e-5f;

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
    void set_model_view(VemoMatrix_4x4& matrix) override {
        add(10, "set_model_view").matrix = matrix;
        current_model_view = matrix;
    }
    void set_projection(VemoMatrix_4x4& matrix) override {
        add(11, "set_projection").matrix = matrix;
        current_projection = matrix;
    }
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
        if (picking && pick_hits_mode == PickHits::Geometric) pick_vertices(vertices, mode);
    }
    void draw_surface(VemoCanvas* canvas, float x, float y, float z, float width, float height,
                      VemoFARGBColor& color) override {
        auto& c = add(43, "draw_surface");
        c.objects = {canvas};
        c.numbers = {x, y, z, width, height};
        c.colors = {color};
        if (picking && pick_hits_mode == PickHits::Geometric)
            pick_polygon({Vemo3DPoint(x, y, z), Vemo3DPoint(x + width, y, z),
                          Vemo3DPoint(x + width, y + height, z), Vemo3DPoint(x, y + height, z)});
    }
    void start_surface_quad(VemoCanvas* canvas) override { add(44, "start_surface_quad").objects = {canvas}; }
    void end_surface_quad() override { add(45, "end_surface_quad"); }
    void draw_surface_quad(Vemo3DPoint& p1, Vemo3DPoint& p2, Vemo3DPoint& p3, Vemo3DPoint& p4,
                           VemoFARGBColor& color) override {
        auto& c = add(46, "draw_surface_quad");
        c.points = {p1, p2, p3, p4};
        c.colors = {color};
    }
    // Draws (logs) the polygons of the pass: a first-pass call (flag false) takes the polygons
    // whose material is not marked for the second pass and leaves the flag true when it passed
    // over marked ones; a second-pass call takes only the marked ones and leaves it false.
    // Polygons without material, hidden ones, and those with an index beyond a list they use
    // (points always; normals with lit smooth materials; colours with vertex-colour materials
    // when there are colours) are not drawn. While picking geometrically, each polygon is named
    // by its index, as the OpenGL renderer's pick names do.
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
        const bool second_call = second_pass;
        bool skipped = false;
        if (shape) {
            VemoImpLock lock(*shape, VemoEngineImplementation::lock_read);
            const auto& points = override_list && override_list->points ? *override_list->points : shape->points;
            const auto& normals =
                override_list && override_list->normals ? *override_list->normals : shape->normals;
            const auto& colors = override_list && override_list->colors ? *override_list->colors : shape->colors;
            const bool geometric = picking && pick_hits_mode == PickHits::Geometric;
            for (size_t i = 0; i < shape->polygons.size(); ++i) {
                if (geometric) {
                    flush_pending_hit();
                    picking_id = VemoULong(i);
                }
                const Vemo3DPolygon& p = shape->polygons[i];
                const Vemo3DMaterial* m = p.get_material();
                if (!m || (p.flags & Vemo3DPolygon::hidden)) continue;
                const bool marked = (m->flags & Vemo3DMaterial::second_pass) != 0;
                if (!second_call && marked) {
                    skipped = true;
                    continue;
                }
                if (second_call && !marked) continue;
                const bool uses_normals = m->light_mode == 2 && m->shade_mode != 0;
                const bool uses_colors = m->light_mode == 1 && !colors.empty();
                bool in_range = true;
                for (const Vemo3DPolygonVertex& v : p.vertices) {
                    if (v.point >= points.size() || (uses_normals && v.normal >= normals.size()) ||
                        (uses_colors && v.color >= colors.size()))
                        in_range = false;
                }
                if (!in_range) continue;
                c.polygons.push_back(i);
                if (geometric) {
                    std::vector<Vemo3DPoint> corners;
                    for (const Vemo3DPolygonVertex& v : p.vertices) corners.push_back(points[v.point]);
                    if (corners.size() >= 3) pick_polygon(corners);
                }
            }
        }
        second_pass = second_call ? false : skipped;
    }
    void start_picking(VemoULong maximum_hits) override {
        add(48, "start_picking").numbers = {double(maximum_hits)};
        picking = true;
        picking_id = 0;
        pending_hit.reset();
        geometric_hits.clear();
    }
    std::vector<VemoPickHit>* end_picking() override {
        add(49, "end_picking");
        picking = false;
        switch (pick_hits_mode) {
            case PickHits::Fixed:
                returned_hits = pick_hits;
                break;
            case PickHits::Scripted:
                returned_hits.clear();
                if (!scripted_hits.empty()) {
                    returned_hits = std::move(scripted_hits.front());
                    scripted_hits.pop_front();
                }
                break;
            case PickHits::Geometric:
                flush_pending_hit();
                returned_hits = std::move(geometric_hits);
                geometric_hits.clear();
                break;
        }
        return &returned_hits;
    }
    void set_picking_id(VemoULong id) override {
        add(50, "set_picking_id").numbers = {double(id)};
        flush_pending_hit();
        picking_id = id;
    }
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

    // Geometric picking.
    using ClipPoint = std::array<float, 4>;

    static ClipPoint transform(const VemoMatrix_4x4& m, const ClipPoint& p) {
        ClipPoint r{};
        for (int j = 0; j < 4; ++j)
            r[j] = p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + p[3] * m.m[3][j];
        return r;
    }
    // Keeps the part of the closed polygon where dist >= 0 (one Sutherland-Hodgman step); a
    // polygon of one or two points clips as a point or a segment.
    template <class Dist>
    static std::vector<ClipPoint> clip(const std::vector<ClipPoint>& in, Dist dist) {
        std::vector<ClipPoint> out;
        for (size_t i = 0; i < in.size(); ++i) {
            const ClipPoint& a = in[i];
            const ClipPoint& b = in[(i + 1) % in.size()];
            const float da = dist(a), db = dist(b);
            if (da >= 0) out.push_back(a);
            if ((da >= 0) != (db >= 0)) {
                const float t = da / (da - db);
                ClipPoint m{};
                for (int k = 0; k < 4; ++k) m[k] = a[k] + t * (b[k] - a[k]);
                out.push_back(m);
            }
        }
        return out;
    }
    void pick_polygon(const std::vector<Vemo3DPoint>& points) {
        std::vector<ClipPoint> poly;
        for (const Vemo3DPoint& p : points)
            poly.push_back(
                transform(current_projection, transform(current_model_view, {p.x, p.y, p.z, 1.0f})));
        const float eps = pick_w_epsilon;
        poly = clip(poly, [eps](const ClipPoint& c) { return c[3] - eps; });
        poly = clip(poly, [](const ClipPoint& c) { return c[3] - c[0]; });
        poly = clip(poly, [](const ClipPoint& c) { return c[3] + c[0]; });
        poly = clip(poly, [](const ClipPoint& c) { return c[3] - c[1]; });
        poly = clip(poly, [](const ClipPoint& c) { return c[3] + c[1]; });
        if (poly.empty()) return;
        if (!pending_hit)
            pending_hit = VemoPickHit{uint32_t(picking_id), poly[0][2] / poly[0][3], poly[0][2] / poly[0][3]};
        for (const ClipPoint& c : poly) {
            const float z = c[2] / c[3];
            pending_hit->nearest_depth = std::min(pending_hit->nearest_depth, z);
            pending_hit->farthest_depth = std::max(pending_hit->farthest_depth, z);
        }
    }
    // Splits a vertex list into the primitives of the mode and tests each.
    void pick_vertices(const std::vector<VemoRenderVertex>& v, vrx_RenderDrawMode mode) {
        auto at = [&v](size_t i) { return v[i].position; };
        const size_t n = v.size();
        switch (mode) {
            case vrx_RenderDraw_Points:
                for (size_t i = 0; i < n; ++i) pick_polygon({at(i)});
                break;
            case vrx_RenderDraw_Lines:
                for (size_t i = 0; i + 1 < n; i += 2) pick_polygon({at(i), at(i + 1)});
                break;
            case vrx_RenderDraw_LineStrip:
            case vrx_RenderDraw_LineLoop:
                for (size_t i = 0; i + 1 < n; ++i) pick_polygon({at(i), at(i + 1)});
                if (mode == vrx_RenderDraw_LineLoop && n > 2) pick_polygon({at(n - 1), at(0)});
                break;
            case vrx_RenderDraw_Triangles:
                for (size_t i = 0; i + 2 < n; i += 3) pick_polygon({at(i), at(i + 1), at(i + 2)});
                break;
            case vrx_RenderDraw_TriangleStrip:
                for (size_t i = 0; i + 2 < n; ++i) pick_polygon({at(i), at(i + 1), at(i + 2)});
                break;
            case vrx_RenderDraw_TriangleFan:
                for (size_t i = 1; i + 1 < n; ++i) pick_polygon({at(0), at(i), at(i + 1)});
                break;
            case vrx_RenderDraw_Polygon:
                if (n >= 3) {
                    std::vector<Vemo3DPoint> all;
                    for (size_t i = 0; i < n; ++i) all.push_back(at(i));
                    pick_polygon(all);
                }
                break;
        }
    }
    void flush_pending_hit() {
        if (pending_hit) geometric_hits.push_back(*pending_hit);
        pending_hit.reset();
    }

    std::vector<VemoPickHit> returned_hits;
    VemoMatrix_4x4 current_model_view = VemoMatrix_4x4::identity();
    VemoMatrix_4x4 current_projection = VemoMatrix_4x4::identity();
    bool picking = false;
    VemoULong picking_id = 0;
    std::optional<VemoPickHit> pending_hit;
    std::vector<VemoPickHit> geometric_hits;
};
