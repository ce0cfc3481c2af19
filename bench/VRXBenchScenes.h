// The scenes of the software renderer's benchmarks, shared by our benchmarks and by the Mesa
// reference program (bench/mesa/vrx_mesa_ref.cpp), so that both sides draw the same geometry
// with the same state. Plain C++ without engine headers: the reference links OSMesa alone.
//
// Every scene is one triangle list with a projection and a model-view matrix. Matrices hold 16
// floats for row vectors (a point is the row vector times the matrix, translation in the last
// row), which is the memory layout glLoadMatrixf takes, so both sides load the same 16 values.
// Normalized device coordinates run from -1 to 1 with y upwards and z from -1 (near) to 1 (far).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vrx_bench {

struct Vertex {
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 0, nz = 1;
    float r = 1, g = 1, b = 1, a = 1;
    float u = 0, v = 0;
};

struct Matrix {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// One directional light and one material. Our pipeline lends the material's colours weighted
// by -(N . direction); OpenGL lights with the light's colours and max(0, N . L): the work per
// vertex is alike, the colours need not be.
struct Lighting {
    float direction[3] = {0, 0, -1};  // where the light travels, in eye coordinates
    float globalAmbient[4] = {0.2f, 0.2f, 0.2f, 1};
    float emission[4] = {0, 0, 0, 1};
    float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    float diffuse[4] = {0.8f, 0.6f, 0.4f, 1};
    float specular[4] = {0.3f, 0.3f, 0.3f, 1};
    float shininess = 16;
};

enum class SceneId {
    vertexStage,     // 100k lit vertices into a 1 x 1 viewport (the vertex stage alone)
    flatSmall,       // 20,000 small flat triangles, 640 x 480
    gouraudSmall,    // the same with a colour per vertex
    flatLayers,      // four full-screen layers of flat triangles, back to front
    gouraudLayers,   // the same with a colour per corner
    texLayersWhite,  // four full-screen layers of perspective textured quads, white
    texLayersTinted, // the same, tinted (one flat colour)
    texGrid,         // 20,000 small textured triangles
};

struct Scene {
    SceneId id = SceneId::vertexStage;
    std::string name;
    int width = 640, height = 480;
    Matrix projection, modelView;
    bool lit = false;
    Lighting lighting;
    bool gouraud = true;
    bool cullBackFaces = false;  // counter-clockwise faces the viewer
    bool depthLess = true;       // depth test "less" with depth writes, 16-bit depth buffer
    bool textured = false;       // the texture below: GL_NEAREST, GL_REPEAT, GL_MODULATE
    float clear[4] = {0, 0, 0, 0};
    std::vector<Vertex> vertices;  // a triangle list
};

// The benchmark texture: 256 x 256 red, green, blue, alpha bytes (rows from the top), a
// checkerboard of 16-texel squares over two gradients, opaque.
constexpr int textureSide = 256;
inline const std::vector<uint8_t>& textureBytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out(size_t(textureSide) * textureSide * 4);
        for (int y = 0; y < textureSide; ++y)
            for (int x = 0; x < textureSide; ++x) {
                uint8_t* p = out.data() + (size_t(y) * textureSide + size_t(x)) * 4;
                const bool dark = ((x >> 4) ^ (y >> 4)) & 1;
                p[0] = uint8_t(dark ? x / 2 : 255 - x / 2);
                p[1] = uint8_t(dark ? y / 2 : 255 - y / 2);
                p[2] = uint8_t(dark ? 64 : 192);
                p[3] = 255;
            }
        return out;
    }();
    return bytes;
}

// A small generator of its own, so that every build draws the same numbers.
class Random {
public:
    explicit Random(uint32_t seed) : state_(seed ? seed : 1) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    float uniform(float lo, float hi) { return lo + (hi - lo) * float(next() >> 8) * (1.0f / 16777216.0f); }

private:
    uint32_t state_;
};

// Perspective projection as glFrustum makes it, in the row-vector layout.
inline Matrix perspective(float fovyDegrees, float aspect, float zNear, float zFar) {
    Matrix p;
    const float f = 1.0f / std::tan(fovyDegrees * 3.14159265f / 360.0f);
    std::memset(p.m, 0, sizeof p.m);
    p.m[0] = f / aspect;
    p.m[5] = f;
    p.m[10] = (zFar + zNear) / (zNear - zFar);
    p.m[11] = -1;
    p.m[14] = 2 * zFar * zNear / (zNear - zFar);
    return p;
}

constexpr int vertexStageTriangles = 33334;  // 100,002 vertices
constexpr int gridColumns = 100, gridRows = 100;  // two triangles a cell: 20,000 triangles

namespace detail {

inline void corner(Vertex& v, float x, float y, float z, float r, float g, float b) {
    v.x = x;
    v.y = y;
    v.z = z;
    v.r = r;
    v.g = g;
    v.b = b;
}

// Small lit triangles spread through a 60-degree frustum, facing the viewer; every tenth
// straddles the left plane (x = -w), so it is clipped.
inline void vertexStage(Scene& s) {
    s.width = s.height = 1;
    s.projection = perspective(60, 1, 1, 100);
    s.lit = true;
    s.gouraud = true;
    s.cullBackFaces = true;
    s.lighting.direction[0] = -0.3f;
    s.lighting.direction[1] = -0.4f;
    s.lighting.direction[2] = -0.866f;
    const float t = std::tan(30 * 3.14159265f / 180);
    Random rnd(33);
    s.vertices.resize(size_t(vertexStageTriangles) * 3);
    for (int i = 0; i < vertexStageTriangles; ++i) {
        const float depth = rnd.uniform(3, 60);
        const float half = depth * t;  // the half width of the view at that depth
        const float size = half * 0.02f;
        float cx = rnd.uniform(-0.9f, 0.9f) * half;
        const float cy = rnd.uniform(-0.9f, 0.9f) * half;
        if (i % 10 == 0) cx = -half;  // centred on the left plane
        const float dx[3] = {-size, size, 0}, dy[3] = {-size, -size, size};
        for (int k = 0; k < 3; ++k) {
            Vertex& v = s.vertices[size_t(i) * 3 + size_t(k)];
            corner(v, cx + dx[k], cy + dy[k], -depth, rnd.uniform(0, 1), rnd.uniform(0, 1), rnd.uniform(0, 1));
            // A normal leaning towards the viewer, unit length.
            const float nx = rnd.uniform(-0.5f, 0.5f), ny = rnd.uniform(-0.5f, 0.5f), nz = 1;
            const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            v.nx = nx / len;
            v.ny = ny / len;
            v.nz = nz / len;
        }
    }
}

// A grid of gridColumns x gridRows cells over the whole screen, two triangles a cell
// (counter-clockwise), each triangle at its own depth; u and v run 0 to 2 across the screen.
inline void grid(Scene& s, bool gouraud, bool textured) {
    Random rnd(34);
    s.vertices.reserve(size_t(gridColumns) * gridRows * 6);
    for (int j = 0; j < gridRows; ++j)
        for (int i = 0; i < gridColumns; ++i) {
            const float x0 = -1 + 2.0f * float(i) / gridColumns, x1 = -1 + 2.0f * float(i + 1) / gridColumns;
            const float y0 = -1 + 2.0f * float(j) / gridRows, y1 = -1 + 2.0f * float(j + 1) / gridRows;
            const float xs[2][3] = {{x0, x1, x1}, {x0, x1, x0}};
            const float ys[2][3] = {{y0, y0, y1}, {y0, y1, y1}};
            for (int k = 0; k < 2; ++k) {
                const float z = rnd.uniform(-0.9f, 0.9f);
                float r = rnd.uniform(0, 1), g = rnd.uniform(0, 1), b = rnd.uniform(0, 1);
                for (int c = 0; c < 3; ++c) {
                    Vertex v;
                    if (textured) r = g = b = 1;
                    corner(v, xs[k][c], ys[k][c], z, r, g, b);
                    v.u = (xs[k][c] + 1);
                    v.v = (1 - ys[k][c]);
                    s.vertices.push_back(v);
                    if (gouraud && !textured) {
                        r = rnd.uniform(0, 1);
                        g = rnd.uniform(0, 1);
                        b = rnd.uniform(0, 1);
                    }
                }
            }
        }
}

// Four layers of two triangles covering the screen, the farthest first, so that each passes
// "less" over the one before and every pixel is written four times.
inline void layers(Scene& s, bool gouraud) {
    static const float colors[4][3] = {{0.9f, 0.2f, 0.1f}, {0.1f, 0.8f, 0.2f}, {0.2f, 0.3f, 0.9f}, {0.8f, 0.8f, 0.1f}};
    const float depth[4] = {0.6f, 0.2f, -0.2f, -0.6f};
    const float xs[6] = {-1, 1, 1, -1, 1, -1}, ys[6] = {-1, -1, 1, -1, 1, 1};
    for (int l = 0; l < 4; ++l)
        for (int c = 0; c < 6; ++c) {
            Vertex v;
            const float* k = colors[gouraud ? (l + c) % 4 : l];
            corner(v, xs[c], ys[c], depth[l], k[0], k[1], k[2]);
            s.vertices.push_back(v);
        }
}

// Four tilted planes (z = -d - y in eye coordinates, leaning back like a wall; d = 5, 4, 3, 2,
// the farthest first) that each fill the whole 60-degree view; the texture repeats every
// 0.5 d across and up the plane. Their edges lie outside the view, so every quad is clipped.
inline void texturedLayers(Scene& s, bool tinted) {
    s.projection = perspective(60, float(s.width) / float(s.height), 0.5f, 100);
    s.gouraud = false;
    const float tint[3] = {0.9f, 0.7f, 0.5f};
    for (int l = 0; l < 4; ++l) {
        const float d = float(5 - l);
        const float xl = -2.5f * d, xr = 2.5f * d, yb = -0.5f * d, yt = 1.6f * d;
        const float qx[4] = {xl, xr, xr, xl}, qy[4] = {yb, yb, yt, yt};
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int c : order) {
            Vertex v;
            corner(v, qx[c], qy[c], -d - qy[c], tinted ? tint[0] : 1, tinted ? tint[1] : 1, tinted ? tint[2] : 1);
            v.u = (qx[c] - xl) / (0.5f * d);
            v.v = (yt - qy[c]) / (0.5f * d);
            s.vertices.push_back(v);
        }
    }
}

}  // namespace detail

inline const char* sceneName(SceneId id) {
    switch (id) {
        case SceneId::vertexStage: return "vertex-stage";
        case SceneId::flatSmall: return "flat-small";
        case SceneId::gouraudSmall: return "gouraud-small";
        case SceneId::flatLayers: return "flat-layers";
        case SceneId::gouraudLayers: return "gouraud-layers";
        case SceneId::texLayersWhite: return "tex-layers-white";
        case SceneId::texLayersTinted: return "tex-layers-tinted";
        case SceneId::texGrid: return "tex-grid";
    }
    return "";
}

constexpr SceneId allScenes[] = {SceneId::vertexStage,   SceneId::flatSmall,      SceneId::gouraudSmall,
                                 SceneId::flatLayers,    SceneId::gouraudLayers,  SceneId::texLayersWhite,
                                 SceneId::texLayersTinted, SceneId::texGrid};

// The scenes are made in clip coordinates, so that one scene can be drawn at any size; the
// vertex stage always draws into 1 x 1.
inline Scene makeScene(SceneId id, int width = 640, int height = 480) {
    Scene s;
    s.id = id;
    s.name = sceneName(id);
    s.width = width;
    s.height = height;
    switch (id) {
        case SceneId::vertexStage: detail::vertexStage(s); break;
        case SceneId::flatSmall: s.gouraud = false; detail::grid(s, false, false); break;
        case SceneId::gouraudSmall: detail::grid(s, true, false); break;
        case SceneId::flatLayers: s.gouraud = false; detail::layers(s, false); break;
        case SceneId::gouraudLayers: detail::layers(s, true); break;
        case SceneId::texLayersWhite: s.textured = true; detail::texturedLayers(s, false); break;
        case SceneId::texLayersTinted: s.textured = true; detail::texturedLayers(s, true); break;
        case SceneId::texGrid: s.textured = true; s.gouraud = false; detail::grid(s, false, true); break;
    }
    return s;
}

// The scene of a name as sceneName gives it; false when there is none.
inline bool findScene(const std::string& name, SceneId& id) {
    for (SceneId s : allScenes)
        if (name == sceneName(s)) {
            id = s;
            return true;
        }
    return false;
}

}  // namespace vrx_bench
