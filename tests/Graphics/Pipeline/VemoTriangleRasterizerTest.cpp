#include "Graphics/Pipeline/VemoTriangleRasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "Graphics/Pipeline/VemoPipePoint.h"
#include "Graphics/Pipeline/VemoTriangleSegment.h"
#include "Graphics/Pipeline/VemoTriangleTextureSegment.h"

// The walk of the triangle template, seen through a raster line that records the spans it is
// handed, and the colour and depth edge records.

namespace {

struct TestPoint {
    float x = 0, y = 0, z = 0;
    float a = 1, r = 1, g = 1, b = 1;
    float sr = 0, sg = 0, sb = 0;
};

TestPoint pt(float x, float y, float z = 0.5f) {
    TestPoint p;
    p.x = x;
    p.y = y;
    p.z = z;
    return p;
}

struct Span {
    int32_t row, xl, count;
    bool operator==(const Span& o) const { return row == o.row && xl == o.xl && count == o.count; }
};

// Records each span with the row it lands on; the start row comes from start().
struct RecordingLine {
    int32_t row = 0;
    int32_t starts = 0;
    std::vector<Span> spans;
    std::vector<std::pair<float, float>> edges;  // left and right x of each span

    void start(int32_t y) {
        row = y;
        ++starts;
    }
    void next_row() { ++row; }
    template <class Segment>
    void span(const Segment& left, const Segment& right, int32_t xl, int32_t count) {
        spans.push_back({row, xl, count});
        edges.emplace_back(left.x, right.x);
    }
};

using FlatTri = VemoTriangleRasterizer<TestPoint, VemoTriangleSegment, RecordingLine>;

std::vector<Span> draw(TestPoint a, TestPoint b, TestPoint c) {
    RecordingLine line;
    FlatTri tri(&line);
    tri.draw(&a, &b, &c);
    return line.spans;
}

// The pixels a list of spans writes, counted.
std::map<std::pair<int32_t, int32_t>, int> pixels(const std::vector<Span>& spans) {
    std::map<std::pair<int32_t, int32_t>, int> out;
    for (const Span& s : spans)
        for (int32_t x = s.xl; x < s.xl + s.count; ++x) ++out[{x, s.row}];
    return out;
}

TEST(VemoTriangleRasterizer, RowsRunFromTopRowUpToButNotIncludingBottomRow) {
    // From y 10.0 to 12.9: rows 10 and 11; the bottom vertex's row is never drawn.
    // The edges step once a row from the vertices' truncated rows: 5 + 10 / 2 and 25 - 10 / 2.
    const auto spans = draw(pt(5, 10.0f), pt(25, 10.0f), pt(15, 12.9f));
    EXPECT_EQ(spans, (std::vector<Span>{{10, 5, 20}, {11, 10, 10}}));
}

TEST(VemoTriangleRasterizer, DegenerateAndThinTriangles) {
    struct Case {
        const char* name;
        TestPoint a, b, c;
        std::vector<Span> expected;
    };
    const std::vector<Case> cases = {
        {"three vertices on one truncated row", pt(0, 4.1f), pt(9, 4.9f), pt(3, 4.5f), {}},
        // Top and middle on row 2: no upper half, the lower half starts at row 2. The left edge
        // runs from (0, 2) to (4, 6), the right one from (8, 2.5) to (4, 6), each stepping
        // once a row from its upper vertex.
        {"flat top",
         pt(0, 2.0f),
         pt(8, 2.5f),
         pt(4, 6.0f),
         {{2, 0, 8}, {3, 1, 6}, {4, 2, 4}, {5, 3, 2}}},
        // Both edges inside column 7 on every row: the span function is still called, with 0.
        // Row 0 has both edges at 7.1 and draws nothing.
        {"edges within one column", pt(7.1f, 0), pt(7.9f, 3.0f), pt(7.2f, 3.0f), {{1, 7, 0}, {2, 7, 0}}},
        // A vertical sliver of zero width: the edges coincide, no row draws.
        {"edges on the same x", pt(5, 0), pt(5, 4.0f), pt(5, 8.0f), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto spans = draw(c.a, c.b, c.c);
        EXPECT_EQ(spans, c.expected);
    }
}

// The long edge's side comes from the triangle's own orientation: a thin triangle with
// fractional y, whose long edge steps per truncated row past the middle vertex, still fills its
// rows, and discs fanned into thin triangles leave no pixel inside them unwritten.
TEST(VemoTriangleRasterizer, ThinTrianglesFillTheirRowsAndFannedDiscsHaveNoHoles) {
    EXPECT_GT(pixels(draw(pt(9.268f, 97.964f), pt(60.185f, 106.036f), pt(196.953f, 127.480f))).size(), 60u);

    std::mt19937 random(77);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int holes = 0, discs_with_holes = 0;
    for (int disc = 0; disc < 600; ++disc) {
        const float cx = 100.0f + 50.0f * unit(random), cy = 100.0f + 50.0f * unit(random);
        const float radius = 15.0f + 60.0f * unit(random);
        const int n = 12 + int(30.0f * unit(random));
        std::vector<float> angles(static_cast<size_t>(n));
        for (float& a : angles) a = 6.2831853f * unit(random);
        std::sort(angles.begin(), angles.end());
        std::vector<TestPoint> corners;
        for (float a : angles) corners.push_back(pt(cx + radius * std::cos(a), cy + radius * std::sin(a)));
        // Fanned from the first corner, as a polygon is; every disc lies within 256 x 256.
        std::vector<uint8_t> covered(256 * 256, 0);
        for (size_t k = 1; k + 1 < corners.size(); ++k)
            for (const Span& span : draw(corners[0], corners[k], corners[k + 1]))
                for (int32_t x = span.xl; x < span.xl + span.count; ++x) covered[size_t(span.row) * 256 + size_t(x)] = 1;
        // Pixels well inside: three pixels inside every edge of the outline.
        double inside = radius;
        for (size_t k = 0; k < corners.size(); ++k) {
            const TestPoint& a = corners[k];
            const TestPoint& b = corners[(k + 1) % corners.size()];
            const double ex = b.x - a.x, ey = b.y - a.y;
            inside = std::min(inside, std::fabs((double(cx) - a.x) * ey - (double(cy) - a.y) * ex) /
                                          std::max(std::hypot(ex, ey), 1e-9));
        }
        int disc_holes = 0;
        for (int y = int(cy - inside); y <= int(cy + inside); ++y)
            for (int x = int(cx - inside); x <= int(cx + inside); ++x)
                if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) + 3.0 < inside && covered[size_t(y) * 256 + size_t(x)] == 0)
                    ++disc_holes;
        holes += disc_holes;
        if (disc_holes > 0) ++discs_with_holes;
    }
    EXPECT_EQ(holes, 0) << discs_with_holes << " of 600 discs with holes";
}

TEST(VemoTriangleRasterizer, AnyVertexOrderAndWindingGivesTheSameSpans) {
    const std::array<TestPoint, 3> v = {pt(3.3f, 1.2f), pt(30.7f, 9.6f), pt(12.5f, 25.1f)};
    const auto expected = draw(v[0], v[1], v[2]);
    ASSERT_FALSE(expected.empty());
    std::array<int, 3> order = {0, 1, 2};
    do {
        EXPECT_EQ(draw(v[order[0]], v[order[1]], v[order[2]]), expected);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(VemoTriangleRasterizer, TheRasterLineIsStartedAtTheTopRowOfEveryTriangle) {
    RecordingLine line;
    FlatTri tri(&line);
    TestPoint a = pt(0, 3.7f), b = pt(10, 3.7f), c = pt(0, 8.0f), d = pt(10, 8.0f);
    tri.draw(&a, &b, &c);
    tri.draw(&b, &d, &c);
    EXPECT_EQ(line.starts, 2);
    ASSERT_FALSE(line.spans.empty());
    EXPECT_EQ(line.spans.front().row, 3);
}

TEST(VemoTriangleRasterizer, EdgesStartAtTheVertexXWithoutSubPixelAdjustment) {
    RecordingLine line;
    FlatTri tri(&line);
    TestPoint a = pt(2.75f, 0.9f), b = pt(12.25f, 0.9f), c = pt(2.75f, 6.9f);
    tri.draw(&a, &b, &c);
    ASSERT_EQ(line.edges.size(), 6u);
    EXPECT_EQ(line.edges[0].first, 2.75f);
    EXPECT_EQ(line.edges[0].second, 12.25f);
    EXPECT_EQ(line.spans[0].xl, 2);
    EXPECT_EQ(line.spans[0].count, 10);
}

// Triangles that share edges tile the plane: a jittered grid split along alternating
// diagonals writes every pixel of its inside exactly once, whatever the order of the vertices.
TEST(VemoTriangleRasterizer, AMeshOfTrianglesCoversEachPixelOnce) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> jitter(-3.0f, 3.0f);
        constexpr int n = 6;
        constexpr float cell = 16.0f;
        TestPoint grid[n + 1][n + 1];
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                const bool inner = i > 0 && j > 0 && i < n && j < n;
                // The outer frame stays straight so the covered region is a rectangle.
                grid[j][i] = pt(8 + i * cell + (inner ? jitter(rng) : 0.0f), 8 + j * cell + (inner ? jitter(rng) : 0.0f));
            }
        std::vector<Span> all;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                TestPoint p00 = grid[j][i], p10 = grid[j][i + 1], p01 = grid[j + 1][i], p11 = grid[j + 1][i + 1];
                std::vector<Span> s1, s2;
                if ((i + j) % 2) {
                    s1 = draw(p00, p10, p11);
                    s2 = draw(p11, p01, p00);
                } else {
                    s1 = draw(p10, p01, p00);
                    s2 = draw(p01, p10, p11);
                }
                all.insert(all.end(), s1.begin(), s1.end());
                all.insert(all.end(), s2.begin(), s2.end());
            }
        const auto px = pixels(all);
        const int32_t lo = 8, hi = 8 + n * int32_t(cell);
        for (const auto& [xy, times] : px) {
            EXPECT_EQ(times, 1) << xy.first << "," << xy.second;
            EXPECT_GE(xy.first, lo);
            EXPECT_LT(xy.first, hi);
            EXPECT_GE(xy.second, lo);
            EXPECT_LT(xy.second, hi);
        }
        EXPECT_EQ(px.size(), size_t(hi - lo) * size_t(hi - lo));
    }
}

// Wide views: the edges of a triangle whose vertices lie in a view of any width the port takes
// (up to 32767 pixels) stay inside that view and on their path, for every kind of edge record.
// A float holds x near 8,000 to 32,000 only to 2^-11 to 2^-9, so an x summed row after row
// drifts by up to half of that on every row.
template <class Segment>
class WideViewTriangle : public ::testing::Test {};
using EdgeKinds = ::testing::Types<VemoTriangleSegment, VemoTriangleZSegment, VemoTriangleGouraudSegment,
                                   VemoTriangleZGouraudSegment, VemoTriangleTextureSegment,
                                   VemoTriangleZTextureSegment, VemoTriangleGouraudTextureSegment,
                                   VemoTriangleZGouraudTextureSegment>;
TYPED_TEST_SUITE(WideViewTriangle, EdgeKinds);

VemoPipePoint pipe_point(float x, float y) {
    VemoPipePoint p{};
    p.x = x;
    p.y = y;
    p.z = 0.5f;
    p.w = p.q = 1.0f;
    p.a = p.r = p.g = p.b = 1.0f;
    return p;
}

// The exact x of the edge from p0 to p1 on a row, as the edge records define it: starting at
// p0's x on p0's truncated row and reaching p1's x after the rows between the truncated rows.
double exact_edge_x(const VemoPipePoint& p0, const VemoPipePoint& p1, int32_t row) {
    const int32_t top = int32_t(p0.y), end = int32_t(p1.y);
    return double(p0.x) + (double(p1.x) - double(p0.x)) * double(row - top) / double(end - top);
}

// Draws a triangle in a view of width w and checks every span and both edges of every row.
template <class Segment>
void expect_inside_and_on_path(const VemoPipePoint& a, const VemoPipePoint& b, const VemoPipePoint& c, int32_t w,
                               bool draws = true) {
    RecordingLine line;
    VemoTriangleRasterizer<VemoPipePoint, Segment, RecordingLine> tri(&line);
    tri.draw(&a, &b, &c);
    if (draws) {
        ASSERT_FALSE(line.spans.empty());
    }
    // The vertices sorted by y, as the rasterizer sorts them.
    std::array<VemoPipePoint, 3> v = {a, b, c};
    std::stable_sort(v.begin(), v.end(), [](const VemoPipePoint& p, const VemoPipePoint& q) { return p.y < q.y; });
    const int32_t mid_row = int32_t(v[1].y);
    int32_t outside = 0, first_outside = -1;
    double worst = 0.0;
    int32_t worst_row = -1;
    for (size_t i = 0; i < line.spans.size(); ++i) {
        const Span& s = line.spans[i];
        if (s.xl < 0 || s.xl + s.count > w) {
            if (outside++ == 0) first_outside = s.row;
        }
        // Each edge against its exact path.
        const double along_long = exact_edge_x(v[0], v[2], s.row);
        const double along_short = s.row < mid_row ? exact_edge_x(v[0], v[1], s.row) : exact_edge_x(v[1], v[2], s.row);
        const auto [left, right] = line.edges[i];
        const double off = std::max(std::abs(left - std::min(along_long, along_short)),
                                    std::abs(right - std::max(along_long, along_short)));
        if (off > worst) {
            worst = off;
            worst_row = s.row;
        }
    }
    EXPECT_EQ(outside, 0) << "rows running past the view, the first " << first_outside;
    EXPECT_LE(worst, 1.0 / 64) << "an edge off its path on row " << worst_row;
}

TYPED_TEST(WideViewTriangle, EdgesStayInsideTheViewAndOnTheirPath) {
    struct View {
        int32_t w, h;
    };
    for (const View view : {View{8191, 5200}, View{16383, 2600}, View{32767, 1300}}) {
        SCOPED_TRACE(testing::Message() << view.w << " x " << view.h);
        // The port's mapping puts x = 1 at w - 0.2 and y = -1 at h - 0.2.
        const float right = float(view.w) - 0.2f, bottom = float(view.h) - 0.2f;
        // A right edge along the border, leaning right by 1.3 pixels over the height; the third
        // vertex on the left, in the middle, and near the border.
        for (const float third_x : {0.0f, float(view.w) / 2, right - 50.0f}) {
            expect_inside_and_on_path<TypeParam>(pipe_point(right - 1.3f, 0.0f), pipe_point(third_x, bottom / 2),
                                                 pipe_point(right, bottom), view.w);
        }
        // The short edge leaning right, from the middle to the lower corner.
        expect_inside_and_on_path<TypeParam>(pipe_point(0.0f, 0.0f), pipe_point(right - 0.65f, bottom / 2),
                                             pipe_point(right, bottom), view.w);
    }
    // Random triangles with an edge near the right border, in views 9,000 to 20,000 wide.
    std::mt19937 rng(71);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 300; ++i) {
        const int32_t w = 9000 + int32_t(rng() % 11001);
        const int32_t h = 1000 + int32_t(rng() % 3000);
        const float right = float(w) - 0.2f, bottom = float(h) - 0.2f;
        const float lean = 0.2f + 3.0f * unit(rng);
        const VemoPipePoint lower = pipe_point(right, bottom * (0.5f + 0.5f * unit(rng)));
        const VemoPipePoint upper = pipe_point(right - lean, bottom * 0.5f * unit(rng));
        const VemoPipePoint third = pipe_point(right * unit(rng), bottom * unit(rng));
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << w << " x " << h);
        expect_inside_and_on_path<TypeParam>(upper, third, lower, w, false);
        if (this->HasFatalFailure()) return;
    }
}

// Edge records.

TEST(VemoTriangleSegment, XReachesTheLowerEndAfterItsRowCount) {
    VemoTriangleSegment s;
    TestPoint p0 = pt(1.0f, 2.9f), p1 = pt(9.0f, 6.1f);
    s.set(&p0, &p1);
    EXPECT_EQ(s.top_row, 2);
    EXPECT_EQ(s.end_row, 6);
    EXPECT_EQ(s.x, 1.0f);
    EXPECT_EQ(s.x_step, 2.0f);
    for (int i = 0; i < 4; ++i) s.advance();
    EXPECT_EQ(s.x, 9.0f);
}

TEST(VemoTriangleSegment, DepthSegmentSteps) {
    struct Case {
        float z0, z1, y1;
        uint32_t z;
        int32_t dz;
    };
    const Case cases[] = {
        {0.25f, 0.75f, 4.0f, 0x20000000u, 0x40000000 / 4},
        {0.75f, 0.25f, 3.0f, 0x60000000u, -0x40000000 / 3},
        {1.0f, 1.0f, 3.0f, 0x7FFFFFFFu, 0},  // z' = 1 saturates below 2^31
        {0.5f, 0.1f, 0.5f, 0x40000000u, 0},  // no rows: no step
    };
    for (const Case& c : cases) {
        VemoTriangleZSegment s;
        TestPoint p0 = pt(0, 0, c.z0), p1 = pt(0, c.y1, c.z1);
        s.set(&p0, &p1);
        EXPECT_EQ(s.z, c.z);
        EXPECT_EQ(s.dz, c.dz);
    }
}

TEST(VemoTriangleSegment, GouraudSegmentStepsEachChannel) {
    VemoTriangleZGouraudSegment s;
    TestPoint p0 = pt(0, 1.0f, 0.0f), p1 = pt(0, 6.0f, 0.5f);
    p0.a = 0.0f;
    p0.r = 1.0f;
    p0.g = 0.5f;
    p0.b = 0.0f;
    p1.a = 1.0f;
    p1.r = 0.0f;
    p1.g = 0.5f;
    p1.b = 0.2f;
    s.set(&p0, &p1);
    EXPECT_EQ(s.a, 0);
    EXPECT_EQ(s.r, 255 << 16);
    EXPECT_EQ(s.g, 127 << 16);
    EXPECT_EQ(s.b, 0);
    EXPECT_EQ(s.da, (255 << 16) / 5);
    EXPECT_EQ(s.dr, -(255 << 16) / 5);
    EXPECT_EQ(s.dg, 0);
    EXPECT_EQ(s.db, (51 << 16) / 5);
    EXPECT_EQ(s.z, 0u);
    EXPECT_EQ(s.dz, 0x40000000 / 5);
    for (int i = 0; i < 5; ++i) s.advance();
    EXPECT_EQ(s.a, 5 * s.da);
    EXPECT_EQ(s.r, (255 << 16) + 5 * s.dr);
    EXPECT_EQ(s.z, uint32_t(0x40000000 / 5 * 5));
}

// The steps are the truncating integer quotients, whatever the size of difference and count.
TEST(VemoTriangleSegment, StepsAreTheTruncatedQuotients) {
    const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    const int32_t differences[] = {0, 1, -1, 2, -2, 3, 7, -7, 255 << 16, -(255 << 16), 65535, lo, lo + 1, hi, hi - 1};
    const int32_t counts[] = {1, 2, 3, 5, 7, 640, 1023, 65535, 1 << 20, hi - 1, hi};
    for (int32_t d : differences)
        for (int32_t n : counts) EXPECT_EQ(VemoTriangleSegment::step_over(d, n), d / n) << d << " / " << n;
    std::mt19937 rng(5);
    for (int i = 0; i < 200000; ++i) {
        const int32_t d = int32_t(rng());
        const int32_t n = int32_t(1 + rng() % (i % 2 ? 4096u : 0x7FFFFFFFu));
        ASSERT_EQ(VemoTriangleSegment::step_over(d, n), d / n) << d << " / " << n;
        // Exact multiples stay exact.
        const int32_t q = int32_t(rng() % 1000) - 500;
        const int32_t m = int32_t(1 + rng() % 4000);
        ASSERT_EQ(VemoTriangleSegment::step_over(q * m, m), q);
    }
}

TEST(VemoTriangleSegment, ScaleRgbLimitsEveryChannelToZeroTo255) {
    struct Case {
        float c, s;
        uint16_t expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.8f, 0.4f, 255},  // 204 + 102, limited
        {-0.1f, 0.0f, 0},   // a negative channel is dark
        {-0.002f, 0.0f, 0},
        {0.5f, 0.0f, 127},
        {0.5f, 0.25f, 191},  // 127.5 + 63.75 = 191.25
        {1.0f, 0.0f, 255},
        {300.0f, 0.0f, 255},  // far over-bright stays full, never wraps
        {nan, 0.0f, 0},
        {inf, 0.0f, 255},
        {-inf, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c);
        TestPoint p;
        p.a = c.c;
        p.r = c.c;
        p.sr = c.s;
        p.g = 0.0f;
        p.sg = c.s;
        p.b = c.c;
        p.sb = 0.0f;
        uint16_t a, r, g, b;
        VemoTriangleGouraudSegment::scale_rgb(&p, a, r, g, b);
        EXPECT_EQ(r, c.expected);
        EXPECT_EQ(g, VemoTriangleGouraudSegment::channel_of(c.s * 255.0f));
        uint16_t sa, sr2, sg2, sb2, ssr, ssg, ssb;
        VemoTriangleGouraudSegment::scale_rgb_spec(&p, sa, sr2, sg2, sb2, ssr, ssg, ssb);
        EXPECT_EQ(sa, VemoTriangleGouraudSegment::channel_of(c.c * 255.0f));
        EXPECT_EQ(sr2, sa);
        EXPECT_EQ(ssr, VemoTriangleGouraudSegment::channel_of(c.s * 255.0f));
        EXPECT_EQ(ssb, 0);
    }
}

TEST(VemoTriangleSegment, ScaleRgbAddsTheSpecularProductInOneFusedStep) {
    // Red x 255 plus the rounded specular product, rounded once: these sums land on the other
    // side of an integer than two rounded products added would.
    struct Case {
        float r, sr;
        uint16_t expected;
    };
    const Case cases[] = {
        {0.935812771f, 0.0524224825f, 251},  // 251.999985; rounded twice it would be 252
        {0.717278659f, 0.0787997618f, 203},  // 203 exactly; rounded twice 202.999985
    };
    for (const Case& c : cases) {
        TestPoint p;
        p.r = c.r;
        p.sr = c.sr;
        uint16_t a, r, g, b;
        VemoTriangleGouraudSegment::scale_rgb(&p, a, r, g, b);
        EXPECT_EQ(r, c.expected) << c.r;
    }
}

}  // namespace
