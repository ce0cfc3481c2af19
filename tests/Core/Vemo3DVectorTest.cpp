/*
 * Tests the rotation rules of Vemo3DPoint and Vemo3DVector, the vector's magnitude and angle
 * helpers, and the turning of a Vemo3DAxis frame and its conversion back to angles.
 * reference_rotate is a double-precision rotation in the same Z, X, Y order. Float results are
 * checked against it within tolerances, while rotations split into single-axis steps must match
 * the combined call bit for bit. hierarchy_frame builds frames by chaining axis turns, and
 * rebuild_error measures how well convert recovers those frames. The frames include ones pointing
 * nearly straight up or down, where only the rebuilt axes can be compared, not the angles. Random
 * inputs use fixed seeds, so a failing case repeats on every run.
 */
#include "Core/Vemo3DAxis.h"
#include "Core/Vemo3DPoint.h"
#include "Core/Vemo3DVector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <random>

namespace {

// Kept in double, so float(k_pi / 2) and similar casts give exactly the rounded values that the
// engine's results are compared with.
constexpr double k_pi = 3.14159265358979323846;

// Row-vector rotation in double: turn about Z by az, then X by ax, then Y by ay.
void reference_rotate(double& x, double& y, double& z, double ax, double ay, double az) {
    // Turn about Z. With az = pi/2, (1, 0, 0) gives nx = 0 and ny = 0 - 1 = -1, which is the first
    // case of the quarter-turn test.
    double nx = x * std::cos(az) + y * std::sin(az);
    double ny = y * std::cos(az) - x * std::sin(az);
    x = nx;
    y = ny;
    // Turn about X on the already Z-turned values. With ax = pi/2, (0, 1, 0) gives ny = 0 and nz =
    // 0 - 1 = -1.
    ny = y * std::cos(ax) + z * std::sin(ax);
    double nz = z * std::cos(ax) - y * std::sin(ax);
    y = ny;
    z = nz;
    // Turn about Y. With ay = pi/2, (1, 0, 0) gives nx = 0 and nz = 1; (0, 0, 1) gives nx = -1.
    nx = x * std::cos(ay) - z * std::sin(ay);
    nz = x * std::sin(ay) + z * std::cos(ay);
    x = nx;
    z = nz;
}

}  // namespace

TEST(Vemo3DPoint, QuarterTurnsHaveTheEnginesSigns) {
    // pi/2 rounded to float is not exactly pi/2, so the cosine is tiny but not zero. The 1e-7
    // tolerance absorbs this.
    const float quarter = float(k_pi / 2);
    struct Case {
        float px, py, pz, ax, ay, az, ex, ey, ez;
    } cases[] = {
        {1, 0, 0, 0, 0, quarter, 0, -1, 0},  // about Z
        {0, 1, 0, quarter, 0, 0, 0, 0, -1},  // about X
        {1, 0, 0, 0, quarter, 0, 0, 0, 1},   // about Y: x' = x c - z s, z' = x s + z c
        {0, 0, 1, 0, quarter, 0, -1, 0, 0},
    };
    for (const auto& c : cases) {
        // The w of 7 is passed in only to check that rotate never touches it.
        Vemo3DPoint p(c.px, c.py, c.pz, 7.0f);
        p.rotate(c.ax, c.ay, c.az);
        EXPECT_NEAR(p.x, c.ex, 1e-7);
        EXPECT_NEAR(p.y, c.ey, 1e-7);
        EXPECT_NEAR(p.z, c.ez, 1e-7);
        EXPECT_EQ(p.w, 7.0f);
    }
    // The sine and cosine are the double values rounded to float: the unit along the turn is exact.
    Vemo3DPoint p(1, 0, 0);
    p.rotate(0, 0, quarter);
    EXPECT_EQ(p.y, -1.0f);
    // For (1, 0, 0), x' = x c + y s reduces to c. The exact comparison therefore pins the cosine
    // to the double cosine of quarter rounded to float.
    EXPECT_EQ(p.x, float(std::cos(double(quarter))));
}

TEST(Vemo3DPoint, RotateTurnsZThenXThenY) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-10, 10), angle(-4, 4);
    for (int i = 0; i < 200; ++i) {
        const float x = coord(rng), y = coord(rng), z = coord(rng);
        const float ax = angle(rng), ay = angle(rng), az = angle(rng);
        // all takes the three angles in one call; steps takes them one axis at a time in Z, X, Y
        // order. Bitwise equality shows rotate performs the same float operations in that order.
        Vemo3DPoint all(x, y, z), steps(x, y, z);
        all.rotate(ax, ay, az);
        steps.rotate(0, 0, az);
        steps.rotate(ax, 0, 0);
        steps.rotate(0, ay, 0);
        EXPECT_EQ(all.x, steps.x);
        EXPECT_EQ(all.y, steps.y);
        EXPECT_EQ(all.z, steps.z);

        // inv_rotate with the same, non-negated angles must equal single turns in the reverse
        // order Y, X, Z.
        Vemo3DPoint inv(x, y, z), inv_steps(x, y, z);
        inv.inv_rotate(ax, ay, az);
        inv_steps.rotate(0, ay, 0);
        inv_steps.rotate(ax, 0, 0);
        inv_steps.rotate(0, 0, az);
        EXPECT_EQ(inv.x, inv_steps.x);
        EXPECT_EQ(inv.y, inv_steps.y);
        EXPECT_EQ(inv.z, inv_steps.z);

        double rx = x, ry = y, rz = z;
        reference_rotate(rx, ry, rz, ax, ay, az);
        // A tolerance of 1e-4 covers float rounding for coordinates up to 10 in size after three
        // turns.
        EXPECT_NEAR(all.x, rx, 1e-4);
        EXPECT_NEAR(all.y, ry, 1e-4);
        EXPECT_NEAR(all.z, rz, 1e-4);
    }
}

// Undoing takes both parts: inv_rotate reverses the order, and the negated angles reverse each
// turn. Angles up to 7 go past a full turn, and coordinates up to 100 need the looser 1e-3.
TEST(Vemo3DPoint, InverseRotationWithNegatedAnglesUndoesRotate) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(-100, 100), angle(-7, 7);
    for (int i = 0; i < 500; ++i) {
        const float x = coord(rng), y = coord(rng), z = coord(rng);
        const float ax = angle(rng), ay = angle(rng), az = angle(rng);
        Vemo3DPoint p(x, y, z, -3.0f);
        p.rotate(ax, ay, az);
        p.inv_rotate(-ax, -ay, -az);
        EXPECT_NEAR(p.x, x, 1e-3);
        EXPECT_NEAR(p.y, y, 1e-3);
        EXPECT_NEAR(p.z, z, 1e-3);
        EXPECT_EQ(p.w, -3.0f);
    }
}

TEST(Vemo3DVector, RotatesExactlyLikeAPoint) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coord(-10, 10), angle(-4, 4);
    for (int i = 0; i < 100; ++i) {
        const float x = coord(rng), y = coord(rng), z = coord(rng);
        const float ax = angle(rng), ay = angle(rng), az = angle(rng);
        Vemo3DPoint p(x, y, z);
        Vemo3DVector v(x, y, z, 2.0f);
        p.rotate(ax, ay, az);
        v.rotate(ax, ay, az);
        EXPECT_EQ(v.x, p.x);
        EXPECT_EQ(v.y, p.y);
        EXPECT_EQ(v.z, p.z);
        // The angles are passed in a different order here only to give a second set. Both objects
        // get the same values, and the exact match shows they share the arithmetic.
        p.inv_rotate(ay, az, ax);
        v.inv_rotate(ay, az, ax);
        EXPECT_EQ(v.x, p.x);
        EXPECT_EQ(v.y, p.y);
        EXPECT_EQ(v.z, p.z);
        EXPECT_EQ(v.w, 2.0f);
    }
}

TEST(Vemo3DVector, Magnitude) {
    // 3, 4, 12 is a Pythagorean quadruple, so the result is exactly 13 in float. The w of 100 is
    // not part of the length.
    EXPECT_EQ(Vemo3DVector(3, 4, 12, 100).quick_magnitude(), 13.0f);
    EXPECT_EQ(Vemo3DVector(0, 0, 0).quick_magnitude(), 0.0f);
    EXPECT_EQ(Vemo3DVector(0, -2, 0).quick_magnitude(), 2.0f);
}

TEST(Vemo3DVector, AngleBetween) {
    struct Case {
        Vemo3DVector a, b;
        float expected;
    } cases[] = {
        {{2, 0, 0}, {0, 0, 3}, float(k_pi / 2)},
        {{1, 0, 0}, {1, 0, 0}, 0.0f},
        {{1, 0, 0}, {-4, 0, 0}, float(k_pi)},
        {{1, 1, 0}, {0, 5, 0}, float(k_pi / 4)},
        // A vector without length has no direction: no NaN, the answer is 0.
        {{0, 0, 0}, {1, 2, 3}, 0.0f},
        {{1, 2, 3}, {0, 0, 0}, 0.0f},
        {{0, 0, 0}, {0, 0, 0}, 0.0f},
    };
    // EXPECT_FLOAT_EQ allows a few ulps of difference; the next line holds the perpendicular case
    // to the exact float of pi/2.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(c.a.angle_between(c.b), c.expected);
    EXPECT_EQ(Vemo3DVector(2, 0, 0).angle_between(Vemo3DVector(0, 0, 3)), float(k_pi / 2));
}

TEST(Vemo3DVector, AngleBetweenNearlyParallelVectorsStaysFinite) {
    // Rounding pushes the cosine of many parallel pairs beyond 1; the angle must still be a number.
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> coord(-1000, 1000);
    int beyond_one = 0;
    for (int i = 0; i < 2000; ++i) {
        const Vemo3DVector a(coord(rng), coord(rng), coord(rng));
        // b = 3a is parallel to a, so the true angle is 0; only rounding can move the cosine off
        // 1.
        const Vemo3DVector b = a * 3.0f;
        const float la = a.quick_magnitude(), lb = b.quick_magnitude();
        // Repeats the cosine division outside the engine. This proves that inputs whose quotient
        // exceeds 1 really occur, so angle_between must clamp or otherwise avoid them.
        if (a.dot(b) / (la * lb) > 1.0f) ++beyond_one;
        const float angle = a.angle_between(b);
        ASSERT_TRUE(std::isfinite(angle));
        EXPECT_LT(angle, 1e-3f);
        // -b is antiparallel to a, so the cosine may round below -1 in the same way. The result
        // must still be finite and about pi.
        const float opposite = a.angle_between(-b);
        ASSERT_TRUE(std::isfinite(opposite));
        EXPECT_NEAR(opposite, k_pi, 1e-3);
    }
    EXPECT_GT(beyond_one, 0);  // the guarded case really occurred
}

TEST(Vemo3DVector, AnglesTurnPlusZOntoTheVector) {
    // +Y: no turn about Y, a quarter turn about X by the engine's pi/2 constant.
    float ax = 0, ay = 0;
    // angles leaves ax and ay such that turning +Z by them, as rotate(ax, ay, 0) does, points
    // along the vector. For +Y, an X turn of pi/2 sends (0, 0, 1) to (0, 1, ~0).
    Vemo3DVector(0, 1, 0).angles(ax, ay);
    EXPECT_EQ(ax, 1.5707964897155762f);
    EXPECT_EQ(ay, 0.0f);

    // +X: a quarter turn about Y the other way.
    Vemo3DVector(1, 0, 0).angles(ax, ay);
    // With ay = -pi/2, the Y turn sends (0, 0, 1) to (-sin ay, 0, cos ay) = (1, 0, ~0).
    EXPECT_EQ(ay, float(-k_pi / 2));
    EXPECT_NEAR(ax, 0.0f, 1e-6);

    std::mt19937 rng(23);
    std::uniform_real_distribution<float> coord(-5, 5);
    for (int i = 0; i < 500; ++i) {
        Vemo3DVector v(coord(rng), coord(rng), coord(rng), 9.0f);
        const float len = v.quick_magnitude();
        // Near-zero vectors are skipped because their direction is dominated by rounding.
        if (len < 0.1f) continue;
        const Vemo3DVector before = v;
        v.angles(ax, ay);
        EXPECT_EQ(v, before);  // the vector itself is not changed
        EXPECT_LE(std::fabs(ax), 3.1415929794311523f);
        // Rebuilds the vector from a point on +Z of the same length. The tolerance scales with len
        // because the errors grow with the coordinates.
        Vemo3DPoint p(0, 0, len);
        p.rotate(ax, ay, 0);
        EXPECT_NEAR(p.x, v.x, 1e-4 * len);
        EXPECT_NEAR(p.y, v.y, 1e-4 * len);
        EXPECT_NEAR(p.z, v.z, 1e-4 * len);
    }
}

TEST(Vemo3DAxis, RotateWithNoAngleOrAnUnknownAxisLeavesTheFrame) {
    // x and y are perpendicular unit vectors in the XY plane. Each axis carries a distinct w, so a
    // bitwise comparison catches any write.
    Vemo3DAxis frame(Vemo3DVector(0.6f, 0.8f, 0, 1), Vemo3DVector(-0.8f, 0.6f, 0, 2), Vemo3DVector(0, 0, 1, 3));
    const Vemo3DAxis before = frame;
    // A zero angle on each of the axis values 0, 1 and 2 must change nothing, not even by
    // rounding. The values 3 and -1 are outside these and are ignored even with a nonzero angle.
    for (int axis : {0, 1, 2}) frame.rotate(vrx_3DAxis(axis), 0.0f);
    frame.rotate(vrx_3DAxis(3), 1.0f);
    frame.rotate(vrx_3DAxis(-1), 1.0f);
    EXPECT_EQ(frame.x, before.x);
    EXPECT_EQ(frame.y, before.y);
    EXPECT_EQ(frame.z, before.z);
}

TEST(Vemo3DAxis, RotateTurnsTheOtherTwoAxes) {
    const float a = 0.7f;
    const double s = std::sin(double(a)), c = std::cos(double(a));
    // Axis vectors of a non-trivial frame, with w values that must survive.
    const Vemo3DVector X(1, 2, 3, 11), Y(-2, 1, 0.5f, 12), Z(0.25f, -1, 2, 13);
    struct Case {
        vrx_3DAxis axis;
        // Expected: each new axis as a combination (of X, Y, Z) of the old.
        double xc[3], yc[3], zc[3];
    } cases[] = {
        {vrx_3DAxis_X, {1, 0, 0}, {0, c, s}, {0, -s, c}},
        {vrx_3DAxis_Y, {c, 0, -s}, {0, 1, 0}, {s, 0, c}},
        {vrx_3DAxis_Z, {c, s, 0}, {-s, c, 0}, {0, 0, 1}},
    };
    for (const auto& k : cases) {
        Vemo3DAxis f(X, Y, Z);
        f.rotate(k.axis, a);
        const Vemo3DVector* got[3] = {&f.x, &f.y, &f.z};
        const double* coef[3] = {k.xc, k.yc, k.zc};
        for (int i = 0; i < 3; ++i) {
            // Expected axis in double: the row of coefficients applied to the old X, Y and Z.
            const double ex = coef[i][0] * X.x + coef[i][1] * Y.x + coef[i][2] * Z.x;
            const double ey = coef[i][0] * X.y + coef[i][1] * Y.y + coef[i][2] * Z.y;
            const double ez = coef[i][0] * X.z + coef[i][1] * Y.z + coef[i][2] * Z.z;
            EXPECT_NEAR(got[i]->x, ex, 1e-5) << k.axis << " " << i;
            EXPECT_NEAR(got[i]->y, ey, 1e-5) << k.axis << " " << i;
            EXPECT_NEAR(got[i]->z, ez, 1e-5) << k.axis << " " << i;
        }
        EXPECT_EQ(f.x.w, 11.0f);
        EXPECT_EQ(f.y.w, 12.0f);
        EXPECT_EQ(f.z.w, 13.0f);
    }
}

TEST(Vemo3DAxis, ConvertRepairsAZAxisBeyondOne) {
    // The z axis has y slightly above 1. convert writes it back as exactly 1.0 into the frame
    // itself, and ax comes out as the float of pi/2 instead of being undefined.
    Vemo3DAxis frame(Vemo3DVector(1, 0, 0), Vemo3DVector(0, 0, -1), Vemo3DVector(0, 1.0000001f, 0));
    float ax = 0, ay = 0, az = 0;
    frame.convert(ax, ay, az);
    EXPECT_EQ(frame.z.y, 1.0f);
    EXPECT_EQ(ax, float(k_pi / 2));

    Vemo3DAxis down(Vemo3DVector(1, 0, 0), Vemo3DVector(0, 0, 1), Vemo3DVector(0, -1.0000001f, 0));
    down.convert(ax, ay, az);
    EXPECT_EQ(down.z.y, -1.0f);
    EXPECT_EQ(ax, float(-k_pi / 2));
}

TEST(Vemo3DAxis, ConvertGivesBackTheAnglesOfARotatedFrame) {
    std::mt19937 rng(29);
    // Pitch stays within ±1.4, away from ±pi/2, where the angles can be compared one to one. Turn
    // and roll may go nearly to ±pi.
    std::uniform_real_distribution<float> pitch(-1.4f, 1.4f), turn(-3.0f, 3.0f);
    for (int i = 0; i < 300; ++i) {
        const float ax = pitch(rng), ay = turn(rng), az = turn(rng);
        Vemo3DAxis frame;
        frame.x.rotate(ax, ay, az);
        frame.y.rotate(ax, ay, az);
        frame.z.rotate(ax, ay, az);
        float rx = 0, ry = 0, rz = 0;
        frame.convert(rx, ry, rz);
        EXPECT_NEAR(rx, ax, 1e-4);
        EXPECT_NEAR(ry, ay, 1e-4);
        EXPECT_NEAR(rz, az, 1e-4);
    }
}

namespace {

// The frame an element's orientation builds: turns about its own y, x and z axes by the
// negated angles, for each level of a hierarchy from the root down.
Vemo3DAxis hierarchy_frame(std::initializer_list<std::array<float, 3>> levels) {
    // Levels are applied root first. Each one turns the already-turned frame about its own Y by
    // -a[1], then X by -a[0], then Z by -a[2].
    Vemo3DAxis frame;
    for (const auto& a : levels) {
        frame.rotate(vrx_3DAxis_Y, -a[1]);
        frame.rotate(vrx_3DAxis_X, -a[0]);
        frame.rotate(vrx_3DAxis_Z, -a[2]);
    }
    return frame;
}

// The largest difference between a frame's axes and those rebuilt, in double, from its angles.
double rebuild_error(Vemo3DAxis frame) {
    // A copy is kept because convert may change the frame it works on, as the clamping test shows.
    const Vemo3DAxis given = frame;
    float ax = 0, ay = 0, az = 0;
    frame.convert(ax, ay, az);
    const Vemo3DVector* axes[3] = {&given.x, &given.y, &given.z};
    double worst = 0;
    for (int i = 0; i < 3; ++i) {
        // Unit vector along axis i. Turned by the returned angles in double, it should reproduce
        // axis i of the given frame.
        double v[3] = {i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0};
        reference_rotate(v[0], v[1], v[2], ax, ay, az);
        worst = std::max({worst, std::fabs(v[0] - axes[i]->x), std::fabs(v[1] - axes[i]->y),
                          std::fabs(v[2] - axes[i]->z)});
    }
    return worst;
}

}  // namespace

TEST(Vemo3DAxis, ConvertKeepsTheTurnOfAFramePointingStraightUpOrDown) {
    const float q = float(k_pi / 4), h = float(k_pi / 2);
    struct Case {
        const char* what;
        Vemo3DAxis frame;
    } cases[] = {
        {"45 under 45 with a turn", hierarchy_frame({{q, 0, 0}, {q, 0, 1}})},
        {"-45 under -45 with a turn", hierarchy_frame({{-q, 0, 0}, {-q, 0, 1}})},
        {"45 under a turned 45, with a turn", hierarchy_frame({{q, 0.3f, 0}, {q, 0, -2}})},
        {"straight up with a turn", hierarchy_frame({{h, 0.5f, 0}})},
        {"straight down with turn and roll", hierarchy_frame({{-h, 2.5f, 1}})},
        {"30 under 60, rolled", hierarchy_frame({{float(k_pi / 3), -1, 0}, {float(k_pi / 6), 0, 0.4f}})},
        {"nearly up", hierarchy_frame({{h - 1e-5f, 1.2f, 0.1f}})},
        {"nearly down under a turned parent", hierarchy_frame({{0, 0.8f, 0}, {-h + 2e-5f, -0.6f, 0.3f}})},
    };
    // Near vertical, several angle triples describe the same frame, so only the rebuilt axes are
    // compared.
    for (auto& c : cases) EXPECT_LT(rebuild_error(c.frame), 1e-3) << c.what;

    std::mt19937 rng(88);
    std::uniform_real_distribution<float> turn(-3.1f, 3.1f), near(-2e-3f, 2e-3f);
    std::uniform_int_distribution<int> sign(0, 1);
    for (int i = 0; i < 2000; ++i) {
        // The parent's pitch is a random fraction of ±pi/2. The child adds total - parent, so the
        // combined pitch lands within 2e-3 of straight up or down. The parent turn and the child
        // roll vary.
        const float parent = (sign(rng) ? 1 : -1) * float(k_pi / 2) * std::uniform_real_distribution<float>(0, 1)(rng);
        const float total = (sign(rng) ? 1 : -1) * float(k_pi / 2) + near(rng);
        const Vemo3DAxis frame = hierarchy_frame({{parent, turn(rng), 0}, {total - parent, 0, turn(rng)}});
        // ASSERT stops at the first bad frame instead of reporting up to 2000 failures.
        ASSERT_LT(rebuild_error(frame), 1e-3) << "frame " << i;
    }
}
