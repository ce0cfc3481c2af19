// A lit mesh of 10,000 triangles of one material (a 100 x 50 grid of a rippled surface with
// smooth normals per point) drawn by the OpenGL render port's draw_shape. The display-list
// road (the shape asks to be cached) is set beside a plain program's display list of the same
// triangles: one GL_TRIANGLES primitive sending a normal and a point per corner, called once a
// frame with the same lighting and material. Both builds are measured (the shape's cache built
// again after a change, the plain list compiled again, each drawn once), and the immediate road
// beside a plain glBegin(GL_TRIANGLES) of the same corners. Every figure ends with glFinish.
//
// Run under xvfb-run: the context is the OpenGL tests' one (SDL's x11 driver, compatibility
// profile, double buffer, RGBA8, depth 24, 800 x 600). Figures are the process's CPU time
// (llvmpipe rasterises on threads of its own); the wall-clock time is reported beside it.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Core/VemoMatrix_4x4.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/Renderers/VemoGL3DShape.h"
#include "Graphics/Renderers/VemoGLRenderPort.h"
#include "Graphics/Renderers/VemoGLRenderTarget.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kAcross = 100;
constexpr int kDown = 50;  // 100 x 50 quads, two triangles each

VemoFARGBColor colour(float r, float g, float b, float a = 1.0f) {
    VemoFARGBColor c;
    c.red = r;
    c.green = g;
    c.blue = b;
    c.alpha = a;
    return c;
}

// The window, its context, a stand-alone target with one port over the window, and the mesh.
struct Bench {
    Bench() {
        if (!VemoLnxSDL::choose_video_driver("x11") || !VemoLnxSDL::try_start_video()) return;
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        window = SDL_CreateWindow("benchmark", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window == nullptr) return;
        context = SDL_GL_CreateContext(window);
        if (context == nullptr || SDL_GL_MakeCurrent(window, context) != 0) return;
        target = std::make_unique<VemoGLRenderTarget>();
        target->prepare_first_render();
        port = static_cast<VemoGLRenderPort*>(target->new_port());
        VemoRect bounds{0, 0, kWidth, kHeight};
        port->set_bounds(bounds);
        build_mesh();
        ready = true;
    }

    // A rippled grid over most of the window, facing the viewer, its triangles
    // counter-clockwise as seen; normals per point from the ripple's slopes.
    void build_mesh() {
        material.light_mode = 2;
        material.shade_mode = 1;
        material.diffuse = colour(0.9f, 0.7f, 0.3f);
        material.specular = colour(0.3f, 0.3f, 0.3f);
        material.shininess = 20.0f;
        const float x0 = 50.0f, y0 = 50.0f, step = 7.0f;
        for (int j = 0; j <= kDown; ++j)
            for (int i = 0; i <= kAcross; ++i) {
                const float a = float(i) * 0.25f, b = float(j) * 0.35f;
                shape.points.push_back(Vemo3DPoint(x0 + float(i) * step, y0 + float(j) * step,
                                                   20.0f * std::sin(a) * std::cos(b)));
                const float dx = 20.0f * 0.25f * std::cos(a) * std::cos(b) / step;
                const float dy = -20.0f * 0.35f * std::sin(a) * std::sin(b) / step;
                const float len = std::sqrt(dx * dx + dy * dy + 1.0f);
                shape.normals.push_back(Vemo3DVector(-dx / len, -dy / len, 1.0f / len));
            }
        const auto at = [](int i, int j) { return VemoULong(j * (kAcross + 1) + i); };
        const auto triangle = [&](VemoULong p, VemoULong q, VemoULong r) {
            Vemo3DPolygon t;
            t.set_material(&material);
            for (VemoULong k : {p, q, r}) {
                Vemo3DPolygonVertex v;
                v.point = v.normal = k;
                t.vertices.push_back(v);
            }
            shape.polygons.push_back(std::move(t));
            for (VemoULong k : {p, q, r}) corners.push_back(k);
        };
        for (int j = 0; j < kDown; ++j)
            for (int i = 0; i < kAcross; ++i) {
                triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
                triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
            }
    }

    // A frame in window pixels (z from -1000 far to 1000 near), one white directional light
    // along -z, lighting on with the mesh's material; the colour buffer cleared.
    void begin_frame() {
        port->begin_render();
        VemoMatrix_4x4 m = VemoMatrix_4x4::identity();
        port->set_model_view(m);
        port->enable_light(0);
        port->set_light_type(0, vrx_LightType_Directional);
        Vemo3DVector along(0.0f, 0.0f, -1.0f);
        port->set_light_dir(0, along);
        VemoFARGBColor white = colour(1, 1, 1);
        port->set_light_diffuse(0, white);
        port->set_light_specular(0, white);
        m.data()[0] = 2.0f / float(kWidth);
        m.data()[5] = 2.0f / float(kHeight);
        m.data()[10] = -0.001f;
        m.data()[12] = -1.0f;
        m.data()[13] = -1.0f;
        port->set_projection(m);
        VemoFARGBColor black = colour(0, 0, 0);
        port->clear_all_buffers(black);
    }
    void end_frame() { port->end_render(); }

    // The plain program's state: the same material, lit, culled, smooth.
    void plain_state() {
        port->enable_lighting();
        port->set_material(material.emission, material.diffuse, material.specular, material.ambient,
                           material.shininess);
        port->set_blend(vrx_Blend_Off);
        port->enable_faceculling();
        port->set_shade_mode(vrx_ShadeMode_Gouraud);
    }
    void plain_triangles() {
        glBegin(GL_TRIANGLES);
        for (VemoULong k : corners) {
            const Vemo3DVector& n = shape.normals[k];
            const Vemo3DPoint& p = shape.points[k];
            glNormal3f(n.x, n.y, n.z);
            glVertex3f(p.x, p.y, p.z);
        }
        glEnd();
    }
    GLuint compile_plain_list() {
        const GLuint list = glGenLists(1);
        glNewList(list, GL_COMPILE);
        plain_triangles();
        glEndList();
        return list;
    }
    void draw_shape() {
        bool second = false;
        port->draw_shape(&shape, second, nullptr);
    }
    std::vector<uint8_t> pixels() {
        std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }

    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::unique_ptr<VemoGLRenderTarget> target;
    VemoGLRenderPort* port = nullptr;
    Vemo3DMaterial material;
    Vemo3DShape shape;
    std::vector<VemoULong> corners;  // of every triangle, in order
    bool ready = false;
};

Bench& bench() {
    static Bench b;
    return b;
}

// Whether the two pictures differ nowhere by more than 1 in any byte, and show the mesh.
bool same_picture(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t lit = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::abs(int(a[i]) - int(b[i])) > 1) return false;
        if (i % 4 != 3 && a[i] != 0) ++lit;
    }
    return lit > 100000;
}

void BM_ShapeDraw_Vemo(benchmark::State& state) {
    Bench& b = bench();
    if (!b.ready) return state.SkipWithError("no OpenGL context (run under xvfb-run)");
    b.shape.flags = Vemo3DShape::cacheable;
    b.begin_frame();
    b.draw_shape();
    auto* cache = dynamic_cast<VemoGL3DShape*>(b.shape.find_implementation(b.target.get(), 0, nullptr, false));
    if (cache == nullptr || cache->runs_pass0.size() != 1 || cache->runs_pass0[0].triangle_count != 10000)
        state.SkipWithError("not one run of 10,000 triangles");
    const std::vector<uint8_t> ours = b.pixels();
    b.end_frame();
    b.begin_frame();
    b.plain_state();
    const GLuint list = b.compile_plain_list();
    glCallList(list);
    if (!same_picture(ours, b.pixels())) state.SkipWithError("the list road draws another picture");
    glDeleteLists(list, 1);
    b.end_frame();
    b.begin_frame();
    for (auto _ : state) {
        b.draw_shape();
        glFinish();
    }
    b.end_frame();
    state.counters["vertices"] = cache != nullptr ? double(cache->runs_pass0[0].vertex_count) : 0.0;
}

void BM_ShapeDraw_PlainList(benchmark::State& state) {
    Bench& b = bench();
    if (!b.ready) return state.SkipWithError("no OpenGL context (run under xvfb-run)");
    b.begin_frame();
    b.plain_state();
    const GLuint list = b.compile_plain_list();
    for (auto _ : state) {
        glCallList(list);
        glFinish();
    }
    glDeleteLists(list, 1);
    b.end_frame();
}

void BM_ShapeBuild_Vemo(benchmark::State& state) {
    Bench& b = bench();
    if (!b.ready) return state.SkipWithError("no OpenGL context (run under xvfb-run)");
    b.shape.flags = Vemo3DShape::cacheable;
    b.begin_frame();
    for (auto _ : state) {
        // What the shape's unlock after a write lock does.
        b.shape.update_imp_slaves();
        b.draw_shape();
        glFinish();
    }
    b.end_frame();
}

void BM_ShapeBuild_PlainList(benchmark::State& state) {
    Bench& b = bench();
    if (!b.ready) return state.SkipWithError("no OpenGL context (run under xvfb-run)");
    b.begin_frame();
    b.plain_state();
    for (auto _ : state) {
        const GLuint list = b.compile_plain_list();
        glCallList(list);
        glFinish();
        glDeleteLists(list, 1);
    }
    b.end_frame();
}

void BM_ShapeImmediate_Vemo(benchmark::State& state) {
    Bench& b = bench();
    if (!b.ready) return state.SkipWithError("no OpenGL context (run under xvfb-run)");
    b.shape.flags = 0;
    b.begin_frame();
    b.draw_shape();
    const std::vector<uint8_t> ours = b.pixels();
    b.end_frame();
    b.begin_frame();
    b.plain_state();
    b.plain_triangles();
    if (!same_picture(ours, b.pixels())) state.SkipWithError("the immediate road draws another picture");
    b.end_frame();
    b.begin_frame();
    for (auto _ : state) {
        b.draw_shape();
        glFinish();
    }
    b.end_frame();
}

void BM_ShapeImmediate_PlainTriangles(benchmark::State& state) {
    Bench& b = bench();
    if (!b.ready) return state.SkipWithError("no OpenGL context (run under xvfb-run)");
    b.begin_frame();
    b.plain_state();
    for (auto _ : state) {
        b.plain_triangles();
        glFinish();
    }
    b.end_frame();
}

}  // namespace

BENCHMARK(BM_ShapeDraw_Vemo)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShapeDraw_PlainList)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShapeBuild_Vemo)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShapeBuild_PlainList)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShapeImmediate_Vemo)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShapeImmediate_PlainTriangles)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
