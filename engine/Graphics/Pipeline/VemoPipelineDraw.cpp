// The drawing operations of the software pipeline: vertex lists, canvas surfaces (a plain blit
// when the rectangle stays screen-aligned, textured quads otherwise) and 3D shapes. Each turns
// its input into polygons and hands every one to end_gen_polygon.
#include <cmath>
#include <cstddef>
#include <limits>

#include "Core/VemoError.h"
#include "Engines/VemoImpLock.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DPolygon.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Pipeline/VemoPipeline.h"
#include "Graphics/Renderers/VemoGLShapeIndexCheck.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "Graphics/Renderers/VemoVRXCanvas.h"
#include "Graphics/Renderers/VemoVRXQueuedCanvas.h"

namespace {

// A point of a vertex list: w 1 (the vertex's own w is not drawn), the normal's four values.
inline void fill_point(VemoPipePoint& p, const VemoRenderVertex& v) {
    p.x = v.position.x;
    p.y = v.position.y;
    p.z = v.position.z;
    p.w = 1.0f;
    p.normal = {v.normal.x, v.normal.y, v.normal.z, v.normal.w};
    p.a = v.color.alpha;
    p.r = v.color.red;
    p.g = v.color.green;
    p.b = v.color.blue;
    p.u = v.u;
    p.v = v.v;
}

// A point count as the pool takes it: a list longer than any count is refused all the same.
inline VemoLong point_count(std::size_t n) {
    return n > std::size_t(std::numeric_limits<VemoLong>::max()) ? std::numeric_limits<VemoLong>::max() : VemoLong(n);
}

// A surface's corner beyond this, once divided, has no pixel address the dispatch can blit to.
constexpr float blit_limit = 16777216.0f;  // 2^24

inline bool blittable(const float* corner) {
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(corner[k]) || std::fabs(corner[k]) > blit_limit) return false;
    return true;
}

}  // namespace

// ---- vertex lists ----

void VemoPipeline::draw(std::vector<VemoRenderVertex>& vertices, vrx_RenderDrawMode mode) {
    const std::size_t n = vertices.size();
    if (n == 0) return;
    const VemoRenderVertex* const v = vertices.data();

    // One polygon of the given vertices, in the order given.
    const auto polygon = [this, v](VemoLong fill, std::size_t i0, std::size_t i1, std::size_t i2, int count) {
        VemoPipePoint* p = start_gen_polygon(count, fill);
        fill_point(p[0], v[i0]);
        fill_point(p[1], v[i1]);
        if (count == 3) fill_point(p[2], v[i2]);
        end_gen_polygon();
    };
    // One polygon of all the vertices (more than 512 raise 42 before anything is taken).
    const auto whole = [this, v, n](VemoLong fill) {
        VemoPipePoint* p = start_gen_polygon(point_count(n), fill);
        for (std::size_t i = 0; i < n; ++i) fill_point(p[i], v[i]);
        end_gen_polygon();
    };

    switch (mode) {
    case vrx_RenderDraw_Points:
        whole(vrx_PipeFill_Points);
        break;
    case vrx_RenderDraw_Lines:
        for (std::size_t i = 0; i + 1 < n; i += 2) polygon(vrx_PipeFill_Lines, i, i + 1, 0, 2);
        break;
    case vrx_RenderDraw_LineStrip:
        for (std::size_t i = 0; i + 1 < n; ++i) polygon(vrx_PipeFill_Lines, i, i + 1, 0, 2);
        break;
    case vrx_RenderDraw_LineLoop:
        whole(vrx_PipeFill_Lines);
        break;
    case vrx_RenderDraw_Triangles:
        for (std::size_t i = 0; i + 2 < n; i += 3) polygon(vrx_PipeFill_Filled, i, i + 1, i + 2, 3);
        break;
    case vrx_RenderDraw_TriangleStrip:
        // Every other triangle turns the other way round; swapping its last two keeps the turn.
        for (std::size_t i = 0; i + 2 < n; ++i) {
            if (i % 2 == 0)
                polygon(vrx_PipeFill_Filled, i, i + 1, i + 2, 3);
            else
                polygon(vrx_PipeFill_Filled, i, i + 2, i + 1, 3);
        }
        break;
    case vrx_RenderDraw_TriangleFan:
    case vrx_RenderDraw_Polygon:
        whole(vrx_PipeFill_Filled);
        break;
    default:
        break;
    }
}

// ---- surfaces ----

void VemoPipeline::draw_surface(VemoCanvas* canvas, float x, float y, float z, float width, float height,
                                VemoFARGBColor& color) {
    // A canvas without pixels has no texture and nothing to blit.
    if (canvas == nullptr || canvas->width <= 0 || canvas->height <= 0) return;
    if (flat_draw_surface(canvas, x, y, z, width, height, color)) return;

    VemoVRXCanvas* const slave = VemoVRXCanvas::find_or_make(port->get_target(), canvas,
                                                             VemoVRXCanvas::surface_lookup_mask,
                                                             VemoVRXCanvas::surface_request);
    if (slave->block_count == 0) return;
    const VemoLong fill = fill_mode;
    if (fill != vrx_PipeFill_Points && fill != vrx_PipeFill_Lines && fill != vrx_PipeFill_Filled) return;

    // One quad of texture coordinates; the points run counter-clockwise with y upwards.
    const auto quad = [&](VemoVRXCanvasText* block, const float (&px)[4], const float (&py)[4], const float (&pu)[4],
                          const float (&pv)[4]) {
        texture = block;
        VemoPipePoint* p = start_gen_polygon(4, fill);
        for (int k = 0; k < 4; ++k) {
            p[k].x = px[k];
            p[k].y = py[k];
            p[k].z = z;
            p[k].w = 1.0f;
            p[k].normal = {0.0f, 0.0f, -1.0f, 0.0f};
            p[k].a = color.alpha;
            p[k].r = color.red;
            p[k].g = color.green;
            p[k].b = color.blue;
            p[k].u = pu[k];
            p[k].v = pv[k];
        }
        end_gen_polygon();
    };

    // The texture is the surface's only while its quads are made, also when one raises.
    struct ClearTexture {
        VemoVRXCanvasText*& texture;
        ~ClearTexture() { texture = nullptr; }
    } clear_texture{texture};

    constexpr float edge = 0.9999f;  // the far texture edge, just inside the block
    if ((slave->slave_type & vrx_VRXCanvas_Exact) != 0) {
        // The canvas's top row lies at y + height.
        quad(slave->record(0), {x, x + width, x + width, x}, {y, y, y + height, y + height}, {0.0f, edge, edge, 0.0f},
             {edge, edge, 0.0f, 0.0f});
        return;
    }

    // Tiles, from the top of the rectangle down and from its left to the right.
    const float tile_w = slave->tile_width * (width / float(canvas->width));
    const float tile_h = slave->tile_height * (height / float(canvas->height));
    float top = 0.0f;
    for (VemoLong row = 0; row < slave->tiles_down; ++row) {
        const float bottom = std::fmin(top + tile_h, height);
        const float ve = row == slave->tiles_down - 1 ? slave->last_row_fraction : edge;
        float left = 0.0f;
        for (VemoLong col = 0; col < slave->tiles_across; ++col) {
            const float right = std::fmin(left + tile_w, width);
            const float ue = col == slave->tiles_across - 1 ? slave->last_column_fraction : edge;
            quad(slave->record(row * slave->tiles_across + col), {x + left, x + left, x + right, x + right},
                 {y + height - top, y + height - bottom, y + height - bottom, y + height - top}, {0.0f, 0.0f, ue, ue},
                 {0.0f, ve, ve, 0.0f});
            left += tile_w;
        }
        top += tile_h;
    }
}

bool VemoPipeline::flat_draw_surface(VemoCanvas* canvas, float x, float y, float z, float width, float height,
                                     VemoFARGBColor& color) {
    if (fill_mode != vrx_FillMode_Solid || color.red != 1.0f || color.green != 1.0f || color.blue != 1.0f)
        return false;
    // The blitter reads red-first pixels; an alpha-first canvas takes the textured path, whose
    // texels are made from the canvas's own byte order.
    if (canvas->flags & vrc_CanvasARGB) return false;

    float a[4] = {x, y, z, 1.0f};
    float b[4] = {x + width, y, z, 1.0f};
    float c[4] = {x, y + height, z, 1.0f};
    float d[4] = {x + width, y + height, z, 1.0f};
    for (float* corner : {a, b, c, d}) {
        model_view.multiply(corner);
        projection.multiply(corner);
    }
    // Upright and square to the screen, compared exactly.
    if (a[1] != b[1] || a[2] != b[2] || a[0] != c[0] || a[2] != c[2] || b[0] != d[0] || c[1] != d[1]) return false;
    // Wholly beyond one side of the view volume.
    if (a[0] > a[3] || d[0] < -d[3] || a[1] > a[3] || d[1] < -d[3]) return false;
    // Behind the eye the divide turns the rectangle over, and a blit is never clipped: such
    // corners, and any without a pixel address, take the textured path, which clips.
    if (!(a[3] > 0.0f) || !(d[3] > 0.0f)) return false;
    for (float* corner : {a, d}) {
        if (corner[3] == 1.0f) continue;
        corner[0] /= corner[3];
        corner[1] /= corner[3];
        corner[2] /= corner[3];
    }
    if (!blittable(a) || !blittable(d)) return false;
    // Mirrored.
    if (a[0] > d[0] || a[1] > d[1]) return false;
    // The blit is cut only to the buffer: in an override's area, one reaching past the area's
    // edges takes the textured path, which clips.
    if (fit_.on && (a[0] < -1.0f || a[1] < -1.0f || d[0] > 1.0f || d[1] > 1.0f)) return false;
    gen_surface(canvas, a, d, color.alpha);
    return true;
}

void VemoPipeline::gen_surface(VemoCanvas* canvas, float* a, float* d, float alpha) {
    point_buffer->save_position();
    VemoPipePoint* const p = point_buffer->get_points(2);
    p[0].x = a[0];
    p[0].y = a[1];
    p[0].z = a[2];
    p[0].w = a[3];
    p[0].a = alpha;
    p[1].x = d[0];
    p[1].y = d[1];
    p[1].z = d[2];
    p[1].w = d[3];
    VemoPipePolygon* const polygon = new_polygon(p, 2, canvas, vrx_PipePoly_Surface);
    if (picking) {
        record_pick(polygon);
        drop_polygon(polygon);
        return;
    }
    if (fit_.on) fit_to_area(p, 2);
    // The queue blits the canvas itself at the end of the frame: its mark makes the frame
    // rasterize the queue before the canvas goes away or is made again.
    VemoVRXQueuedCanvas::mark(port->get_target(), canvas);
}

// ---- shapes ----

void VemoPipeline::draw_shape(Vemo3DShape* shape, bool& second_pass, VemoRendererOverrideVertexList* override_list) {
    const bool second_pass_call = second_pass;
    second_pass = false;
    if (shape == nullptr) return;
    VemoImpLock lock(*shape, VemoEngineImplementation::lock_read);  // given back whatever the drawing raises

    const std::vector<Vemo3DPoint>& points =
        override_list != nullptr && override_list->points != nullptr ? *override_list->points : shape->points;
    const std::vector<Vemo3DVector>& normals =
        override_list != nullptr && override_list->normals != nullptr ? *override_list->normals : shape->normals;
    const std::vector<VemoFARGBColor>& colors =
        override_list != nullptr && override_list->colors != nullptr ? *override_list->colors : shape->colors;
    const VemoFARGBColor white{{1.0f, 1.0f, 1.0f}, 1.0f};
    // Shapes come from files: the OpenGL renderer's rules tell which indices a polygon uses (this
    // renderer draws no extra passes, so only the vertices' indices are checked).
    const VemoGLShapeIndexCheck check(points.size(), normals.size(), colors.size(), 0);

    Vemo3DMaterial* current = nullptr;
    bool deferred = false;
    bool vertex_normals = false;
    bool vertex_colors = false;
    for (std::size_t i = 0; i < shape->polygons.size(); ++i) {
        if (picking) set_picking_id(VemoULong(i));
        const Vemo3DPolygon& polygon = shape->polygons[i];
        Vemo3DMaterial* const material = polygon.get_material();
        if (material == nullptr || (polygon.flags & Vemo3DPolygon::hidden) != 0) continue;
        if (material != current) {
            const bool wants_second_pass = (material->flags & Vemo3DMaterial::second_pass) != 0;
            if (!second_pass_call && wants_second_pass) {
                deferred = true;
                continue;
            }
            if (second_pass_call && !wants_second_pass) continue;
        }
        // A polygon with an index outside a list it uses is skipped.
        if (!check.vertices_fit(polygon, *material)) continue;
        if (material != current) {
            current = material;
            set_texture(material->get_texture());
            color_operation = vrx_TextureColorOperation(material->texture_color_op);
            if (material->blend_src == vrx_BlendFunc_One && material->blend_dest == vrx_BlendFunc_Zero) {
                blend = false;
            } else {
                blend = true;
                set_blend_func(vrx_BlendFunc(material->blend_src), vrx_BlendFunc(material->blend_dest));
            }
            lighting = material->light_mode == 2;
            if (lighting)
                set_material(material->emission, material->diffuse, material->specular, material->ambient,
                             material->shininess);
            if (!override_material_fill) fill_mode = vrx_FillMode(material->fill_mode);
            shade_mode = vrx_ShadeMode(material->shade_mode);
            vertex_normals = VemoGLShapeIndexCheck::uses_vertex_normals(*material, normals.size());
            vertex_colors = VemoGLShapeIndexCheck::uses_vertex_colors(*material, colors.size());
        }
        faceculling = (polygon.flags & Vemo3DPolygon::two_sided) == 0;

        const VemoLong fill = fill_mode;
        if (fill != vrx_PipeFill_Points && fill != vrx_PipeFill_Lines && fill != vrx_PipeFill_Filled) continue;
        const VemoLong light_mode = material->light_mode;
        const Vemo3DVertexList& corners = polygon.vertices;
        VemoPipePoint* p = start_gen_polygon(point_count(corners.size()), fill);
        for (const Vemo3DPolygonVertex& corner : corners) {
            const Vemo3DPoint& at = points[corner.point];
            p->x = at.x;
            p->y = at.y;
            p->z = at.z;
            p->w = 1.0f;
            p->u = corner.u;
            p->v = corner.v;
            if (light_mode == 2) {
                // The diffuse colour stands where lighting does not reach (fewer than 3 points).
                const VemoFARGBColor& c = material->diffuse;
                p->a = c.alpha;
                p->r = c.red;
                p->g = c.green;
                p->b = c.blue;
                const Vemo3DVector& n = vertex_normals ? normals[corner.normal] : polygon.normal;
                p->normal = {n.x, n.y, n.z, n.w};
            } else {
                // Light mode 1 takes the vertex colours; without any, opaque white.
                const VemoFARGBColor& c =
                    light_mode == 1 ? (vertex_colors ? colors[corner.color] : white) : material->diffuse;
                p->a = c.alpha;
                p->r = c.red;
                p->g = c.green;
                p->b = c.blue;
            }
            ++p;
        }
        end_gen_polygon();
    }
    second_pass = deferred && !second_pass_call;
}
