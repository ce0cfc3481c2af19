// Polygon generation: from object coordinates through eye and clip space to normalized device
// coordinates, with lighting, face culling, clipping against the view volume and queueing.
#include <algorithm>
#include <cmath>

#include "Core/VemoMathTools.h"
#include "Graphics/Pipeline/VemoPipeline.h"

namespace {

// Copies the four position floats of a point.
inline void copy4(float* to, const float* from) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
    to[3] = from[3];
}

inline bool outside_plane(const VemoPipePoint& p, vrx_ClippingPlane plane) {
    switch (plane) {
    case vrx_ClipPlane_Left:
        return p.x < -p.w;
    case vrx_ClipPlane_Right:
        return p.x > p.w;
    case vrx_ClipPlane_Top:
        return p.y > p.w;
    case vrx_ClipPlane_Bottom:
        return p.y < -p.w;
    case vrx_ClipPlane_Near:
        return p.z < -p.w;
    case vrx_ClipPlane_Far:
        return p.z > p.w;
    }
    return false;
}

inline bool outside_volume(const VemoPipePoint& p) {
    return p.x < -p.w || p.x > p.w || p.y < -p.w || p.y > p.w || p.z < -p.w || p.z > p.w;
}

// How far a point lies inside a plane of the view volume, in clip coordinates: negative outside.
inline float inside_distance(const VemoPipePoint& p, vrx_ClippingPlane plane) {
    switch (plane) {
    case vrx_ClipPlane_Left:
        return p.x + p.w;
    case vrx_ClipPlane_Right:
        return p.w - p.x;
    case vrx_ClipPlane_Top:
        return p.w - p.y;
    case vrx_ClipPlane_Bottom:
        return p.y + p.w;
    case vrx_ClipPlane_Near:
        return p.z + p.w;
    case vrx_ClipPlane_Far:
        return p.w - p.z;
    }
    return 0.0f;
}

// Where the edge from p0 to p1 meets the plane, as a fraction of the edge from p0.
inline float crossing(const VemoPipePoint& p0, const VemoPipePoint& p1, vrx_ClippingPlane plane) {
    const float dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z, dw = p1.w - p0.w;
    switch (plane) {
    case vrx_ClipPlane_Left:
        return -(p0.x + p0.w) / (dx + dw);
    case vrx_ClipPlane_Right:
        return (p0.x - p0.w) / (dw - dx);
    case vrx_ClipPlane_Top:
        return (p0.y - p0.w) / (dw - dy);
    case vrx_ClipPlane_Bottom:
        return -(p0.y + p0.w) / (dy + dw);
    case vrx_ClipPlane_Near:
        return -(p0.z + p0.w) / (dz + dw);
    case vrx_ClipPlane_Far:
        return (p0.z - p0.w) / (dw - dz);
    }
    return 0.0f;
}

inline float lerp_from(float a, float b, float s) { return a + s * (b - a); }

// The fields that clipping carries from a point to its copy or its interpolation.
inline void copy_clipped_fields(VemoPipePoint& to, const VemoPipePoint& from) {
    to.x = from.x;
    to.y = from.y;
    to.z = from.z;
    to.w = from.w;
    to.a = from.a;
    to.r = from.r;
    to.g = from.g;
    to.b = from.b;
    to.sr = from.sr;
    to.sg = from.sg;
    to.sb = from.sb;
    to.u = from.u;
    to.v = from.v;
}

// 0 to 1; a value that is not a number becomes 0.
inline float clamp01(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

inline bool finite_point(const VemoPipePoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.q);
}

// Whether an outline with twice the signed area `twice` (counter-clockwise positive) and the
// extent `extent` on the screen turns away from the eye or, whole, covers no area. An extent
// without bounds leaves the sign alone to decide; an area that is not a number turns nowhere and
// is kept, as the face test has always kept it.
inline bool turns_away(double twice, double extent, bool whole) {
    const bool judged = whole && std::isfinite(extent);
    return twice <= (judged ? VemoMathTools::outline_no_area_share * extent * extent : 0.0);
}

}  // namespace

bool VemoPipeline::faces_eye(const VemoPipePoint* points, VemoLong count, bool whole) {
    VemoMathTools::OutlineArea outline;
    for (VemoLong i = 0; i < count; ++i) outline.add(points[i].x, points[i].y);
    return !turns_away(outline.twice(), outline.extent(), whole);
}

bool VemoPipeline::covers_no_area(const VemoPipePoint* points, VemoLong count, bool divide) {
    VemoMathTools::OutlineArea outline;
    for (VemoLong i = 0; i < count; ++i) {
        const double w = divide ? double(points[i].w) : 1.0;
        outline.add(points[i].x / w, points[i].y / w);
    }
    return outline.covers_no_area();
}

VemoPipePolygon* VemoPipeline::new_polygon(VemoPipePoint* points, VemoLong count, void* polygon_texture,
                                           uint16_t flags) {
    VemoPipePolygon* polygon = poly_buffer->get_polygon();
    polygon->points = points;
    polygon->count = count;
    polygon->texture = polygon_texture;
    vrx_ZBufferTest test = vrx_ZTest_Off;
    vrx_ZBufferWrite write = vrx_ZWrite_Off;
    port->get_zbuffer_info(test, write, polygon->zfunc);
    if (test == vrx_ZTest_On) flags |= vrx_PipePoly_ZTest;
    if (write == vrx_ZWrite_On) flags |= vrx_PipePoly_ZWrite;
    polygon->flags = flags;
    if (blend) {
        polygon->blend_src = blend_src;
        polygon->blend_dst = blend_dst;
    } else {
        polygon->blend_src = vrx_BlendFunc_One;
        polygon->blend_dst = vrx_BlendFunc_Zero;
    }
    return polygon;
}

void VemoPipeline::drop_polygon(VemoPipePolygon* polygon) {
    if (polygon != nullptr) poly_buffer->give_back_polygon();
    point_buffer->restore_position();
}

void VemoPipeline::end_gen_polygon() {
    const VemoLong n = gen_count;
    VemoPipePoint* const pts = gen_points;
    const bool texture_replaces = texture != nullptr && color_operation == vrx_TextureColor_Replace;
    const bool light = lighting && !picking && n > 2 && !texture_replaces;
    const bool cull = faceculling && n > 2;
    const bool gouraud = shade_mode == vrx_ShadeMode_Gouraud;

    // Early face test, so that a polygon facing away is never lit: the whole outline's turn and
    // area, as the late test takes them (its first corners may lie in line, within rounding). It
    // runs only when every point lies in front of the eye: behind it the divide flips the turn.
    bool early_culled = false;
    if (cull && light && gouraud) {
        VemoMathTools::OutlineArea outline;
        bool in_front = true;
        for (VemoLong i = 0; i < n && in_front; ++i) {
            float clip[4];
            copy4(clip, &pts[i].x);
            model_view.multiply(clip);
            projection.multiply(clip);
            in_front = clip[3] > 0.0f;
            const double x = clip[3] == 1.0f ? clip[0] : double(clip[0] / clip[3]);
            const double y = clip[3] == 1.0f ? clip[1] : double(clip[1] / clip[3]);
            outline.add(x, y);
        }
        if (in_front) {
            if (turns_away(outline.twice(), outline.extent(), true)) {
                drop_polygon(nullptr);
                return;
            }
            early_culled = true;
        }
    }

    // Eye space, colour, clip space.
    float flat_eye[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    VemoPipeVector flat_normal{0.0f, 0.0f, 0.0f, 0.0f};
    for (VemoLong i = 0; i < n; ++i) {
        VemoPipePoint& p = pts[i];
        model_view.multiply(&p.x);
        p.clip_flags = 0;
        if (texture_replaces) {
            p.a = p.r = p.g = p.b = 1.0f;
            p.sr = p.sg = p.sb = 0.0f;
        } else if (!light) {
            p.sr = p.sg = p.sb = 0.0f;
        } else if (gouraud) {
            compute_light(&p);
        } else if (i == 0) {
            copy4(flat_eye, &p.x);
            flat_normal = p.normal;
        }
        projection.multiply(&p.x);
    }

    uint16_t flags = 0;
    if (gouraud && !texture_replaces) flags |= vrx_PipePoly_Gouraud;
    if (gen_fill == vrx_PipeFill_Lines) flags |= vrx_PipePoly_Lines;
    VemoPipePolygon* polygon = new_polygon(pts, n, texture, flags);
    bool cut_outline = false;  // an outline the view volume cuts

    bool all_inside = true;
    bool none_inside = true;
    for (VemoLong i = 0; i < n; ++i) {
        if (outside_volume(pts[i])) {
            pts[i].clip_flags = vrx_PipePoint_Outside;
            all_inside = false;
        } else {
            none_inside = false;
        }
    }

    // A polygon whose corners lie in one line on the screen faces neither way and covers no
    // area: under the face test it is dropped, and while picking a filled one is no hit (drawn,
    // it would fill no pixel: seen edge-on, or collapsed to a line or a point). Its turn is only
    // rounding, which a pick's projection, stretched around the clicked point, rounds otherwise
    // than the frame's, and a cut (the pick's above all) leaves a piece whose rounding is its
    // own. So it is judged whole, where its extent dwarfs that rounding: here before a cut, or
    // by the late face test when nothing is cut. Reaching behind the eye, it is judged once cut.
    const bool filled_pick = picking && gen_fill == vrx_PipeFill_Filled;
    bool judge_area = false;
    if (filled_pick || (cull && !early_culled && !all_inside)) {
        const bool in_front = std::all_of(pts, pts + n, [](const VemoPipePoint& p) { return p.w > 0.0f; });
        if (in_front && covers_no_area(pts, n, true)) {
            drop_polygon(polygon);
            return;
        }
        judge_area = filled_pick && !in_front;
    }

    if (gen_fill == vrx_PipeFill_Points) {
        if (none_inside) {
            drop_polygon(polygon);
            return;
        }
        polygon->flags |= vrx_PipePoly_Points;
    } else if (!all_inside) {
        cut_outline = gen_fill == vrx_PipeFill_Lines;
        try {
            for (int plane = vrx_ClipPlane_Left; plane <= vrx_ClipPlane_Far; ++plane) {
                if (clip_polygon(polygon, vrx_ClippingPlane(plane))) {
                    drop_polygon(polygon);
                    return;
                }
            }
        } catch (...) {
            // A polygon too large to clip is not left half-built in the queue.
            drop_polygon(polygon);
            throw;
        }
    }

    // Perspective divide. A point whose divide is not finite (w 0) would give the dispatch no
    // pixel address, so its polygon goes; in a point list only the points that are drawn count.
    const bool point_list = (polygon->flags & vrx_PipePoly_Points) != 0;
    VemoPipePoint* const out = polygon->points;
    for (VemoLong i = 0, count = polygon->count; i < count; ++i) {
        VemoPipePoint& p = out[i];
        if (p.w == 1.0f) {
            p.q = 1.0f;
        } else {
            p.q = 1.0f / p.w;
            p.x *= p.q;
            p.y *= p.q;
            p.z *= p.q;
        }
        if (!finite_point(p) && !(point_list && p.clip_flags == vrx_PipePoint_Outside)) {
            drop_polygon(polygon);
            return;
        }
    }

    if (cull && !early_culled && !faces_eye(out, polygon->count, all_inside)) {
        // Facing away, or without area. The whole outline decides: its first corners may lie
        // in line (a triangle cut in two from a corner), and clipping repeats a point that lies
        // on a plane.
        drop_polygon(polygon);
        return;
    }

    if (!light && !gouraud && out != pts) {
        // Clipping made new points: the flat colour stays the first corner's.
        out[0].a = pts[0].a;
        out[0].r = pts[0].r;
        out[0].g = pts[0].g;
        out[0].b = pts[0].b;
        out[0].sr = pts[0].sr;
        out[0].sg = pts[0].sg;
        out[0].sb = pts[0].sb;
    }

    if (light && !gouraud) {
        // Only the first point carries the colour of a flat polygon: lit once, where it was in eye space.
        VemoPipePoint& p = out[0];
        float device[4];
        copy4(device, &p.x);
        copy4(&p.x, flat_eye);
        p.normal = flat_normal;
        compute_light(&p);
        copy4(&p.x, device);
    }

    if (judge_area && covers_no_area(out, polygon->count, false)) {
        drop_polygon(polygon);
        return;
    }

    if (cut_outline) {
        // The cut above decided whether anything is left and which way the outline faces; its
        // edges are drawn each cut on its own, so that no edge runs along a plane that cut it.
        // The flat colour is the outline's, made above on its first point.
        outline_points.assign(pts, pts + n);
        const VemoPipePoint colour = out[0];
        const uint16_t outline_flags = polygon->flags;
        drop_polygon(polygon);
        gen_cut_outline(colour, outline_flags);
        return;
    }

    if (picking) {
        record_pick(polygon);
        drop_polygon(polygon);
    } else if (fit_.on) {
        fit_to_area(out, polygon->count);
    }
}

void VemoPipeline::gen_cut_outline(const VemoPipePoint& colour, uint16_t flags) {
    const VemoLong n = VemoLong(outline_points.size());
    const VemoLong edges = n == 2 ? 1 : n;
    const bool gouraud = (flags & vrx_PipePoly_Gouraud) != 0;
    for (VemoLong i = 0; i < edges; ++i) {
        const VemoPipePoint& a = outline_points[size_t(i)];
        const VemoPipePoint& b = outline_points[size_t(i + 1 < n ? i + 1 : 0)];
        // The part of the edge inside every plane, as fractions of the edge from a.
        float from = 0.0f, to = 1.0f;
        bool gone = false;
        for (int plane = vrx_ClipPlane_Left; plane <= vrx_ClipPlane_Far && !gone; ++plane) {
            const float da = inside_distance(a, vrx_ClippingPlane(plane));
            const float db = inside_distance(b, vrx_ClippingPlane(plane));
            if (!(da >= 0.0f) && !(db >= 0.0f)) {
                gone = true;
            } else if (!(da >= 0.0f)) {
                from = std::max(from, da / (da - db));
            } else if (!(db >= 0.0f)) {
                to = std::min(to, da / (da - db));
            }
            gone = gone || !(from <= to);
        }
        if (gone) continue;

        VemoPipePoint ends[2];
        const float at[2] = {from, to};
        for (int k = 0; k < 2; ++k) {
            VemoPipePoint& p = ends[k];
            const float t = at[k];
            p = a;
            p.x = lerp_from(a.x, b.x, t);
            p.y = lerp_from(a.y, b.y, t);
            p.z = lerp_from(a.z, b.z, t);
            p.w = lerp_from(a.w, b.w, t);
            if (gouraud) {
                p.a = lerp_from(a.a, b.a, t);
                p.r = lerp_from(a.r, b.r, t);
                p.g = lerp_from(a.g, b.g, t);
                p.b = lerp_from(a.b, b.b, t);
                p.sr = lerp_from(a.sr, b.sr, t);
                p.sg = lerp_from(a.sg, b.sg, t);
                p.sb = lerp_from(a.sb, b.sb, t);
            } else {
                p.a = colour.a;
                p.r = colour.r;
                p.g = colour.g;
                p.b = colour.b;
                p.sr = colour.sr;
                p.sg = colour.sg;
                p.sb = colour.sb;
            }
            p.u = lerp_from(a.u, b.u, t);
            p.v = lerp_from(a.v, b.v, t);
            p.clip_flags = 0;
            p.q = 1.0f / p.w;
            p.x *= p.q;
            p.y *= p.q;
            p.z *= p.q;
        }
        if (!finite_point(ends[0]) || !finite_point(ends[1])) continue;

        point_buffer->save_position();
        VemoPipePoint* const segment = point_buffer->get_points(2);
        segment[0] = ends[0];
        segment[1] = ends[1];
        VemoPipePolygon* const polygon = new_polygon(segment, 2, texture, flags);
        if (picking) {
            record_pick(polygon);
            drop_polygon(polygon);
        } else if (fit_.on) {
            fit_to_area(segment, 2);
        }
    }
}

bool VemoPipeline::clip_polygon(VemoPipePolygon* polygon, vrx_ClippingPlane plane) {
    const VemoLong n = polygon->count;
    VemoPipePoint* const pts = polygon->points;
    // The points the cut polygon will have: those inside and one where each edge crosses.
    VemoLong room = 0;
    bool crossed = false;
    for (VemoLong i = 0; i < n; ++i) {
        const bool out0 = outside_plane(pts[i], plane);
        const bool out1 = outside_plane(pts[i + 1 < n ? i + 1 : 0], plane);
        if (!out0) ++room;
        if (out0 != out1) {
            ++room;
            crossed = true;
        }
    }
    if (room == 0) return true;
    if (!crossed) return false;

    // A pick keeps no polygon: it cuts into memory of its own, as large as the cut asks, so that
    // it answers wherever the frame draws.
    std::vector<VemoPipePoint>* scratch = nullptr;
    VemoPipePoint* reserved = nullptr;
    if (picking) {
        scratch = pts == pick_clip_points[0].data() ? &pick_clip_points[1] : &pick_clip_points[0];
        scratch->resize(size_t(room));
        reserved = scratch->data();
    } else {
        reserved = point_buffer->reserve_points(room);
        if (clip_tab_buffer_size < room) {
            VemoPipePoint** grown = new VemoPipePoint*[size_t(room)]();
            delete[] clip_tab_buffer;
            clip_tab_buffer = grown;
            clip_tab_buffer_size = room;
        }
    }

    VemoLong length = 0;
    for (VemoLong i = 0; i < n; ++i) {
        const VemoPipePoint& p0 = pts[i];
        const VemoPipePoint& p1 = pts[i + 1 < n ? i + 1 : 0];
        const bool out0 = outside_plane(p0, plane);
        const bool out1 = outside_plane(p1, plane);
        if (!out0) {
            if (scratch != nullptr) {
                copy_clipped_fields(reserved[length], p0);
                reserved[length].clip_flags = p0.clip_flags;
            } else {
                clip_tab_buffer[length] = &pts[i];
            }
            ++length;
        }
        if (out0 != out1) {
            // Always from the edge's first point, whichever end is inside.
            const float s = crossing(p0, p1, plane);
            VemoPipePoint& made = reserved[length];
            made.x = lerp_from(p0.x, p1.x, s);
            made.y = lerp_from(p0.y, p1.y, s);
            made.z = lerp_from(p0.z, p1.z, s);
            made.w = lerp_from(p0.w, p1.w, s);
            made.a = lerp_from(p0.a, p1.a, s);
            made.r = lerp_from(p0.r, p1.r, s);
            made.g = lerp_from(p0.g, p1.g, s);
            made.b = lerp_from(p0.b, p1.b, s);
            made.sr = lerp_from(p0.sr, p1.sr, s);
            made.sg = lerp_from(p0.sg, p1.sg, s);
            made.sb = lerp_from(p0.sb, p1.sb, s);
            made.u = lerp_from(p0.u, p1.u, s);
            made.v = lerp_from(p0.v, p1.v, s);
            made.clip_flags = 0;
            if (scratch == nullptr) clip_tab_buffer[length] = nullptr;
            ++length;
        }
    }
    if (scratch != nullptr) {
        polygon->points = reserved;
        polygon->count = length;
    } else {
        move_clipped_points(length, polygon, clip_tab_buffer);
    }
    return false;
}

void VemoPipeline::move_clipped_points(VemoLong count, VemoPipePolygon* polygon, VemoPipePoint** table) {
    polygon->count = count;
    polygon->points = point_buffer->get_points(count);
    VemoPipePoint* const to = polygon->points;
    for (VemoLong i = 0; i < count; ++i) {
        if (table[i] != nullptr) {
            copy_clipped_fields(to[i], *table[i]);
            to[i].clip_flags = table[i]->clip_flags;
        }
    }
}

void VemoPipeline::compute_light(VemoPipePoint* point) {
    const auto& im = inv_model_view.m;
    const float n0 = point->normal.x, n1 = point->normal.y, n2 = point->normal.z;
    const float nx = n0 * im[0][0] + n1 * im[0][1] + n2 * im[0][2];
    const float ny = n0 * im[1][0] + n1 * im[1][1] + n2 * im[1][2];
    const float nz = n0 * im[2][0] + n1 * im[2][1] + n2 * im[2][2];
    point->normal.x = nx;
    point->normal.y = ny;
    point->normal.z = nz;

    float cr = mat_emission.red + mat_ambient.red * global_ambient.red;
    float cg = mat_emission.green + mat_ambient.green * global_ambient.green;
    float cb = mat_emission.blue + mat_ambient.blue * global_ambient.blue;
    float ca = mat_emission.alpha + mat_ambient.alpha * global_ambient.alpha;
    float sr = 0.0f, sg = 0.0f, sb = 0.0f;
    const bool specular = mat_specular.red != 0.0f || mat_specular.green != 0.0f || mat_specular.blue != 0.0f;
    const float px = point->x, py = point->y, pz = point->z;
    const float eye_distance = specular ? std::sqrt(px * px + py * py + pz * pz) : 0.0f;

    for (const VemoPipeLight& l : lights) {
        if (!l.enabled) continue;
        float f;
        if (l.type == vrx_LightType_Directional) {
            // Without a constant term the light has no strength to divide.
            if (l.constant_att == 0.0f) continue;
            f = -(nx * l.dir[0] + ny * l.dir[1] + nz * l.dir[2]) / l.constant_att;
        } else if (l.linear_att == 0.0f && l.quadratic_att == 0.0f) {
            if (l.constant_att == 0.0f) continue;
            f = 1.0f / l.constant_att;
        } else {
            const float lx = px - l.pos[0], ly = py - l.pos[1], lz = pz - l.pos[2];
            const float d = std::sqrt(lx * lx + ly * ly + lz * lz);
            f = 1.0f / (l.constant_att + l.linear_att * d + l.quadratic_att * (d * d));
        }
        cr += mat_diffuse.red * f;
        cg += mat_diffuse.green * f;
        cb += mat_diffuse.blue * f;
        ca += mat_diffuse.alpha * f;

        if (!specular) continue;
        const float lx = px - l.pos[0], ly = py - l.pos[1], lz = pz - l.pos[2];
        if (lx * nx + ly * ny + lz * nz >= 0.0f) continue;
        const float d = std::sqrt(lx * lx + ly * ly + lz * lz);
        // At the light or at the eye there is no direction to reflect: no highlight.
        if (d == 0.0f || eye_distance == 0.0f) continue;
        float hx = lx / d + px / eye_distance;
        float hy = ly / d + py / eye_distance;
        float hz = lz / d + pz / eye_distance;
        const float h = std::sqrt(hx * hx + hy * hy + hz * hz);
        if (h == 0.0f) continue;
        hx /= h;
        hy /= h;
        hz /= h;
        float s = -(hx * nx + hy * ny + hz * nz);
        if (s < 0.0f) s = 0.0f;
        s = std::pow(s, mat_shininess);
        const float sf = s * f;
        sr += mat_specular.red * sf;
        sg += mat_specular.green * sf;
        sb += mat_specular.blue * sf;
    }

    point->a = clamp01(ca);
    point->r = clamp01(cr);
    point->g = clamp01(cg);
    point->b = clamp01(cb);
    point->sr = clamp01(sr);
    point->sg = clamp01(sg);
    point->sb = clamp01(sb);
}
