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

#include "Graphics/Pipeline/VemoTriangleSegment.h"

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
