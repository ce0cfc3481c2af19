// The dispatch of textured polygons: each is mapped to pixels and texels in place, its flat
// colour taken once, and drawn as a fan of triangles by the textured instance that fits its
// texels, the buffer, its depth path and its shading.
#include <cmath>
#include <cstdint>

#include "Graphics/Pipeline/VemoPipePoint.h"
#include "Graphics/Pipeline/VemoPipePolygon.h"
#include "Graphics/Pipeline/VemoTextRasterLine.h"
#include "Graphics/Renderers/VemoVRXCanvasText.h"
#include "Graphics/Renderers/VemoVRXRenderPort.h"

namespace {

// x and y are kept within -1 ... 1 before the mapping, NaN going to -1, so that every mapped
// point truncates inside the buffer.
float within_unit(float v) {
    if (!(v >= -1.0f)) return -1.0f;
    return v > 1.0f ? 1.0f : v;
}

// A texture coordinate is moved 0.0001 toward 0 first, so that 1.0 stays inside the last texel.
float texel_coordinate(float t, float size, float q) {
    if (t > 0.0f)
        t -= 0.0001f;
    else if (t < 0.0f)
        t += 0.0001f;
    return t * (size * q);
}

// Normalized device coordinates to pixels (y downwards) and depth 0..1; u and v to texels times
// q, the form the textured edges interpolate.
void map_textured_point(VemoPipePoint& p, float xs, float ys, const VemoVRXCanvasText& text) {
    p.x = within_unit(p.x);
    p.y = within_unit(p.y);
    p.x = std::fma(p.x, xs, xs);
    p.y = std::fma(-ys, p.y, ys);
    p.z = (p.z + 1.0f) * 0.5f;
    p.u = texel_coordinate(p.u, text.width, p.q);
    p.v = texel_coordinate(p.v, text.height, p.q);
}

// What one textured polygon's raster line is filled from.
struct TexturedPolygon {
    VemoVRXRenderPort& port;
    VemoPipePolygon& polygon;
    const VemoVRXCanvasText& text;
    VemoTextFlatColour flat;
};

template <class Segment, class Line>
void draw_fan(const TexturedPolygon& t) {
    using Pixel = typename Line::pixel_type;
    Line line;
    line.base = static_cast<Pixel*>(t.port.pixels);
    line.row_bytes = t.port.rowbytes;
    line.blend_src = t.polygon.blend_src;
    line.blend_dst = t.polygon.blend_dst;
    if constexpr (Line::has_depth) {
        line.zbase = VemoVRXRenderPort::zbuffer;
        line.zrow_bytes = t.port.zrowbytes;
        line.zfunc = t.polygon.zfunc;
        line.ztest = (t.polygon.flags & vrx_PipePoly_ZTest) != 0 ? vrx_ZTest_On : vrx_ZTest_Off;
        line.zwrite = (t.polygon.flags & vrx_PipePoly_ZWrite) != 0 ? vrx_ZWrite_On : vrx_ZWrite_Off;
    }
    line.texels = t.text.texels;
    line.wmask = t.text.width_mask;
    line.hmask = t.text.height_mask;
    line.rowshift = VemoULong(t.text.row_shift);
    if constexpr (!Line::is_gouraud) static_cast<VemoTextFlatColour&>(line) = t.flat;

    VemoTriangleRasterizer<VemoPipePoint, Segment, Line> rasterizer(&line);
    VemoPipePoint* p = t.polygon.points;
    for (VemoLong i = 1; i + 1 < t.polygon.count; ++i) rasterizer.draw(&p[0], &p[i], &p[i + 1]);
}

template <class Pixel, bool T16>
void draw_for_buffer(const TexturedPolygon& t, bool depth, bool gouraud) {
    if (depth) {
        if (gouraud)
            draw_fan<VemoTriangleZGouraudTextureSegment, VemoTextRasterLine<Pixel, T16, true, true>>(t);
        else
            draw_fan<VemoTriangleZTextureSegment, VemoTextRasterLine<Pixel, T16, true, false>>(t);
    } else {
        if (gouraud)
            draw_fan<VemoTriangleGouraudTextureSegment, VemoTextRasterLine<Pixel, T16, false, true>>(t);
        else
            draw_fan<VemoTriangleTextureSegment, VemoTextRasterLine<Pixel, T16, false, false>>(t);
    }
}

template <bool T16>
void render_textured(VemoVRXRenderPort& port, VemoPipePolygon* polygon) {
    if (polygon->count < 3) return;
    const auto* text = static_cast<const VemoVRXCanvasText*>(polygon->texture);
    // An empty canvas has no texels to address; the pipeline gives it no texture, and a
    // record without texels is not drawn either.
    if (text == nullptr || text->texels == nullptr) return;

    for (VemoLong i = 0; i < polygon->count; ++i)
        map_textured_point(polygon->points[i], port.xscale, port.yscale, *text);

    const TexturedPolygon t{port, *polygon, *text, VemoTextFlatColour::of_point(polygon->points[0])};
    const bool depth =
        port.uses_zbuffer() && (polygon->flags & (vrx_PipePoly_ZTest | vrx_PipePoly_ZWrite)) != 0;
    const bool gouraud = (polygon->flags & vrx_PipePoly_Gouraud) != 0;
    if (port.pixel_format == vrx_Offscreen16)
        draw_for_buffer<uint16_t, T16>(t, depth, gouraud);
    else
        draw_for_buffer<uint32_t, T16>(t, depth, gouraud);
}

}  // namespace

void VemoVRXRenderPort::render_polygon_texture32(VemoPipePolygon* polygon) {
    render_textured<false>(*this, polygon);
}

void VemoVRXRenderPort::render_polygon_texture16(VemoPipePolygon* polygon) {
    render_textured<true>(*this, polygon);
}
