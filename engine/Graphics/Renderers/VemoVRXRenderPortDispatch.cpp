// The dispatch of the software render port: the queued polygons in normalized device
// coordinates become pixels of the offscreen buffer, each kind through its rasterizer, chosen
// and set up once per polygon.
#include <cmath>
#include <cstddef>

#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoDrawLock.h"
#include "Graphics/Core/VemoOffscreenBuffer.h"
#include "Graphics/Core/VemoOffscreenBufferLock.h"
#include "Graphics/Pipeline/VemoPipePoint.h"
#include "Graphics/Pipeline/VemoPipePolygon.h"
#include "Graphics/Pipeline/VemoPipeline.h"
#include "Graphics/Pipeline/VemoPixelPolicies.h"
#include "Graphics/Pipeline/VemoRastBlitter.h"
#include "Graphics/Pipeline/VemoRasterMath.h"
#include "Graphics/Pipeline/VemoSegmentRasterizer.h"
#include "Graphics/Pipeline/VemoTriangleRasterLine.h"
#include "Graphics/Renderers/VemoVRXCanvasText.h"
#include "Graphics/Renderers/VemoVRXRenderPort.h"

namespace {

// x and y outside -1 ... 1 are taken to the nearer limit, NaN to -1, so that the mapping below
// lands inside the buffer whatever the pipeline queued.
float limit_unit(float v) {
    // A NaN fails both comparisons and falls through to -1; 1.5 gives 1, -0.3 stays -0.3, -2 gives
    // -1.
    if (v > 1.0f) return 1.0f;
    if (v >= -1.0f) return v;
    return -1.0f;  // below -1, and NaN
}

// Only x and y are limited; z, the colours and the texture coordinates stay as the pipeline queued
// them.
void limit_point(VemoPipePoint& p) {
    p.x = limit_unit(p.x);
    p.y = limit_unit(p.y);
}

// Normalized device coordinates to pixels, in place: x' = x xs + xs and y' = ys - ys y, each in
// one fused step, and z' = (z + 1) / 2. With xs and ys 0.1 less than half the view size, -1 ... 1
// truncates inside the view.
void map_point(VemoPipePoint& p, float xs, float ys) {
    // Worked: a 200-pixel-wide view has xs 99.9, so x = -1 maps to 0, x = 0 to 99.9 and x = 1 to
    // 199.8, which truncates to 199, the last column.
    p.x = std::fma(p.x, xs, xs);
    // y is turned over so that +1 is the top row: a 100-row view has ys 49.9, so y = 1 maps to 0
    // and y = -1 to 99.8, row 99.
    p.y = std::fma(-ys, p.y, ys);
    // Depth -1 ... 1 becomes 0 ... 1; z = 0 gives 0.5.
    p.z = (p.z + 1.0f) * 0.5f;
}

// A mapped coordinate kept inside 0 ... size - 1.
float limit_pixel(float v, float size) {
    // Only the points and lines paths call this, after the mapping; a value of exactly size is
    // pulled back, so 200.0 in a 200-wide view becomes 199.
    if (v < 0.0f) return 0.0f;
    if (v >= size) return size - 1.0f;
    return v;
}

// Pixel positions go through the same vrf_raster_int conversion as the channel bytes.
VemoLong truncate(float v) { return vrf_raster_int<VemoLong>(double(v)); }

// A channel times 255, truncated and limited to 0 ... 255 (negative and NaN are 0).
VemoULong channel_byte(float v) {
    // 0.5 x 255 = 127.5 gives 127; 1.2 x 255 = 306 is limited to 255.
    const VemoLong i = vrf_raster_int<VemoLong>(double(v));
    return VemoULong(i < 0 ? 0 : (i > 255 ? 255 : i));
}

template <class T>
T* byte_offset(void* base, ptrdiff_t bytes) {
    // Offsets count bytes, not elements, because rowbytes and zrowbytes are byte strides.
    return reinterpret_cast<T*>(static_cast<uint8_t*>(base) + bytes);
}

// The polygon's depth settings as the rasterizers take them.
struct DepthSettings {
    // When false, every path takes its instance without depth and the depth buffer is not touched.
    bool on;  // the depth path: the port uses the buffer and the polygon tests or writes
    vrx_ZBufferFunc zfunc;
    // Test and write are kept as On/Off values taken from the polygon's flag bits.
    vrx_ZBufferTest ztest;
    vrx_ZBufferWrite zwrite;
};

DepthSettings depth_of(const VemoVRXRenderPort& port, const VemoPipePolygon& polygon) {
    // The polygon's own flags and zfunc decide the depth path; the port's zwrite, ztest and zfunc
    // fields are not read here.
    const bool test = (polygon.flags & vrx_PipePoly_ZTest) != 0;
    const bool write = (polygon.flags & vrx_PipePoly_ZWrite) != 0;
    // A polygon that asks for depth in a port that uses no depth buffer (renderer wants none, or
    // the buffer does not hold the visible rectangle) is drawn as if it asked for none.
    return DepthSettings{(test || write) && port.uses_zbuffer(), polygon.zfunc, test ? vrx_ZTest_On : vrx_ZTest_Off,
                         write ? vrx_ZWrite_On : vrx_ZWrite_Off};
}

// Draws the polygon as the fan (0, i, i + 1) with one rasterizer over the filled raster line.
template <class Rasterizer, class Line>
void draw_fan(Line& line, VemoPipePolygon& polygon) {
    // n points give n - 2 triangles sharing point 0: a quad 0,1,2,3 draws (0,1,2) and (0,2,3);
    // fewer than three points draw nothing.
    Rasterizer rasterizer(&line);
    VemoPipePoint* p = polygon.points;
    for (VemoLong i = 1; i + 1 < polygon.count; ++i) rasterizer.draw(&p[0], &p[i], &p[i + 1]);
}

template <class Line, class Pixel>
void set_rows(Line& line, Pixel* base, VemoLong rowbytes, const VemoPipePolygon& polygon) {
    // Pixel rows and blend factors are set the same way for all four instances.
    line.base = base;
    line.row_bytes = rowbytes;
    line.blend_src = polygon.blend_src;
    line.blend_dst = polygon.blend_dst;
}

template <class Line>
void set_depth(Line& line, uint16_t* zbuffer, VemoLong zrowbytes, const DepthSettings& depth) {
    // Only the depth instances get this, so only they need depth fields.
    line.zbase = zbuffer;
    line.zrow_bytes = zrowbytes;
    line.zfunc = depth.zfunc;
    line.ztest = depth.ztest;
    line.zwrite = depth.zwrite;
}

// The shaded polygon on rows of Pixel: the instance by depth path and shading.
template <class Pixel, class ZGouraud, class ZFlat, class Gouraud, class Flat>
void draw_shaded(VemoVRXRenderPort& port, VemoPipePolygon& polygon, const DepthSettings& depth) {
    // port.pixels is the locked buffer's first row, set by send_polygons before the walk.
    Pixel* const base = static_cast<Pixel*>(port.pixels);
    const bool gouraud = (polygon.flags & vrx_PipePoly_Gouraud) != 0;
    // The instance is chosen once per polygon, not per pixel: depth with Gouraud, depth flat,
    // Gouraud, then flat.
    if (depth.on && gouraud) {
        typename ZGouraud::Line line;
        set_rows(line, base, port.rowbytes, polygon);
        set_depth(line, VemoVRXRenderPort::zbuffer, port.zrowbytes, depth);
        draw_fan<typename ZGouraud::Rasterizer>(line, polygon);
    } else if (depth.on) {
        typename ZFlat::Line line;
        set_rows(line, base, port.rowbytes, polygon);
        set_depth(line, VemoVRXRenderPort::zbuffer, port.zrowbytes, depth);
        // Flat shading colours the whole polygon with its first point's colour.
        line.color = VemoVRXRenderPort::point_to_directcolor(&polygon.points[0]);
        draw_fan<typename ZFlat::Rasterizer>(line, polygon);
    } else if (gouraud) {
        typename Gouraud::Line line;
        set_rows(line, base, port.rowbytes, polygon);
        draw_fan<typename Gouraud::Rasterizer>(line, polygon);
    } else {
        typename Flat::Line line;
        set_rows(line, base, port.rowbytes, polygon);
        line.color = VemoVRXRenderPort::point_to_directcolor(&polygon.points[0]);
        // Only a flat line type with a pattern member gets one, made from the colour; for other
        // types this step is compiled away.
        if constexpr (requires { line.pattern; }) line.pattern = vrf_triangle_fill_pattern16(line.color);
        draw_fan<typename Flat::Rasterizer>(line, polygon);
    }
}

template <class L, class R>
struct Instance {
    using Line = L;
    using Rasterizer = R;
};

}  // namespace

void VemoVRXRenderPort::send_polygons() {
    // A pick frame, a port without buffer or pipeline, or no current polygon queue draws nothing
    // and walks nothing.
    if (picking() || offscreen == nullptr || pipeline == nullptr || VemoPipeline::poly_buffer == nullptr) return;
    // The buffer stays locked for the whole walk; pixels and rowbytes are taken under this lock
    // and used by every rasterizer below.
    VemoOffscreenBufferLock lock(*offscreen);
    offscreen->get_pixmap(pixels, rowbytes);
    // A buffer that yields no pixmap draws nothing.
    if (pixels == nullptr) return;
    VemoPipePolygonBuffer* queue = VemoPipeline::poly_buffer;
    // Polygons are drawn in the order they were queued.
    queue->start_walk();
    while (VemoPipePolygon* polygon = queue->next_polygon()) {
        // Kind flags are tested in this order, so a polygon with several goes to the first match:
        // surface, then points, then lines; only a polygon with none of them is shaded or
        // textured.
        if (polygon->flags & vrx_PipePoly_Surface) {
            render_polygon_surface(polygon);
        } else if (polygon->flags & vrx_PipePoly_Points) {
            render_polygon_points(polygon);
        } else if (polygon->flags & vrx_PipePoly_Lines) {
            render_polygon_lines(polygon);
        } else if (polygon->texture == nullptr) {
            render_polygon_shaded(polygon);
        } else if (static_cast<const VemoVRXCanvasText*>(polygon->texture)->is_16bit) {
            render_polygon_texture16(polygon);
        } else {
            render_polygon_texture32(polygon);
        }
    }
}

VemoULong VemoVRXRenderPort::point_to_directcolor(VemoPipePoint* point) {
    // Colour and specular products rounded each, then added.
    const float red = point->r * 255.0f;
    const float green = point->g * 255.0f;
    const float blue = point->b * 255.0f;
    const float spec_red = point->sr * 255.0f;
    const float spec_green = point->sg * 255.0f;
    const float spec_blue = point->sb * 255.0f;
    // Alpha has no specular part; the word holds A in bits 24 to 31, then R, G and B.
    return channel_byte(point->a * 255.0f) << 24 | channel_byte(red + spec_red) << 16 |
           channel_byte(green + spec_green) << 8 | channel_byte(blue + spec_blue);
}

void VemoVRXRenderPort::render_polygon_points(VemoPipePolygon* polygon) {
    // Every point is limited, mapped and kept inside the view in place, so the queued points are
    // changed by this call.
    VemoPipePoint* const points = polygon->points;
    for (VemoLong i = 0; i < polygon->count; ++i) {
        VemoPipePoint& p = points[i];
        limit_point(p);
        map_point(p, xscale, yscale);
        p.x = limit_pixel(p.x, view_width);
        p.y = limit_pixel(p.y, view_height);
    }
    const bool sixteen = pixel_format == vrx_Offscreen16;
    // A buffer in neither format draws nothing, after the points have already been mapped.
    if (!sixteen && pixel_format != vrx_Offscreen32) return;
    const DepthSettings depth = depth_of(*this, *polygon);
    // One and Zero blending is a plain copy, so those points skip the blend routines where there
    // is no depth.
    const bool plain = polygon->blend_src == vrx_BlendFunc_One && polygon->blend_dst == vrx_BlendFunc_Zero;
    const bool gouraud = (polygon->flags & vrx_PipePoly_Gouraud) != 0;
    // Flat points all take point 0's colour; the count check keeps an empty polygon from reading a
    // point.
    const VemoULong flat = polygon->count > 0 ? point_to_directcolor(&points[0]) : 0;
    for (VemoLong i = 0; i < polygon->count; ++i) {
        VemoPipePoint& p = points[i];
        // Points the pipeline flagged as outside are skipped, though they were mapped above.
        if (p.clip_flags & vrx_PipePoint_Outside) continue;
        const VemoLong px = truncate(p.x);
        const VemoLong py = truncate(p.y);
        const VemoULong color = gouraud ? point_to_directcolor(&p) : flat;
        // Byte offset of the pixel: px 10, py 3 with rowbytes 800 in a 32-bit buffer is 3 x 800 +
        // 10 x 4 = 2440.
        const ptrdiff_t at = ptrdiff_t(py) * rowbytes + ptrdiff_t(px) * (sixteen ? 2 : 4);
        uint16_t* const zentry =
            depth.on ? byte_offset<uint16_t>(zbuffer, ptrdiff_t(py) * zrowbytes + ptrdiff_t(px) * 2) : nullptr;
        // Depth 0 ... 1 becomes the integer depth that the segment fills compare and write.
        const VemoULong z = depth.on ? vrf_depth_from_unit(p.z) : 0;
        if (sixteen) {
            uint16_t* const dest = byte_offset<uint16_t>(pixels, at);
            if (depth.on && plain) {
                // The point goes through the segment fill routines, with the polygon's depth
                // function, test and write.
                VemoSegmentRasterizer::fill_color_zbuffer16(dest, color, zentry, z, 0, 1, depth.zfunc, depth.ztest,
                                                            depth.zwrite);
            } else if (depth.on) {
                VemoSegmentRasterizer::fill_color_blend_zbuffer16(dest, color, zentry, z, 0, 1, depth.zfunc,
                                                                  depth.ztest, depth.zwrite, polygon->blend_src,
                                                                  polygon->blend_dst);
            } else if (plain) {
                *dest = VemoDest16::from_argb(color);
            } else {
                VemoSegmentRasterizer::fill_color_blend16(dest, color, 1, polygon->blend_src, polygon->blend_dst);
            }
        } else {
            uint32_t* const dest = byte_offset<uint32_t>(pixels, at);
            if (depth.on && plain) {
                VemoSegmentRasterizer::fill_color_zbuffer32(dest, color, zentry, z, 0, 1, depth.zfunc, depth.ztest,
                                                            depth.zwrite);
            } else if (depth.on) {
                VemoSegmentRasterizer::fill_color_blend_zbuffer32(dest, color, zentry, z, 0, 1, depth.zfunc,
                                                                  depth.ztest, depth.zwrite, polygon->blend_src,
                                                                  polygon->blend_dst);
            } else if (plain) {
                *dest = color;
            } else {
                VemoSegmentRasterizer::fill_color_blend32(dest, color, 1, polygon->blend_src, polygon->blend_dst);
            }
        }
    }
}

void VemoVRXRenderPort::render_polygon_lines(VemoPipePolygon* polygon) {
    VemoPipePoint* const points = polygon->points;
    const VemoLong count = polygon->count;
    for (VemoLong i = 0; i < count; ++i) {
        VemoPipePoint& p = points[i];
        limit_point(p);
        map_point(p, xscale, yscale);
        p.x = limit_pixel(p.x, view_width);
        p.y = limit_pixel(p.y, view_height);
    }
    // Two points make one segment; more make the closed outline.
    const VemoLong segments = count == 2 ? 1 : (count > 2 ? count : 0);
    const bool sixteen = pixel_format == vrx_Offscreen16;
    if (segments == 0 || (!sixteen && pixel_format != vrx_Offscreen32)) return;
    const DepthSettings depth = depth_of(*this, *polygon);
    // Every segment is drawn in point 0's colour; the Gouraud flag is not read on this path.
    const VemoULong color = point_to_directcolor(&points[0]);
    for (VemoLong i = 0; i < segments; ++i) {
        const VemoPipePoint& a = points[i];
        // The index wraps to 0 only for the closing segment of an outline.
        const VemoPipePoint& b = points[i + 1 < count ? i + 1 : 0];
        const VemoLong x1 = truncate(a.x), y1 = truncate(a.y), x2 = truncate(b.x), y2 = truncate(b.y);
        if (sixteen) {
            uint16_t* const base = static_cast<uint16_t*>(pixels);
            if (depth.on) {
                // The depth lines take each end's mapped z, a value 0 ... 1, and the depth row
                // stride as an unsigned value.
                VemoSegmentRasterizer::draw_line_zb16(base, rowbytes, x1, y1, a.z, x2, y2, b.z, color,
                                                      polygon->blend_src, polygon->blend_dst, zbuffer,
                                                      VemoULong(zrowbytes), depth.zfunc, depth.ztest, depth.zwrite);
            } else {
                VemoSegmentRasterizer::draw_line_16(base, rowbytes, x1, y1, x2, y2, color, polygon->blend_src,
                                                    polygon->blend_dst);
            }
        } else {
            uint32_t* const base = static_cast<uint32_t*>(pixels);
            if (depth.on) {
                VemoSegmentRasterizer::draw_line_zb32(base, rowbytes, x1, y1, a.z, x2, y2, b.z, color,
                                                      polygon->blend_src, polygon->blend_dst, zbuffer,
                                                      VemoULong(zrowbytes), depth.zfunc, depth.ztest, depth.zwrite);
            } else {
                VemoSegmentRasterizer::draw_line_32(base, rowbytes, x1, y1, x2, y2, color, polygon->blend_src,
                                                    polygon->blend_dst);
            }
        }
    }
}

void VemoVRXRenderPort::render_polygon_surface(VemoPipePolygon* polygon) {
    // A surface is a canvas blitted between two corners, lower-left then upper-right; with fewer
    // points or no canvas nothing is drawn and nothing is mapped.
    if (polygon->count < 2 || polygon->texture == nullptr) return;
    VemoPipePoint& lower_left = polygon->points[0];
    VemoPipePoint& upper_right = polygon->points[1];
    // Only the two corners are mapped; any further points are not looked at.
    map_point(lower_left, xscale, yscale);
    map_point(upper_right, xscale, yscale);
    const bool sixteen = pixel_format == vrx_Offscreen16;
    if (!sixteen && pixel_format != vrx_Offscreen32) return;

    auto* canvas = static_cast<VemoCanvas*>(polygon->texture);
    const VemoRect source{0, 0, canvas->width, canvas->height};
    // y grows downwards after the mapping, so the upper-right corner gives the top: with yscale
    // 49.9, y = 1 gives 0 and y = -1 gives 99.
    const VemoRect dest{truncate(lower_left.x), truncate(upper_right.y), truncate(upper_right.x),
                        truncate(lower_left.y)};
    // The global alpha as a byte: a negative or NaN alpha is transparent, above 1 opaque.
    const VemoULong alpha = channel_byte(lower_left.a * 255.0f);
    const DepthSettings depth = depth_of(*this, *polygon);
    // The blit gets the buffer's full width and height together with the whole canvas as source.
    const VemoLong width = offscreen->width;
    const VemoLong height = offscreen->height;

    // The canvas stays locked for reading while its pixels are read, and is released once the blit
    // is done.
    VemoDrawLock lock(*canvas, VemoCanvas::lock_read);
    const VemoULong* src = canvas->pixels;
    if (src == nullptr) {
        // An empty canvas has no pixels to blit.
    } else if (sixteen) {
        uint16_t* const base = static_cast<uint16_t*>(pixels);
        if (depth.on) {
            // The depth blit uses the lower-left corner's depth for the whole rectangle.
            VemoRastBlitter::draw_16zb(src, canvas->width, canvas->height, base, width, height, rowbytes, &source,
                                       &dest, polygon->blend_src, polygon->blend_dst, alpha, lower_left.z, zbuffer,
                                       VemoULong(zrowbytes), depth.zfunc, depth.ztest, depth.zwrite);
        } else {
            VemoRastBlitter::draw_16(src, canvas->width, canvas->height, base, width, height, rowbytes, &source, &dest,
                                     polygon->blend_src, polygon->blend_dst, alpha);
        }
    } else {
        uint32_t* const base = static_cast<uint32_t*>(pixels);
        if (depth.on) {
            VemoRastBlitter::draw_32zb(src, canvas->width, canvas->height, base, width, height, rowbytes, &source,
                                       &dest, polygon->blend_src, polygon->blend_dst, alpha, lower_left.z, zbuffer,
                                       VemoULong(zrowbytes), depth.zfunc, depth.ztest, depth.zwrite);
        } else {
            VemoRastBlitter::draw_32(src, canvas->width, canvas->height, base, width, height, rowbytes, &source, &dest,
                                     polygon->blend_src, polygon->blend_dst, alpha);
        }
    }
    lock.release();
}

void VemoVRXRenderPort::render_polygon_shaded(VemoPipePolygon* polygon) {
    // Points are limited and mapped before the count check, so even a polygon that draws nothing
    // is changed in place.
    for (VemoLong i = 0; i < polygon->count; ++i) {
        limit_point(polygon->points[i]);
        map_point(polygon->points[i], xscale, yscale);
    }
    // Fewer than three points make no triangle.
    if (polygon->count < 3) return;
    const DepthSettings depth = depth_of(*this, *polygon);
    // Any format other than 16-bit is drawn with the 32-bit instances.
    if (pixel_format == vrx_Offscreen16) {
        draw_shaded<uint16_t,
                    Instance<VemoTriangleRasterLineZB_gouraudcopy_16, VemoTriangleRasterizerZB_gouraudcopy_16>,
                    Instance<VemoTriangleRasterLineZB_flatcopy_16, VemoTriangleRasterizerZB_flatcopy_16>,
                    Instance<VemoTriangleRasterLine_gouraudcopy_16, VemoTriangleRasterizer_gouraudcopy_16>,
                    Instance<VemoTriangleRasterLine_flatcopy_16, VemoTriangleRasterizer_flatcopy_16>>(*this, *polygon,
                                                                                                      depth);
    } else {
        draw_shaded<uint32_t,
                    Instance<VemoTriangleRasterLineZB_gouraudcopy_32, VemoTriangleRasterizerZB_gouraudcopy_32>,
                    Instance<VemoTriangleRasterLineZB_flatcopy_32, VemoTriangleRasterizerZB_flatcopy_32>,
                    Instance<VemoTriangleRasterLine_gouraudcopy_32, VemoTriangleRasterizer_gouraudcopy_32>,
                    Instance<VemoTriangleRasterLine_flatcopy_32, VemoTriangleRasterizer_flatcopy_32>>(*this, *polygon,
                                                                                                      depth);
    }
}
