// The fixture of the 3D-shape drawing tests: an OpenGL render port on the test window in a
// frame whose units are window pixels (x right, y up, z from -1000 far to 1000 near), one white
// directional light shining along -z, and builders of shapes from quads and polygons.
#pragma once

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Application/VemoWindow.h"
#include "Core/VemoMatrix_4x4.h"
#include "GL/GLTestTools.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/Renderers/VemoGL3DShape.h"
#include "Graphics/Renderers/VemoGLRenderPort.h"
#include "Graphics/Renderers/VemoGLRenderTarget.h"
#include "fakes/VemoGLWindowFixture.h"

namespace shape_test {

// An unlit material of one colour (light mode 0), filled, flat, no blending.
inline void plain(Vemo3DMaterial& m, const VemoFARGBColor& c) {
    m.light_mode = 0;
    m.diffuse = c;
}

// A lit material (light mode 2) with the diffuse colour, no ambient or emission.
inline void lit(Vemo3DMaterial& m, const VemoFARGBColor& c, VemoLong shade_mode) {
    m.light_mode = 2;
    m.shade_mode = shade_mode;
    m.diffuse = c;
    m.ambient = colour(0, 0, 0);
    m.emission = colour(0, 0, 0);
    m.specular = colour(0, 0, 0);
}

// Appends a polygon over new points (no sharing), normal (0, 0, 1), normal and colour index of
// each vertex its point's; returns its index.
inline size_t add_polygon(Vemo3DShape& s, Vemo3DMaterial* m, const std::vector<Vemo3DPoint>& corners,
                          uint16_t flags = 0) {
    Vemo3DPolygon p;
    p.set_material(m);
    p.flags = flags;
    p.normal = Vemo3DVector(0.0f, 0.0f, 1.0f);
    for (const Vemo3DPoint& c : corners) {
        Vemo3DPolygonVertex v;
        v.point = v.normal = v.color = VemoULong(s.points.size());
        s.points.push_back(c);
        v.u = 0.0f;
        v.v = 0.0f;
        p.vertices.push_back(v);
    }
    s.polygons.push_back(std::move(p));
    return s.polygons.size() - 1;
}

// A square of side `side` with its bottom-left corner at (x, y), counter-clockwise as seen (front
// facing), or clockwise when `clockwise`.
inline size_t add_square(Vemo3DShape& s, Vemo3DMaterial* m, float x, float y, float side, uint16_t flags = 0,
                         bool clockwise = false, float z = 0.0f) {
    std::vector<Vemo3DPoint> c{{x, y, z}, {x + side, y, z}, {x + side, y + side, z}, {x, y + side, z}};
    if (clockwise) std::swap(c[1], c[3]);
    return add_polygon(s, m, c, flags);
}

// Makes a closed shape around `centre` face outwards in this right-handed frame: its polygons
// counter-clockwise from outside, polygon normals and (with vertex_normals) smooth normals
// pointing out. The shape's own normal computations take clockwise polygons as front facing.
inline void face_outwards(Vemo3DShape& s, float cx, float cy, float cz, bool vertex_normals) {
    s.compute_polygon_normals(false);
    for (const Vemo3DPolygon& p : s.polygons) {
        if (p.normal.x == 0.0f && p.normal.y == 0.0f && p.normal.z == 0.0f) continue;
        const Vemo3DPoint& q = s.points[p.vertices[0].point];
        const float out = (q.x - cx) * p.normal.x + (q.y - cy) * p.normal.y + (q.z - cz) * p.normal.z;
        if (out > 0.0f) s.flip_polygons(false);  // clockwise from outside
        break;
    }
    s.compute_polygon_normals(false);
    if (vertex_normals) s.compute_normals(false);
    for (Vemo3DPolygon& p : s.polygons) p.normal = Vemo3DVector(-p.normal.x, -p.normal.y, -p.normal.z);
    for (Vemo3DVector& n : s.normals) n = Vemo3DVector(-n.x, -n.y, -n.z);
}

// A cube of side 2h at the origin: 8 shared corners, 6 quads counter-clockwise from outside,
// turned by (ax, ay) and moved to (cx, cy, 0); polygon normals pointing out.
inline void make_turned_cube(Vemo3DShape& s, Vemo3DMaterial* m, float h, float ax, float ay, float cx, float cy) {
    for (int i = 0; i < 8; ++i) {
        Vemo3DPoint p((i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h);
        p.rotate(ax, ay, 0.0f);
        p.x += cx;
        p.y += cy;
        s.points.push_back(p);
    }
    const int faces[6][4] = {{4, 5, 7, 6}, {0, 2, 3, 1}, {1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}};
    for (const auto& f : faces) {
        Vemo3DPolygon p;
        p.set_material(m);
        for (int k : f) {
            Vemo3DPolygonVertex v;
            v.point = VemoULong(k);
            p.vertices.push_back(v);
        }
        s.polygons.push_back(std::move(p));
    }
    face_outwards(s, cx, cy, 0.0f, false);
}

class ShapePortFixture : public VemoGLWindowFixture {
protected:
    void SetUp() override {
        VemoGLWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        window = std::make_unique<VemoWindow>(nullptr);
        window->width = width;
        window->height = height;
        target = std::make_unique<ScreenTarget>();
        target->window = window.get();
        target->prepare_first_render();
        port = static_cast<VemoGLRenderPort*>(target->new_port());
        VemoRect bounds{0, 0, width, height};
        port->set_bounds(bounds);
        begin_frame();
    }
    void TearDown() override {
        if (in_frame) port->end_render();
        target.reset();
        window.reset();
        VemoGLWindowFixture::TearDown();
    }

    void begin_frame() {
        ASSERT_TRUE(port->begin_render());
        in_frame = true;
        VemoMatrix_4x4 m = VemoMatrix_4x4::identity();
        port->set_model_view(m);
        port->disable_lighting();
        port->enable_light(0);
        port->set_light_type(0, vrx_LightType_Directional);
        Vemo3DVector along(0.0f, 0.0f, -1.0f);
        port->set_light_dir(0, along);
        VemoFARGBColor white = colour(1, 1, 1), none = colour(0, 0, 0);
        port->set_light_diffuse(0, white);
        port->set_light_ambient(0, none);
        port->set_light_specular(0, none);
        port->set_light_global_ambient(none);
        m.data()[0] = 2.0f / float(width);
        m.data()[5] = 2.0f / float(height);
        m.data()[10] = -0.001f;
        m.data()[12] = -1.0f;
        m.data()[13] = -1.0f;
        port->set_projection(m);
        port->clear_all_buffers(black);
    }
    void end_frame() {
        port->end_render();
        in_frame = false;
    }
    // A new frame cleared to black.
    void next_frame() {
        end_frame();
        begin_frame();
    }

    // Draws the shape once in a new frame (first pass, then the second when it asks) and returns
    // the window's pixels, OpenGL's rows.
    Bytes drawn(Vemo3DShape& shape) {
        next_frame();
        bool second = false;
        port->draw_shape(&shape, second, nullptr);
        if (second) port->draw_shape(&shape, second, nullptr);
        return read_pixels(0, 0, width, height);
    }

    static VemoGL3DShape* cache_of(Vemo3DShape& shape, VemoGLRenderTarget* t) {
        return dynamic_cast<VemoGL3DShape*>(shape.find_implementation(t, 0, nullptr, false));
    }
    VemoGL3DShape* cache_of(Vemo3DShape& shape) { return cache_of(shape, target.get()); }

    // The pixel at (x, y) from the bottom-left, as 0xRRGGBBAA.
    static uint32_t pixel(int x, int y) {
        const Bytes p = read_pixels(x, y, 1, 1);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    // Pixels that are not black.
    static size_t lit_pixels(const Bytes& pixels) {
        size_t n = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            if (pixels[i] != 0 || pixels[i + 1] != 0 || pixels[i + 2] != 0) ++n;
        return n;
    }

    std::unique_ptr<VemoWindow> window;
    std::unique_ptr<ScreenTarget> target;
    VemoGLRenderPort* port = nullptr;  // owned by the target
    bool in_frame = false;
    VemoFARGBColor black = colour(0, 0, 0, 1);
};

// The first pixel that differs by more than tolerance in any byte, as text; empty when none.
inline std::string first_difference(const Bytes& a, const Bytes& b, int w, int tolerance = 0) {
    if (a.size() != b.size()) return "sizes differ";
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) {
            const size_t p = i / 4;
            return "pixel (" + std::to_string(p % size_t(w)) + ", " + std::to_string(p / size_t(w)) + ") byte " +
                   std::to_string(i % 4) + ": " + std::to_string(a[i]) + " vs " + std::to_string(b[i]);
        }
    return "";
}

}  // namespace shape_test
