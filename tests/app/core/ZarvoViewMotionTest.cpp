#include "core/ZarvoViewMotion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/ZarvoDocumentValues.h"
#include "core/ZarvoPalette.h"
#include "core/ZarvoViewFrame.h"

namespace {

constexpr float pi = 3.14159265358979f;

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

ZarvoMouseEvent event(ZarvoMouseEvent::Kind kind, float gx, float gy, int32_t tool = zarvoToolDraw) {
    ZarvoMouseEvent e;
    e.kind = kind;
    e.localX = gx - 100.0f;  // the view stands at (100, 50) on the screen
    e.localY = gy - 50.0f;
    e.globalX = gx;
    e.globalY = gy;
    e.tool = tool;
    return e;
}

// A camera in the middle of the grid, away from the realignment limits.
ZarvoViewMotion middleMotion() {
    ZarvoViewMotion m;
    m.camera.x = 2800.0f;
    m.camera.y = 2800.0f;
    return m;
}

// The realignment as the loops of the design: one tile at a time.
struct LoopResult {
    float x, y;
    int64_t ex, ey;
};
LoopResult realignByLoops(float x, float y, int64_t ex, int64_t ey, float w, float h) {
    while (x < w * 5) {
        x += w;
        ex += int64_t(w);
    }
    while (x > w * 6) {
        x -= w;
        ex -= int64_t(w);
    }
    while (y < h * 5) {
        y += h;
        ey += int64_t(h);
    }
    while (y > h * 6) {
        y -= h;
        ey -= int64_t(h);
    }
    return {x, y, ex, ey};
}

}  // namespace

TEST(ZarvoViewMotion, FrameStepIsFixedPerFactor) {
    EXPECT_EQ(ZarvoViewMotion::frameStep(0.025, 1.0), 25.0f);
    EXPECT_EQ(ZarvoViewMotion::frameStep(0.025, 0.5), 50.0f);
    EXPECT_EQ(ZarvoViewMotion::frameStep(0.025, 2.0), 12.5f);
    // The factor is held to the frames the render loop can make, one a second at the slowest
    // (also below the floor and for NaN) and one every 10 ms at the quickest.
    EXPECT_EQ(ZarvoViewMotion::frameStep(0.025, 0.01), 1000.0f);
    EXPECT_EQ(ZarvoViewMotion::frameStep(0.025, 0.0), 1000.0f);
    EXPECT_EQ(ZarvoViewMotion::frameStep(0.025, std::nan("")), 1000.0f);
    EXPECT_EQ(ZarvoViewMotion::frameStep(0.025, 4.0), 10.0f);
    EXPECT_EQ(ZarvoViewMotion::frameStep(0.025, 1e30), 10.0f);
}

TEST(ZarvoViewMotion, ScrollDirectionTurnsTwiceAsFastAsTheCamera) {
    struct Case {
        float anglez;
        float dx, dy;  // expected motion for s = 0.5, dt = 25: 125 (sin 2a, cos 2a)
    };
    const Case cases[] = {
        {0.0f, 0.0f, 125.0f},                 // along +y
        {pi / 2, 0.0f, -125.0f},              // at 90 degrees along -y: turned by 180, not 90
        {pi / 4, 125.0f, 0.0f},               // 45 degrees: along +x
        {pi / 6, 125.0f * 0.8660254f, 62.5f}, // 30 degrees: turned by 60
        {-pi / 4, -125.0f, 0.0f},
    };
    for (const Case& c : cases) {
        ZarvoViewMotion m = middleMotion();
        m.scrollSpeed = 0.5f;
        m.camera.anglez = c.anglez;
        m.applyScrolling(25.0f);
        EXPECT_NEAR(m.camera.x - 2800.0f, c.dx, 1e-3) << c.anglez;
        EXPECT_NEAR(m.camera.y - 2800.0f, c.dy, 1e-3) << c.anglez;
        EXPECT_EQ(m.camera.anglez, c.anglez) << "scrolling does not turn";
    }
}

TEST(ZarvoViewMotion, RotationTurnsByRateTimesStep) {
    ZarvoViewMotion m;
    m.rotationSpeed = 0.0005f;
    m.applyRotation(25.0f);
    EXPECT_EQ(m.camera.anglez, -0.0005f * 25.0f);
    m.applyRotation(25.0f);
    EXPECT_EQ(m.camera.anglez, -0.0005f * 25.0f - 0.0005f * 25.0f);
}

TEST(ZarvoViewMotion, LongScrollStaysBetweenTheMiddleTilesAndShiftsLastElementByWholeTiles) {
    ZarvoViewMotion m;
    m.camera.anglez = 0.3f;
    m.scrollSpeed = 3.0f;  // 750 units a frame
    m.lastEX = 1000;
    m.lastEY = -40;
    m.lastPickedElement = 66;
    double travelledX = 0.0, travelledY = 0.0;
    for (int frame = 0; frame < 400; ++frame) {
        const float beforeX = m.camera.x, beforeY = m.camera.y;
        const int32_t ex = m.lastEX, ey = m.lastEY;
        m.applyScrolling(25.0f);
        // What the frame moved, without the whole tiles the realignment took off.
        travelledX += double(m.camera.x) - beforeX - (double(m.lastEX) - ex);
        travelledY += double(m.camera.y) - beforeY - (double(m.lastEY) - ey);
        ASSERT_GE(m.camera.x, 2560.0f);
        ASSERT_LE(m.camera.x, 3072.0f);
        ASSERT_GE(m.camera.y, 2560.0f);
        ASSERT_LE(m.camera.y, 3072.0f);
        ASSERT_EQ((m.lastEX - 1000) % 512, 0);
        ASSERT_EQ((m.lastEY + 40) % 512, 0);
    }
    EXPECT_EQ(m.lastPickedElement, ZarvoViewMotion::noElement);
    // The camera's true travel is its position now less the tiles it was shifted by.
    EXPECT_NEAR(double(m.camera.x) - (m.lastEX - 1000), travelledX, 0.5);
    EXPECT_NEAR(double(m.camera.y) - (m.lastEY + 40), travelledY, 0.5);
    EXPECT_GT(std::abs(m.lastEX - 1000) + std::abs(m.lastEY + 40), 100 * 512) << "the scroll crossed many tiles";
}

TEST(ZarvoViewMotion, ClosedFormRealignmentEqualsTheLoops) {
    std::mt19937 rng(20240523);
    struct Range {
        double lo, hi;
        int count;
    };
    // Whole grid, far beyond it, fractions near 0 (where the loop's steps round), values up to
    // 2^32 where the loop still ends, both signs.
    const Range ranges[] = {{-1e4, 1e4, 3000},   {-1e7, 1e7, 400},     {-2.0, 2.0, 2000},
                            {-600.0, 600.0, 2000}, {2559.0, 3073.0, 2000}, {-4.2e9, 4.2e9, 12}};
    struct Tiles {
        int32_t w, h;
    };
    for (const Tiles t : {Tiles{512, 512}, Tiles{500, 384}}) {
        const float w = float(t.w), h = float(t.h);
        for (const Range& r : ranges) {
            // A tile size that is not a power of two keeps the loops exact only below 2^24.
            const double limit = t.w == 512 ? r.hi : std::min(r.hi, 16777216.0);
            std::uniform_real_distribution<double> pick(-limit, limit);
            for (int i = 0; i < r.count; ++i) {
                const float x = float(r.lo < 0 ? pick(rng) : std::uniform_real_distribution<double>(r.lo, r.hi)(rng));
                const float y = float(pick(rng));
                ZarvoViewMotion m;
                m.tileWidth = t.w;
                m.tileHeight = t.h;
                m.camera.x = x;
                m.camera.y = y;
                m.lastEX = 700;
                m.lastEY = -300;
                m.lastPickedElement = 5;
                m.realignViewPort();
                const LoopResult want = realignByLoops(x, y, 700, -300, w, h);
                ASSERT_EQ(bitsOf(m.camera.x), bitsOf(want.x)) << x << " tile " << t.w;
                ASSERT_EQ(bitsOf(m.camera.y), bitsOf(want.y)) << y << " tile " << t.h;
                // lastEX and lastEY saturate where the loops' sums leave 32 bits.
                ASSERT_EQ(int64_t(m.lastEX), std::clamp<int64_t>(want.ex, INT32_MIN, INT32_MAX)) << x;
                ASSERT_EQ(int64_t(m.lastEY), std::clamp<int64_t>(want.ey, INT32_MIN, INT32_MAX)) << y;
                const bool moved = want.ex != 700 || want.ey != -300;
                ASSERT_EQ(m.lastPickedElement, moved ? ZarvoViewMotion::noElement : 5) << x << " " << y;
            }
        }
    }
    // The limits themselves and the values next to them.
    for (const float x : {2560.0f, 3072.0f, std::nextafter(2560.0f, 0.0f), std::nextafter(3072.0f, 4000.0f), -0.0f,
                          0.0f, 1e-30f, -1e-30f, -512.0f, 2048.0f, 3584.0f, 1e-3f, -511.99997f}) {
        ZarvoViewMotion m;
        m.camera.x = x;
        m.camera.y = 2800.0f;
        m.realignViewPort();
        const LoopResult want = realignByLoops(x, 2800.0f, 0, 0, 512.0f, 512.0f);
        EXPECT_EQ(bitsOf(m.camera.x), bitsOf(want.x)) << x;
        EXPECT_EQ(m.lastEX, want.ex) << x;
    }
}

TEST(ZarvoViewMotion, RealignmentOfCamerasTheLoopsNeverLeave) {
    struct Case {
        float x, y;
        float wantX, wantY;
        int32_t wantEX, wantEY;
    };
    const float big = 1e30f;
    const float lowest = -3.4e38f;
    const Case cases[] = {
        // Whole multiples of the tile far out land on the limit they come from.
        {big, 2800.0f, 3072.0f, 2800.0f, INT32_MIN, 0},
        {lowest, lowest, 2560.0f, 2560.0f, INT32_MAX, INT32_MAX},
        {8589934592.0f, -8589934592.0f, 3072.0f, 2560.0f, INT32_MIN, INT32_MAX},  // 2^33
    };
    for (const Case& c : cases) {
        ZarvoViewMotion m;
        m.camera.x = c.x;
        m.camera.y = c.y;
        m.lastPickedElement = 3;
        m.realignViewPort();
        EXPECT_EQ(m.camera.x, c.wantX) << c.x;
        EXPECT_EQ(m.camera.y, c.wantY) << c.y;
        EXPECT_EQ(m.lastEX, c.wantEX) << c.x;
        EXPECT_EQ(m.lastEY, c.wantEY) << c.y;
        EXPECT_EQ(m.lastPickedElement, ZarvoViewMotion::noElement);
    }
    // A camera that is not a number or infinite is left where it is.
    for (const float v : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()}) {
        ZarvoViewMotion m;
        m.camera.x = v;
        m.camera.y = 2700.0f;
        m.lastPickedElement = 3;
        m.realignViewPort();
        EXPECT_EQ(bitsOf(m.camera.x), bitsOf(v));
        EXPECT_EQ(m.lastEX, 0);
        EXPECT_EQ(m.lastPickedElement, 3);
    }
}

TEST(ZarvoViewMotion, ZoomLimitsPingPongAndJump) {
    struct Case {
        const char* name;
        bool pingpong;
        float start, end;
        float z0, speed, reverse0;
        float wantZ, wantReverse;
    };
    // One step of dt 25: speed 0.1 moves z by 25.
    const Case cases[] = {
        {"ping-pong inside", true, 0.0f, 1.0f, 0.0f, 0.1f, 1.0f, 25.0f, 1.0f},
        {"ping-pong turns at the near limit", true, 0.0f, 1.0f, 280.0f, 0.1f, 1.0f, 288.0f, -1.0f},
        {"ping-pong turns at the far limit", true, 0.0f, 1.0f, -2190.0f, 0.1f, -1.0f, -2200.0f, 1.0f},
        {"ping-pong moves by its direction", true, 0.0f, 1.0f, 0.0f, 0.1f, -1.0f, -25.0f, -1.0f},
        {"jump from above the near limit", false, 0.0f, 1.0f, 280.0f, 0.1f, 1.0f, -2200.0f, 1.0f},
        {"jump from below the far limit", false, 0.0f, 1.0f, -2190.0f, -0.1f, 1.0f, 288.0f, 1.0f},
        {"jump ignores the direction", false, 0.0f, 1.0f, 0.0f, 0.1f, -1.0f, 25.0f, -1.0f},
        {"ping-pong held at 0.5", true, 0.5f, 0.5f, -956.0f, 0.1f, 1.0f, -956.0f, -1.0f},
        {"jump held at 0.5", false, 0.5f, 0.5f, -956.0f, 0.1f, 1.0f, -956.0f, 1.0f},
        {"zero speed ignores the limits", true, 0.5f, 0.5f, 200.0f, 0.0f, 1.0f, 200.0f, 1.0f},
        {"narrow range", false, 0.25f, 0.75f, -300.0f, 0.1f, 1.0f, -1578.0f, 1.0f},
    };
    for (const Case& c : cases) {
        ZarvoViewMotion m;
        m.setScaleLimits(c.start, c.end);
        m.scalePingpong = c.pingpong;
        m.scalePingpongReverse = c.reverse0;
        m.scaleSpeed = c.speed;
        m.camera.z = c.z0;
        m.applyScaling(25.0f);
        EXPECT_EQ(m.camera.z, c.wantZ) << c.name;
        EXPECT_EQ(m.scalePingpongReverse, c.wantReverse) << c.name;
    }
}

TEST(ZarvoViewMotion, ZoomLimitsFromFractions) {
    struct Case {
        float start, end;
        float wantStart, wantEnd;  // fractions after the clamps
        float zStart, zEnd;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f, 1.0f, 288.0f, -2200.0f},
        {0.5f, 0.5f, 0.5f, 0.5f, -956.0f, -956.0f},
        {0.75f, 0.25f, 0.75f, 0.75f, -1578.0f, -1578.0f},  // the end rises to the start
        {-1.0f, 2.0f, 0.0f, 1.0f, 288.0f, -2200.0f},
        {std::nanf(""), std::nanf(""), 0.0f, 0.0f, 288.0f, 288.0f},
    };
    for (const Case& c : cases) {
        ZarvoViewMotion m;
        m.setScaleLimits(c.start, c.end);
        EXPECT_EQ(m.scaleStart, c.wantStart);
        EXPECT_EQ(m.scaleEnd, c.wantEnd);
        EXPECT_EQ(m.zoomStart(), c.zStart);
        EXPECT_EQ(m.zoomEnd(), c.zEnd);
    }
}

TEST(ZarvoViewMotion, PingPongRunsBetweenTheLimitsForLong) {
    ZarvoViewMotion m;
    m.setScaleLimits(0.0f, 1.0f);
    m.scalePingpong = true;
    m.scaleSpeed = 0.37f;
    int turns = 0;
    float last = m.camera.z;
    for (int i = 0; i < 5000; ++i) {
        const float reverse = m.scalePingpongReverse;
        m.applyScaling(25.0f);
        ASSERT_GE(m.camera.z, -2200.0f);
        ASSERT_LE(m.camera.z, 288.0f);
        if (m.scalePingpongReverse != reverse) {
            ++turns;
            ASSERT_TRUE(m.camera.z == 288.0f || m.camera.z == -2200.0f) << "turns exactly at a limit";
        } else {
            ASSERT_NE(m.camera.z, last);
        }
        last = m.camera.z;
    }
    EXPECT_GT(turns, 10);
}

TEST(ZarvoViewMotion, FindViewWorldFactorIsTheWidthOfAPixelAtTheTiles) {
    struct Case {
        float fov, nearZ, farZ, cameraZ, w, h;
    };
    const Case cases[] = {
        {1.0471977f, 20.0f, 3200.0f, 0.0f, 512.0f, 512.0f},
        {1.0471977f, 20.0f, 3200.0f, -2200.0f, 512.0f, 512.0f},
        {1.0471977f, 20.0f, 3200.0f, 288.0f, 1024.0f, 1024.0f},
        {0.5f, 1.0f, 10000.0f, -500.0f, 800.0f, 600.0f},
        {2.0f, 20.0f, 3200.0f, 100.0f, 300.0f, 700.0f},
    };
    for (const Case& c : cases) {
        const double dz = double(ZarvoViewMotion::tilesZ) - c.cameraZ;
        const double want = 2.0 * dz * std::tan(double(c.fov) / 2.0) / c.h;
        const float got = ZarvoViewMotion::findViewWorldFactor({c.fov, c.nearZ, c.farZ}, ZarvoViewMotion::tilesZ,
                                                               c.cameraZ, c.w, c.h);
        EXPECT_NEAR(got, want, want * 1e-5) << c.cameraZ << " " << c.w << "x" << c.h;
    }
    ZarvoViewMotion m;
    m.camera.z = -200.0f;
    m.viewWidth = 640.0f;
    m.viewHeight = 480.0f;
    EXPECT_NEAR(m.findViewWorldFactor(), 2.0 * 510.0 * std::tan(1.0471977 / 2.0) / 480.0, 2e-5);
    // A view without area has no pixels to measure.
    m.viewWidth = 0.0f;
    EXPECT_EQ(m.findViewWorldFactor(), 0.0f);
}

TEST(ZarvoViewMotion, MouseAngleInViewCoordinatesEqualsTheUpwardFormulaOnMirroredPoints) {
    for (const float w : {512.0f, 640.0f, 333.0f}) {
        const float h = w == 640.0f ? 480.0f : w;
        for (float x = -10.0f; x <= w + 10.0f; x += 7.5f) {
            for (float y = -10.0f; y <= h + 10.0f; y += 6.5f) {
                // The same point with y growing upward from the bottom edge.
                const double upY = double(h) - y;
                const float upward = float(std::atan2(double(w) / 2 - x, double(h) / 2 - upY));
                ASSERT_EQ(bitsOf(ZarvoViewMotion::mouseToRotate(x, y, w, h)), bitsOf(upward)) << x << "," << y;
            }
        }
    }
    // Straight below the centre is 0, to the left +90 degrees, above 180.
    EXPECT_EQ(ZarvoViewMotion::mouseToRotate(256.0f, 512.0f, 512.0f, 512.0f), 0.0f);
    EXPECT_NEAR(ZarvoViewMotion::mouseToRotate(0.0f, 256.0f, 512.0f, 512.0f), pi / 2, 1e-6);
    EXPECT_NEAR(ZarvoViewMotion::mouseToRotate(512.0f, 256.0f, 512.0f, 512.0f), -pi / 2, 1e-6);
    EXPECT_NEAR(std::abs(ZarvoViewMotion::mouseToRotate(256.0f, 0.0f, 512.0f, 512.0f)), pi, 1e-6);
}

TEST(ZarvoViewMotion, HandToolScreenMotionEqualsTheUpwardFormulaOnMirroredPoints) {
    // Screen y grows downward here; upward on a screen of height S it is S - y.
    const float screenHeight = 1024.0f;
    struct Drag {
        float x0, y0, x1, y1;
    };
    const Drag drags[] = {{300, 400, 300, 300}, {300, 400, 300, 500}, {300, 400, 410, 350}, {10, 10, 5, 900}};
    for (const Drag& d : drags) {
        // Zoom: d = p.y - base in upward coordinates.
        ZarvoViewMotion zoom = middleMotion();
        zoom.mouseDown(event(ZarvoMouseEvent::press, d.x0, d.y0, zarvoToolScale));
        zoom.mouseMoved(event(ZarvoMouseEvent::move, d.x1, d.y1));
        zoom.handToolStep();
        const float up = (screenHeight - d.y1) - (screenHeight - d.y0);
        EXPECT_EQ(zoom.tempHandScale, up > 0 ? up * 0.02f : up * 0.01f);

        // Scroll: moveViewX(p.x - base.x, p.y - base.y) in upward coordinates.
        ZarvoViewMotion scroll = middleMotion();
        scroll.mouseDown(event(ZarvoMouseEvent::press, d.x0, d.y0, zarvoToolScroll));
        scroll.mouseMoved(event(ZarvoMouseEvent::move, d.x1, d.y1));
        scroll.handToolStep();
        ZarvoViewMotion reference = middleMotion();
        reference.moveViewX(d.x1 - d.x0, (screenHeight - d.y1) - (screenHeight - d.y0), true);
        EXPECT_EQ(scroll.camera.x, reference.camera.x);
        EXPECT_EQ(scroll.camera.y, reference.camera.y);
    }
}

TEST(ZarvoViewMotion, ZoomToolDragsAndCommitsOnRelease) {
    struct Case {
        float dragUp;  // screen pixels, up positive
        float z0;
        float wantPending;
        float wantZ;
    };
    const Case cases[] = {
        {100.0f, 0.0f, 2.0f, 288.0f},        // z + 400, clamped
        {100.0f, -1000.0f, 2.0f, -600.0f},
        {-100.0f, 0.0f, -1.0f, -200.0f},
        {-100.0f, -2100.0f, -1.0f, -2200.0f},  // clamped at the far end
        {0.0f, 50.0f, 0.0f, 50.0f},
    };
    for (const Case& c : cases) {
        ZarvoViewMotion m = middleMotion();
        m.camera.z = c.z0;
        m.mouseDown(event(ZarvoMouseEvent::press, 300.0f, 400.0f, zarvoToolScale));
        m.mouseMoved(event(ZarvoMouseEvent::move, 300.0f, 400.0f - c.dragUp));
        m.handToolStep();
        EXPECT_FLOAT_EQ(m.tempHandScale, c.wantPending) << c.dragUp;
        EXPECT_EQ(m.camera.z, c.z0) << "the stored zoom waits for the release";
        EXPECT_EQ(m.previewZ(), c.wantZ) << "the render shows the pending zoom";
        m.mouseUp(event(ZarvoMouseEvent::release, 300.0f, 400.0f - c.dragUp));
        m.handToolStep();
        EXPECT_EQ(m.camera.z, c.wantZ) << c.dragUp;
        EXPECT_EQ(m.tempHandScale, 0.0f);
        if (c.wantPending != 0.0f) {
            EXPECT_EQ(m.baseHandScaleY, 0.0f) << "a commit clears the base";
        }
    }
}

TEST(ZarvoViewMotion, RotateToolShowsTheDragAndCommitsOnRelease) {
    ZarvoViewFrame frame(nullptr, nullptr);
    ZarvoViewMotion& m = frame.motion;
    m.viewWidth = m.viewHeight = 512.0f;
    m.rotationSpeed = 0.001f;
    m.camera = {2800.0f, 2800.0f, 0.0f, 0.0f, 0.0f, 0.5f};
    // Press straight below the centre (angle 0), drag to the left of it (+90 degrees).
    const ZarvoMouseEvent press = event(ZarvoMouseEvent::press, 100.0f + 256.0f, 50.0f + 506.0f, zarvoToolRotate);
    const ZarvoMouseEvent left = event(ZarvoMouseEvent::move, 100.0f + 6.0f, 50.0f + 256.0f);
    frame.periodical(25.0f, &press, 1);
    frame.periodical(25.0f, &left, 1);
    EXPECT_EQ(m.camera.anglez, 0.5f) << "neither the drag nor the automatic turn moved the stored angle";
    EXPECT_NEAR(m.handRotate, pi / 2, 1e-6);
    EXPECT_FLOAT_EQ(m.previewAngleZ(), 0.5f - m.handRotate);
    const float turned = m.handRotate;
    const ZarvoMouseEvent release = event(ZarvoMouseEvent::release, 100.0f + 6.0f, 50.0f + 256.0f);
    frame.periodical(25.0f, &release, 1);
    EXPECT_EQ(m.handRotate, 0.0f);
    EXPECT_EQ(m.baseHandRotate, 0.0f);
    // Committed, then the automatic turn of the released frame.
    EXPECT_EQ(m.camera.anglez, (0.5f - turned) - 0.001f * 25.0f);
    EXPECT_EQ(m.previewAngleZ(), m.camera.anglez);
}

TEST(ZarvoViewMotion, ScrollToolDragMovesByThePixelsWorth) {
    ZarvoViewFrame frame(nullptr, nullptr);
    ZarvoViewMotion& m = frame.motion;
    m.camera = {2800.0f, 2800.0f, -500.0f, 0.0f, 0.0f, 0.0f};
    m.scrollSpeed = 1.0f;  // paused while the hand tool is held
    const float f = m.findViewWorldFactor();
    ASSERT_GT(f, 0.0f);
    const ZarvoMouseEvent drag[] = {event(ZarvoMouseEvent::press, 300.0f, 300.0f, zarvoToolScroll),
                                    event(ZarvoMouseEvent::move, 305.0f, 300.0f)};
    frame.periodical(25.0f, drag, 2);
    const ZarvoMouseEvent more = event(ZarvoMouseEvent::move, 310.0f, 290.0f);  // 10 right, 10 up in all
    frame.periodical(25.0f, &more, 1);
    // The plane follows the hand: the camera moves the other way.
    EXPECT_NEAR(m.camera.x, 2800.0f - 10.0f * f, 1e-3);
    EXPECT_NEAR(m.camera.y, 2800.0f - 10.0f * f, 1e-3);
    EXPECT_EQ(m.baseHandMoveX, 310.0f);
    EXPECT_EQ(m.baseHandMoveY, 290.0f);
}

TEST(ZarvoViewMotion, PressResetsTheStrokeAndTakesTheBases) {
    ZarvoViewMotion m;
    m.colorInterpolateState = 0.7f;
    m.mouseDownFirstDraw = false;
    m.handRotate = 0.0f;
    m.mouseDown(event(ZarvoMouseEvent::press, 356.0f, 562.0f, zarvoToolConnectedDraw));
    EXPECT_EQ(m.colorInterpolateState, 0.0f);
    EXPECT_TRUE(m.mouseIsDown);
    EXPECT_TRUE(m.mouseDownFirstDraw);
    EXPECT_EQ(m.strokeTool, zarvoToolConnectedDraw);
    EXPECT_EQ(m.mouseX, 256.0f);
    EXPECT_EQ(m.mouseY, 512.0f);
    EXPECT_EQ(m.baseHandRotate, 0.0f) << "straight below the centre";
    EXPECT_EQ(m.baseHandMoveX, 356.0f);
    EXPECT_EQ(m.baseHandMoveY, 562.0f);
    EXPECT_EQ(m.baseHandScaleY, 562.0f);
    m.mouseDownFirstDraw = false;
    m.mouseUp(event(ZarvoMouseEvent::release, 360.0f, 60.0f));
    EXPECT_FALSE(m.mouseIsDown);
    EXPECT_TRUE(m.mouseDownFirstDraw);
}

TEST(ZarvoViewMotion, APressCommitsWhatTheLastDragLeftPending) {
    // A release and the next press within one frame's events: the first zoom is not lost.
    ZarvoViewMotion m = middleMotion();
    m.mouseDown(event(ZarvoMouseEvent::press, 300.0f, 400.0f, zarvoToolScale));
    m.mouseMoved(event(ZarvoMouseEvent::move, 300.0f, 350.0f));
    m.handToolStep();
    m.mouseUp(event(ZarvoMouseEvent::release, 300.0f, 350.0f));
    m.mouseDown(event(ZarvoMouseEvent::press, 300.0f, 400.0f, zarvoToolScale));
    EXPECT_EQ(m.camera.z, 200.0f);
    EXPECT_EQ(m.tempHandScale, 0.0f);
}

TEST(ZarvoViewMotion, ColourDriftTable) {
    struct Case {
        const char* name;
        float state0, speed;
        bool circular;
        float want;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"circular 1.3 goes on at 0.3", 1.3f, 0.0f, true, 1.3f - 1.0f},
        {"circular 2.0 becomes 1.0", 2.0f, 0.0f, true, 1.0f},
        {"circular step over the end", 0.75f, 4.0f, true, 0.25f},
        {"circular several rounds", 0.5f, 80.0f, true, 0.5f},
        {"circular lands on 1", 0.5f, 4.0f, true, 1.0f},
        {"stops at the end colour", 0.75f, 4.0f, false, 1.0f},
        {"stays at the end colour", 1.0f, 4.0f, false, 1.0f},
        {"zero speed keeps the state", 0.4f, 0.0f, false, 0.4f},
        {"negative speed lowers it, unclamped", 0.25f, -4.0f, false, -0.25f},
        {"an endless drift stops at 1", 0.5f, 1e30f, true, 1.0f},
        {"an infinite drift stops at 1", 0.5f, inf, true, 1.0f},
        {"a huge whole-number state ends at 1", 67108864.0f, 0.0f, true, 1.0f},
    };
    for (const Case& c : cases) {
        ZarvoPalette palette;
        ZarvoPaletteSnapshot s = palette.snapshot();
        s.colorSpeed = c.speed;
        s.colorCircular = c.circular;
        palette.publishSnapshot(s);
        ZarvoViewMotion m(&palette);
        m.colorInterpolateState = c.state0;
        m.processColorInterpolation(25.0f);
        EXPECT_EQ(m.colorInterpolateState, c.want) << c.name;
    }
}

TEST(ZarvoViewMotion, DriftPerSecondDoesNotDependOnTheFrameFactor) {
    ZarvoPalette palette;
    ZarvoPaletteSnapshot s = palette.snapshot();
    s.colorSpeed = 0.15f;
    palette.publishSnapshot(s);
    ZarvoViewMotion full(&palette), half(&palette);
    for (int i = 0; i < 40; ++i) full.processColorInterpolation(ZarvoViewMotion::frameStep(0.025, 1.0));
    for (int i = 0; i < 20; ++i) half.processColorInterpolation(ZarvoViewMotion::frameStep(0.025, 0.5));
    EXPECT_NEAR(full.colorInterpolateState, 0.75f, 1e-5);
    EXPECT_NEAR(half.colorInterpolateState, full.colorInterpolateState, 1e-5);
}

TEST(ZarvoViewMotion, BrushIsRebuiltOnlyWhileTheMouseIsDown) {
    ZarvoPalette palette;
    ZarvoPaletteSnapshot s = palette.snapshot();
    s.colorSpeed = 0.02f;  // 1/255 of the drift every 1.6 frames
    s.colorCircular = true;
    palette.publishSnapshot(s);
    palette.getCurrentBrush();
    ZarvoViewFrame frame(&palette, nullptr);
    const uint64_t before = palette.rebuildCount();
    for (int i = 0; i < 30; ++i) frame.periodical(25.0f, nullptr, 0);
    EXPECT_EQ(palette.rebuildCount(), before) << "the state moves while the mouse is up, the brush does not";
    EXPECT_GT(frame.motion.colorInterpolateState, 0.0f);

    const ZarvoMouseEvent press = event(ZarvoMouseEvent::press, 300.0f, 300.0f);
    frame.periodical(25.0f, &press, 1);
    for (int i = 0; i < 29; ++i) frame.periodical(25.0f, nullptr, 0);
    const uint64_t whileDown = palette.rebuildCount() - before;
    EXPECT_GE(whileDown, 15u);
    EXPECT_LE(whileDown, 30u) << "at most one rebuild a frame, and only on a new step of 1/255";
    EXPECT_EQ(palette.currentColorStateInt(), int32_t(frame.motion.colorInterpolateState * 255));

    const ZarvoMouseEvent release = event(ZarvoMouseEvent::release, 300.0f, 300.0f);
    frame.periodical(25.0f, &release, 1);
    const uint64_t afterUp = palette.rebuildCount();
    for (int i = 0; i < 30; ++i) frame.periodical(25.0f, nullptr, 0);
    EXPECT_EQ(palette.rebuildCount(), afterUp);
}

TEST(ZarvoViewMotion, NonCircularDriftKeepsTheEndColourForTheRestOfTheStroke) {
    ZarvoPalette palette;
    ZarvoPaletteSnapshot s = palette.snapshot();
    s.colorSpeed = 4.0f;  // half the drift a frame
    palette.publishSnapshot(s);
    ZarvoViewFrame frame(&palette, nullptr);
    const ZarvoMouseEvent press = event(ZarvoMouseEvent::press, 300.0f, 300.0f);
    // The press's frame paints the first dab in the start colour; the drift starts after it.
    frame.periodical(25.0f, &press, 1);
    EXPECT_EQ(palette.currentColorState(), 0.0f);
    frame.periodical(25.0f, nullptr, 0);
    frame.periodical(25.0f, nullptr, 0);
    EXPECT_EQ(palette.currentColorState(), 1.0f);
    const uint64_t atEnd = palette.rebuildCount();
    for (int i = 0; i < 10; ++i) frame.periodical(25.0f, nullptr, 0);
    EXPECT_EQ(frame.motion.colorInterpolateState, 1.0f);
    EXPECT_EQ(palette.rebuildCount(), atEnd);
}

TEST(ZarvoViewMotion, AutomaticMotionPausesOnlyWhileAHandToolIsHeld) {
    struct Case {
        int32_t tool;
        bool press;
        bool moves;
    };
    const Case cases[] = {{zarvoToolDraw, true, true},  {zarvoToolConnectedDraw, true, true},
                          {zarvoToolRotate, true, false}, {zarvoToolScroll, true, false},
                          {zarvoToolScale, true, false},  {zarvoToolRotate, false, true}};
    for (const Case& c : cases) {
        ZarvoViewFrame frame(nullptr, nullptr);
        ZarvoViewMotion& m = frame.motion;
        m.camera = {2800.0f, 2800.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        m.rotationSpeed = 0.001f;
        m.scrollSpeed = 0.2f;
        m.scaleSpeed = 0.1f;
        m.setScaleLimits(0.0f, 1.0f);
        const ZarvoMouseEvent press = event(ZarvoMouseEvent::press, 356.0f, 306.0f, c.tool);
        frame.periodical(25.0f, &press, c.press ? 1 : 0);
        const bool moved = m.camera.anglez != 0.0f && m.camera.y != 2800.0f && m.camera.z != 0.0f;
        const bool still = m.camera.anglez == 0.0f && m.camera.y == 2800.0f && m.camera.z == 0.0f;
        EXPECT_TRUE(c.moves ? moved : still) << "tool " << c.tool << " press " << c.press;
    }
}

// At 28 degrees a second the camera turns by the same angle every frame, whatever angle it
// started from: one reached after days of turning, or one a document brought. The angle stays
// within one turn.
TEST(ZarvoViewMotion, TheTurnKeepsItsRateWhateverTheAngle) {
    const double turn = 6.283185307179586;
    const float starts[] = {0.0f, 6.0f, -50.0f, 86400.0f, 1e5f, -3e5f, 1e7f};
    for (const float start : starts) {
        SCOPED_TRACE(start);
        ZarvoDocumentValues d;
        d.rotationSpeed = 0.0005f;
        d.camera.anglez = start;
        ZarvoViewMotion m;
        d.adoptInto(m);
        EXPECT_LE(std::fabs(m.camera.anglez), 2.0f * pi) << "adopted within one turn";
        EXPECT_NEAR(std::remainder(double(m.camera.anglez) - double(start), turn), 0.0, 1e-6)
            << "the same direction on screen";
        double turned = 0.0;
        float farthest = 0.0f;
        for (int frame = 0; frame < 4000; ++frame) {
            const float before = m.camera.anglez;
            m.applyRotation(25.0f);
            turned += std::remainder(double(before) - double(m.camera.anglez), turn);
            farthest = std::max(farthest, std::fabs(m.camera.anglez));
        }
        EXPECT_NEAR(turned, 4000 * 0.0125, 0.01) << "a hundred seconds at 28.6 degrees a second";
        EXPECT_LE(farthest, 2.0f * pi) << "within one turn";
    }
}
