#include <gtest/gtest.h>

#include <random>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "WorldFixtures.h"
#include "fakes/RecordingRenderer.h"

namespace {
// An element that draws: it loads its model-view matrix and sends one point whose x is its id
// and whose y is the pass, so the log shows who was drawn in which pass.
struct DrawnElement : VemoElement {
    void render_geometry(VemoRendererInterface* ri, const VemoMatrix_4x4& model_view, const VemoMatrix_4x4&,
                         const VemoMatrix_4x4&, const VemoLightList&, uint16_t pass) override {
        VemoMatrix_4x4 m = model_view;
        ri->set_model_view(m);
        std::vector<VemoRenderVertex> v(1);
        v[0].position = Vemo3DPoint(float(its_id), float(pass), 0.0f);
        ri->draw(v, vrx_RenderDraw_Points);
    }
};

// The two passes a layer runs over its top-level elements.
void render_frame(VemoRendererInterface* ri, const std::vector<VemoElement*>& tops,
                  const VemoMatrix_4x4& view = VemoMatrix_4x4::identity(),
                  const VemoMatrix_4x4& proj = VemoMatrix_4x4::identity()) {
    const VemoLightList lights;
    for (VemoElement* e : tops) {
        e->render_mark_element_flags = 0;
        VemoRenderHTransform h;
        e->compute_hxform(h, h);
        e->render(ri, h, view, proj, lights, nullptr, 0);
    }
    for (VemoElement* e : tops) {
        if (!e->render_mark_element_flags) continue;
        VemoRenderHTransform h;
        e->compute_hxform(h, h);
        e->render(ri, h, view, proj, lights, nullptr, 1);
    }
}

// (id, pass) of every draw in order.
std::vector<std::pair<int, int>> draws(const RecordingRenderer& rec) {
    std::vector<std::pair<int, int>> out;
    for (const auto& c : rec.log)
        if (c.op == "draw") out.emplace_back(int(c.vertices[0].position.x), int(c.vertices[0].position.y));
    return out;
}

// Reference matrices, built and multiplied here; all but the identity carry the general hint.
using M4 = VemoMatrix_4x4;
M4 ident() { return VemoMatrix_4x4::identity(); }
M4 general() {
    M4 m = ident();
    m.hint = vrx_Matrix_General;
    return m;
}
M4 mul(const M4& a, const M4& b) {  // a then b
    M4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += double(a.m[i][k]) * double(b.m[k][j]);
            r.m[i][j] = float(s);
        }
    return r;
}
M4 trans(float x, float y, float z) {
    M4 t = general();
    t.m[3][0] = x, t.m[3][1] = y, t.m[3][2] = z;
    return t;
}
M4 scale(float x, float y, float z) {
    M4 s = general();
    s.m[0][0] = x, s.m[1][1] = y, s.m[2][2] = z;
    return s;
}
M4 rx(float a) {
    M4 r = general();
    r.m[1][1] = std::cos(a), r.m[1][2] = -std::sin(a), r.m[2][1] = std::sin(a), r.m[2][2] = std::cos(a);
    return r;
}
M4 ry(float a) {
    M4 r = general();
    r.m[0][0] = std::cos(a), r.m[0][2] = std::sin(a), r.m[2][0] = -std::sin(a), r.m[2][2] = std::cos(a);
    return r;
}
M4 rz(float a) {
    M4 r = general();
    r.m[0][0] = std::cos(a), r.m[0][1] = -std::sin(a), r.m[1][0] = std::sin(a), r.m[1][1] = std::cos(a);
    return r;
}
// The orientation of angles (ax, ay, az): Rz · Rx · Ry.
M4 turn(float ax, float ay, float az) { return mul(mul(rz(az), rx(ax)), ry(ay)); }
// The camera of a viewport at p with angles a: T(-p) · Ry(-ay) · Rx(-ax) · Rz(-az).
M4 camera(float px, float py, float pz, float ax, float ay, float az) {
    return mul(mul(mul(trans(-px, -py, -pz), ry(-ay)), rx(-ax)), rz(-az));
}

::testing::AssertionResult near(const M4& a, const M4& b, float eps = 1e-5f) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::fabs(a.m[i][j] - b.m[i][j]) > eps * std::max(1.0f, std::fabs(b.m[i][j])))
                return ::testing::AssertionFailure()
                       << "[" << i << "][" << j << "] " << a.m[i][j] << " vs " << b.m[i][j];
    return ::testing::AssertionSuccess();
}
bool exactly(const M4& a, const M4& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (a.m[i][j] != b.m[i][j]) return false;
    return true;
}

template <class E = DrawnElement>
E* drawn(VemoElementContainer* c, VemoLong id, VemoULong flags = 0) {
    auto* e = new_linked<E>(c, id);
    e->element_flags = flags;
    return e;
}
}  // namespace

// Which elements draw in which pass, for the hidden (0x1), deferred (0x8) and
// sub-elements-after (0x800) trees.
TEST(VemoElementRender, PassOrderOfTheTrees) {
    struct Case {
        const char* name;
        std::function<std::vector<VemoElement*>(VemoWorld&)> build;
        std::vector<std::pair<int, int>> expected;
    };
    const std::vector<Case> cases = {
        {"a hidden element with 0x1 draws its shown sub-elements, not itself",
         [](VemoWorld& w) {
             auto* p = drawn(&w, 1, 0x1);
             p->hide(true);
             drawn(p, 2);
             drawn(p, 3)->hide(true);
             drawn(p, 4);
             return std::vector<VemoElement*>{p};
         },
         {{2, 0}, {4, 0}}},
        {"a hidden element without 0x1 draws nothing of its sub-tree",
         [](VemoWorld& w) {
             auto* p = drawn(&w, 1);
             p->hide(true);
             drawn(p, 2);
             return std::vector<VemoElement*>{p};
         },
         {}},
        {"0x8 without sub-elements is drawn only in the second pass",
         [](VemoWorld& w) {
             auto* t = drawn(&w, 1);
             drawn(t, 2, 0x8);
             drawn(t, 3);
             return std::vector<VemoElement*>{t, drawn(&w, 4)};
         },
         {{3, 0}, {1, 0}, {4, 0}, {2, 1}}},
        {"0x8 two levels down: the chain is revisited without drawing again",
         [](VemoWorld& w) {
             auto* t = drawn(&w, 1);
             auto* m = drawn(t, 2);
             drawn(m, 3, 0x8);
             drawn(m, 4);
             return std::vector<VemoElement*>{t};
         },
         {{4, 0}, {2, 0}, {1, 0}, {3, 1}}},
        {"a top-level 0x8 element and its sub-elements",
         [](VemoWorld& w) {
             auto* t = drawn(&w, 1, 0x8);
             drawn(t, 2);
             return std::vector<VemoElement*>{t};
         },
         {{2, 0}, {1, 1}}},
        {"0x800 draws the parent before its sub-elements",
         [](VemoWorld& w) {
             auto* t = drawn(&w, 1, 0x800);
             drawn(t, 2);
             drawn(t, 3);
             return std::vector<VemoElement*>{t};
         },
         {{1, 0}, {2, 0}, {3, 0}}},
        {"without 0x800 sub-elements come first",
         [](VemoWorld& w) {
             auto* t = drawn(&w, 1);
             drawn(t, 2);
             drawn(t, 3);
             return std::vector<VemoElement*>{t};
         },
         {{2, 0}, {3, 0}, {1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VemoWorld w;
        RecordingRenderer rec;
        render_frame(&rec, c.build(w));
        EXPECT_EQ(draws(rec), c.expected);
    }
}

TEST(VemoElementRender, DeferredMarksDescribeTheFrame) {
    VemoWorld w;
    auto* t = drawn(&w, 1);
    auto* m = drawn(t, 2);
    auto* d = drawn(m, 3, 0x8);
    RecordingRenderer rec;
    render_frame(&rec, {t});
    EXPECT_EQ(t->render_mark_element_flags, vrx_RenderMark_SubDeferred);
    EXPECT_EQ(m->render_mark_element_flags, vrx_RenderMark_SubDeferred);
    EXPECT_EQ(d->render_mark_element_flags, vrx_RenderMark_Deferred);
    d->element_flags = 0;
    rec.log.clear();
    render_frame(&rec, {t});
    EXPECT_EQ(t->render_mark_element_flags, 0);
    EXPECT_EQ(draws(rec), (std::vector<std::pair<int, int>>{{3, 0}, {2, 0}, {1, 0}}));
}

TEST(VemoElementRender, GroupElementsStopDrawingWorkAndAreRejectedWhilePicking) {
    VemoWorld w;
    auto* g = new_linked(&w, 1);
    RecordingRenderer rec;
    render_frame(&rec, {g});
    EXPECT_TRUE(g->empty_render);
    const size_t after_first = rec.log.size();
    render_frame(&rec, {g});
    EXPECT_EQ(rec.log.size(), after_first);  // no matrix work, no renderer call
    VemoElement fresh;
    rec.pick_mode = reinterpret_cast<VemoPickRequest*>(&rec);
    EXPECT_TRUE(fresh.render_reject(ident(), ident(), &rec));
    rec.pick_mode = nullptr;
    EXPECT_FALSE(fresh.render_reject(ident(), ident(), &rec));
}

// The drawn model-view matrix of an element at (3, 4, 5), scaled by (2, 3, 4), turned by 0.3
// about x, under a turned and moved camera, for each flag that changes it.
TEST(VemoElementRender, DrawnMatricesOfTheMatrixFlags) {
    const M4 view = camera(1, -2, -30, 0.1f, 0.2f, -0.3f);
    const M4 s = scale(2, 3, 4), r = turn(0.3f, 0, 0), t = trans(3, 4, 5);
    float cam[4] = {3, 4, 5, 1};
    view.multiply(cam);
    struct Case {
        VemoULong flags;
        M4 expected;
    };
    const std::vector<Case> cases = {
        {0, mul(mul(mul(s, r), t), view)},
        {0x40, mul(mul(s, t), view)},
        {0x80, mul(mul(s, r), view)},
        {0x100, mul(mul(s, r), t)},
        {0x200, mul(mul(s, r), trans(cam[0], cam[1], cam[2]))},
        {0x2000, mul(mul(r, t), view)},
        {0x40 | 0x80 | 0x2000, view},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        VemoWorld w;
        auto* e = drawn(&w, 1, c.flags);
        e->x = 3, e->y = 4, e->z = 5;
        e->scale_x = 2, e->scale_y = 3, e->scale_z = 4;
        e->anglex = 0.3f;
        RecordingRenderer rec;
        render_frame(&rec, {e}, view);
        ASSERT_EQ(rec.model_views().size(), 1u);
        EXPECT_TRUE(near(rec.model_views()[0], c.expected));
    }
}

TEST(VemoElementRender, CachedMatrixIsReusedAcrossFramesAndRebuiltOnChange) {
    VemoWorld w;
    auto* e = drawn(&w, 1);
    e->x = 3, e->anglez = 0.5f;
    RecordingRenderer rec;
    render_frame(&rec, {e});
    ASSERT_TRUE(e->isModelMatrixCached);
    const M4 built = rec.model_views()[0];
    // A marked cache shows whether the next frame reuses it.
    M4 marked = e->modelMatrixCached;
    marked.m[0][3] = 42.0f;
    e->modelMatrixCached = marked;
    render_frame(&rec, {e});
    EXPECT_EQ(rec.model_views()[1].m[0][3], 42.0f);

    e->element_flags = 0x40;  // a flag change rebuilds
    render_frame(&rec, {e});
    EXPECT_EQ(rec.model_views()[2].m[0][3], 0.0f);
    EXPECT_TRUE(near(rec.model_views()[2], trans(3, 0, 0)));

    e->element_flags = 0;
    e->x = 4;  // so does a move
    render_frame(&rec, {e});
    EXPECT_TRUE(near(rec.model_views()[3], mul(rz(0.5f), trans(4, 0, 0))));
    EXPECT_FALSE(near(rec.model_views()[3], built));

    e->element_flags = 0x200;  // camera-facing depends on the view: never cached
    e->isModelMatrixCached = false;
    render_frame(&rec, {e}, trans(0, 0, 10));
    EXPECT_FALSE(e->isModelMatrixCached);
    render_frame(&rec, {e}, trans(0, 0, 20));
    EXPECT_EQ(rec.model_views()[5].m[3][2], 20.0f);
}

TEST(VemoElementRender, AbsoluteInfoOfAScaledParentsChild) {
    VemoWorld w;
    auto* parent = new_linked(&w);
    parent->x = 10;
    parent->scale_x = parent->scale_y = parent->scale_z = 2;
    auto* child = new_linked(parent);
    child->x = 1;
    float x, y, z, ax, ay, az, sx, sy, sz;
    child->get_absolute_info(x, y, z, ax, ay, az, sx, sy, sz);
    EXPECT_EQ(x, 12.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(sx, 2.0f);
    EXPECT_EQ(ax + ay + az, 0.0f);
    float x6, y6, z6, ax6, ay6, az6;
    child->get_absolute_info(x6, y6, z6, ax6, ay6, az6);
    EXPECT_EQ(x6, 12.0f);
}

TEST(VemoElementRender, ClipSphereAgainstAPerspectiveProjection) {
    // Near 1, far 100, 90 degrees: w = z, x and y visible within +-z.
    M4 p{};
    p.m[0][0] = 1, p.m[1][1] = 1;
    p.m[2][2] = 101.0f / 99.0f, p.m[3][2] = -200.0f / 99.0f, p.m[2][3] = 1;
    p.hint = vrx_Matrix_Projection;
    struct Case {
        float x, y, z, r;
        VemoLong expected;
    };
    const std::vector<Case> cases = {
        {0, 0, 50, 1, 0},   {0, 0, 0.5f, 1, 0},  // straddles the near plane
        {0, 0, -5, 1, 1},   {0, 0, 150, 10, 1},  // behind, beyond the far plane
        {0, 0, 105, 10, 0}, {61, 0, 50, 5, 1},   // reaches into the far plane; right
        {-61, 0, 50, 5, 1}, {0, 61, 50, 5, 1},
        {0, -61, 50, 5, 1}, {60, 0, 50, 5, 0},   // touching counts as visible
        {53, 0, 50, 5, 0},  {-53, 0, 50, 5, 0},  // overlaps the side planes
    };
    const M4 view = ident();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << "," << c.z << " r" << c.r);
        VemoSphere s;
        s.center = Vemo3DPoint(c.x, c.y, c.z);
        s.radius = c.r;
        EXPECT_EQ(VemoElement::clip_sphere(s, view, p), c.expected);
    }
}

constexpr double k_quarter_pi = 0.78539816339744830962;

// Under a camera that stretches one axis after the element's turn, the sphere's reach is the
// largest stretch of any direction, not of the element's axes: an element on screen is never
// culled. Points of the turned, stretched sphere that project into the view prove it visible.
TEST(VemoElementRender, ClipSphereHoldsUnderAStretchingCamera) {
    {
        // Turned by 45 degrees about z, then stretched 10 times along y, under a field of view
        // of about 37 degrees: the sphere's point (0, 16.4, 50) is on screen, 1.6% inside its top.
        const float c = float(std::cos(k_quarter_pi)), s = float(std::sin(k_quarter_pi));
        M4 mv = ident();
        mv.m[0][0] = c, mv.m[0][1] = 10 * s;
        mv.m[1][0] = -s, mv.m[1][1] = 10 * c;
        mv.m[3][1] = 26.4f, mv.m[3][2] = 50;
        mv.hint = vrx_Matrix_General;
        M4 p{};
        p.m[0][0] = 3, p.m[1][1] = 3;
        p.m[2][2] = 1001.0f / 999.0f, p.m[3][2] = -2000.0f / 999.0f, p.m[2][3] = 1;
        p.hint = vrx_Matrix_Projection;
        VemoSphere sphere;
        sphere.center = Vemo3DPoint(0, 26.4f, 50);
        sphere.radius = 1;
        EXPECT_EQ(VemoElement::clip_sphere(sphere, mv, p), 0);
    }
    std::mt19937 rng(88);
    std::uniform_real_distribution<double> turn(-3.14159, 3.14159), stretch(0.2, 12), unit(-1, 1), fov(0.15, 1.6);
    int on_screen = 0;
    for (int round = 0; round < 1500; ++round) {
        // model_view = turn (three Euler turns) x stretch (one scale per camera axis) + move.
        const double a = turn(rng), b = turn(rng), c = turn(rng);
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                     sc = std::sin(c);
        const double r[3][3] = {{cb * cc, cb * sc, -sb},
                                {sa * sb * cc - ca * sc, sa * sb * sc + ca * cc, sa * cb},
                                {ca * sb * cc + sa * sc, ca * sb * sc - sa * cc, ca * cb}};
        const double s3[3] = {stretch(rng), stretch(rng), round % 3 == 0 ? 1.0 : stretch(rng)};
        M4 mv = ident();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) mv.m[i][j] = float(r[i][j] * s3[j]);
        const double f = 1.0 / std::tan(fov(rng) / 2);  // fields of view from about 9 to 92 degrees
        M4 p{};
        p.m[0][0] = float(f), p.m[1][1] = float(f);
        p.m[2][2] = 1001.0f / 999.0f, p.m[3][2] = -2000.0f / 999.0f, p.m[2][3] = 1;
        p.hint = vrx_Matrix_Projection;
        VemoSphere sphere;
        const double z = 20 + 60 * (unit(rng) + 1);
        sphere.center = Vemo3DPoint(float(unit(rng) * z * 1.4 / f), float(unit(rng) * z * 1.4 / f), float(z));
        sphere.radius = float(1 + 2 * (unit(rng) + 1));
        mv.m[3][0] = sphere.center.x, mv.m[3][1] = sphere.center.y, mv.m[3][2] = sphere.center.z;
        // Points on the sphere's surface in the element's units, as drawn.
        bool seen = false;
        std::mt19937 points(round);
        std::normal_distribution<double> g;
        for (int k = 0; k < 400 && !seen; ++k) {
            double v[3] = {g(points), g(points), g(points)};
            const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            double q[3];
            for (int j = 0; j < 3; ++j)
                q[j] = mv.m[3][j] + sphere.radius * (v[0] * mv.m[0][j] + v[1] * mv.m[1][j] + v[2] * mv.m[2][j]) / len;
            seen = q[2] > 1 && q[2] < 1000 && std::fabs(q[0] * f) <= q[2] && std::fabs(q[1] * f) <= q[2];
        }
        if (!seen) continue;
        ++on_screen;
        ASSERT_EQ(VemoElement::clip_sphere(sphere, mv, p), 0) << "round " << round;
    }
    EXPECT_GT(on_screen, 300);  // enough of the rounds test something
}

// The stretch bound of a matrix is its largest singular value: exact for turned and scaled
// matrices, and at least the longest row for any.
TEST(VemoElementRender, LargestAxisScaleIsTheLargestStretch) {
    const double c = std::cos(0.7), s = std::sin(0.7);
    struct Case {
        const char* what;
        float m[3][3];
        double expect;
    } cases[] = {
        {"identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1},
        {"mirrored scale", {{-3, 0, 0}, {0, 2, 0}, {0, 0, 0.5f}}, 3},
        {"turned, then the camera stretches y by 10",
         {{float(c), float(10 * s), 0}, {float(-s), float(10 * c), 0}, {0, 0, 1}}, 10},
        {"turned about two axes, stretched x by 4",
         {{float(4 * c * c), float(s), float(-c * s)}, {float(-4 * s), float(c), 0}, {float(4 * c * s), float(s * s), float(c)}},
         -1},
        {"flat", {{0, 0, 0}, {0, 0, 0}, {0, 0, 2}}, 2},
        {"nothing", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0},
    };
    for (const auto& k : cases) {
        M4 m = ident();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m.m[i][j] = k.m[i][j];
        m.hint = vrx_Matrix_General;
        const float got = VemoElement::largest_axis_scale(m);
        // Any unit direction is stretched by at most the bound.
        std::mt19937 rng(7);
        std::normal_distribution<double> g;
        double most = 0;
        for (int i = 0; i < 20000; ++i) {
            double v[3] = {g(rng), g(rng), g(rng)};
            const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            double out2 = 0;
            for (int j = 0; j < 3; ++j) {
                const double o = (v[0] * k.m[0][j] + v[1] * k.m[1][j] + v[2] * k.m[2][j]) / len;
                out2 += o * o;
            }
            most = std::max(most, std::sqrt(out2));
        }
        EXPECT_GE(got, most) << k.what;
        EXPECT_LE(got, most * 1.01 + 1e-6) << k.what;
        if (k.expect >= 0) {
            EXPECT_NEAR(got, k.expect, 1e-5 * std::max(1.0, k.expect)) << k.what;
        }
    }
}

// Pixel alignment under the orthographic pixel projection: the position is rounded up, then
// moved by half a pixel where the port's width or height is odd, or even when the renderer
// asks for the inverted parity.
TEST(VemoElementRender, PixelAlignmentParity) {
    M4 ortho = ident();
    ortho.hint = vrx_Matrix_ScaleTranslate;
    struct Case {
        VemoRect bounds;
        VemoULong requirements;
        float x, y;
    };
    const std::vector<Case> cases = {
        {{0, 0, 640, 480}, 0, 11.0f, 21.0f}, {{0, 0, 641, 480}, 0, 10.5f, 21.0f},
        {{0, 0, 640, 481}, 0, 11.0f, 20.5f}, {{5, 3, 646, 484}, 0, 10.5f, 20.5f},
        {{0, 0, 640, 480}, 4, 10.5f, 20.5f}, {{0, 0, 641, 480}, 4, 11.0f, 20.5f},
        {{0, 0, 640, 481}, 4, 10.5f, 21.0f}, {{0, 0, 641, 481}, 4 | 2, 11.0f, 21.0f},
        {{0, 0, 641, 481}, 2, 10.5f, 20.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.bounds.right << "x" << c.bounds.bottom << " req " << c.requirements);
        VemoWorld w;
        auto* e = drawn(&w, 1, 0x400);
        e->x = 10.3f, e->y = 20.7f;
        auto* sub = drawn(e, 2, 0x100);  // drawn after: sees the parent's unaligned transform
        e->element_flags |= 0x800;
        RecordingRenderer rec;
        rec.view_bounds = c.bounds;
        rec.requirement_flags = c.requirements;
        render_frame(&rec, {e}, ident(), ortho);
        ASSERT_EQ(rec.model_views().size(), 2u);
        EXPECT_EQ(rec.model_views()[0].m[3][0], c.x);
        EXPECT_EQ(rec.model_views()[0].m[3][1], c.y);
        EXPECT_EQ(rec.model_views()[1].m[3][0], 10.3f);
        EXPECT_EQ(rec.model_views()[1].m[3][1], 20.7f);
        (void)sub;
    }
    // Any other projection leaves the position alone.
    VemoWorld w;
    auto* e = drawn(&w, 1, 0x400);
    e->x = 10.3f;
    RecordingRenderer rec;
    render_frame(&rec, {e});
    EXPECT_EQ(rec.model_views()[0].m[3][0], 10.3f);
    EXPECT_TRUE(draws(rec).size() == 1 && rec.ops({"get_view_bounds"}).empty());
}

// The element is drawn where its transform puts it: under the camera built from its own pose
// a turned element sits at the camera's origin with only its scale left.
TEST(VemoElementRender, ModelMatrixUnderTheCameraOfTheSamePose) {
    const float px = 12, py = -7, pz = 40, ax = 0.3f, ay = -0.5f, az = 1.1f;
    VemoWorld w;
    auto* e = drawn(&w, 1);
    e->x = px, e->y = py, e->z = pz;
    e->anglex = ax, e->angley = ay, e->anglez = az;
    e->scale_x = 2, e->scale_y = 3, e->scale_z = 0.5f;
    RecordingRenderer rec;
    render_frame(&rec, {e}, camera(px, py, pz, ax, ay, az));
    ASSERT_EQ(rec.model_views().size(), 1u);
    EXPECT_TRUE(near(rec.model_views()[0], scale(2, 3, 0.5f)));
}

TEST(VemoElementRender, LocalToWorldAgreesWithAbsoluteInfoForTurnedHierarchies) {
    VemoWorld w;
    auto* parent = new_linked(&w);
    parent->x = 5, parent->y = 1, parent->z = -3;
    parent->anglex = 0.4f, parent->angley = 0.9f, parent->anglez = -0.2f;
    parent->scale_x = 2, parent->scale_y = 0.5f, parent->scale_z = 3;
    auto* child = new_linked(parent);
    child->x = 1, child->y = 2, child->z = 3;
    child->anglex = -0.7f, child->angley = 0.1f, child->anglez = 0.6f;
    child->scale_x = 1.5f;
    Vemo3DPoint origin(0, 0, 0);
    child->local_to_world(origin);
    float x, y, z, a1, a2, a3;
    child->get_absolute_info(x, y, z, a1, a2, a3);
    EXPECT_NEAR(origin.x, x, 1e-4);
    EXPECT_NEAR(origin.y, y, 1e-4);
    EXPECT_NEAR(origin.z, z, 1e-4);
    // And a point one unit along the child's x axis lands one scaled unit along h's x axis.
    VemoRenderHTransform h;
    child->compute_hxform_hierarchy(h);
    Vemo3DPoint along(1, 0, 0);
    child->local_to_world(along);
    EXPECT_NEAR(along.x, x + h.axis.x.x * h.scale_x, 1e-4);
    EXPECT_NEAR(along.y, y + h.axis.x.y * h.scale_x, 1e-4);
    EXPECT_NEAR(along.z, z + h.axis.x.z * h.scale_x, 1e-4);
}

TEST(VemoElementRender, RotationRowsAreTheTransformsAxes) {
    VemoWorld w;
    auto* parent = new_linked(&w);
    parent->anglex = 0.8f, parent->angley = -1.2f, parent->anglez = 0.35f;
    auto* e = new_linked(parent);
    e->anglex = 0.3f, e->angley = -0.5f, e->anglez = 1.1f;
    e->element_flags = 0x80 | 0x2000;  // L = R alone
    VemoRenderHTransform h;
    e->compute_hxform_hierarchy(h);
    M4 l;
    e->compute_model_matrix(h, l);
    const Vemo3DVector* axes[3] = {&h.axis.x, &h.axis.y, &h.axis.z};
    for (int row = 0; row < 3; ++row) {
        EXPECT_NEAR(l.m[row][0], axes[row]->x, 1e-5);
        EXPECT_NEAR(l.m[row][1], axes[row]->y, 1e-5);
        EXPECT_NEAR(l.m[row][2], axes[row]->z, 1e-5);
    }
}

// For elements whose own angles are 0 under unturned parents, L is exactly
// own scale · own position · parent scale · orientation · parent position.
TEST(VemoElementRender, UnturnedElementsKeepTheClassicModelMatrix) {
    struct Case {
        float parent_x, parent_y, parent_z, parent_scale, x, y, z, own_scale;
        VemoULong flags;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 1, 0, 0, 0, 1, 0},
        {100, 200, 310, 1, 0, 0, 0, 1, 0x400},
        {100, 200, 310, 1, 64, -128, 0, 1, 0},
        {-5, 7, 3, 2, 1.5f, 2.5f, -4, 0.5f, 0},
        {-5, 7, 3, 4, 1.5f, 2.5f, -4, 3, 0x40},
        {-5, 7, 3, 0.25f, 8, 8, 8, 2, 0x80},
        {10, 20, 30, 1, 1, 2, 3, 2, 0x2000},
        {10, 20, 30, 2, 1, 2, 3, 2, 0x40 | 0x80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.parent_scale << " " << c.own_scale << " flags " << c.flags);
        VemoWorld w;
        auto* parent = new_linked(&w);
        parent->x = c.parent_x, parent->y = c.parent_y, parent->z = c.parent_z;
        parent->scale_x = parent->scale_y = parent->scale_z = c.parent_scale;
        auto* e = new_linked(parent);
        e->x = c.x, e->y = c.y, e->z = c.z;
        e->scale_x = e->scale_y = e->scale_z = c.own_scale;
        e->element_flags = c.flags;
        VemoRenderHTransform h;
        e->compute_hxform_hierarchy(h);

        const bool no_t = c.flags & 0x80, no_s = c.flags & 0x2000;
        const M4 s1 = no_s ? ident() : scale(c.own_scale, c.own_scale, c.own_scale);
        const M4 t1 = no_t ? ident() : trans(c.x, c.y, c.z);
        const M4 s2 = no_s ? ident() : scale(h.super_scale_x, h.super_scale_y, h.super_scale_z);
        const M4 t2 = no_t ? ident() : trans(h.super_x, h.super_y, h.super_z);
        const M4 classic = vrf_then(vrf_then(vrf_then(vrf_then(s1, t1), s2), ident()), t2);

        M4 l;
        e->compute_model_matrix(h, l);
        EXPECT_TRUE(exactly(l, classic));
        M4 drawn_l;
        e->compute_model_matrix(h, ident(), drawn_l);
        EXPECT_TRUE(exactly(drawn_l, classic));
    }
}

namespace {
// An element whose current animation frame moves it.
struct OffsetElement : DrawnElement {
    void get_dynamic_offset(float& dx, float& dy, float& dz) override { dx = 5, dy = -1, dz = 0.5f; }
};
}  // namespace

// The dynamic offset reaches the element's own drawing, its sub-elements and its absolute info.
TEST(VemoElementRender, DynamicOffsetMovesTheDrawingAndTheSubTree) {
    VemoWorld w;
    auto* e = drawn<OffsetElement>(&w, 1);
    e->x = 10;
    auto* sub = drawn(e, 2);
    sub->y = 3;
    RecordingRenderer rec;
    render_frame(&rec, {e});
    ASSERT_EQ(rec.model_views().size(), 2u);
    EXPECT_TRUE(near(rec.model_views()[0], trans(15, 2, 0.5f)));  // the sub-element, drawn first
    EXPECT_TRUE(near(rec.model_views()[1], trans(15, -1, 0.5f)));
    float x, y, z, ax, ay, az;
    sub->get_absolute_info(x, y, z, ax, ay, az);
    EXPECT_EQ(x, 15.0f);
    EXPECT_EQ(y, 2.0f);
}
