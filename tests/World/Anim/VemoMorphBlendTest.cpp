/*
 * Checks the morph blend functions, which blend a current list and a next list element by element
 * by a factor f into an output vector sized to the inputs' count. Points and colours move
 * linearly, normals are renormalised, and the output's storage is reused across calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "World/Anim/VemoMorphBlend.h"

namespace {

TEST(MorphBlend, PointsMoveByTheFactorAndKeepTheirW) {
    const std::vector<Vemo3DPoint> c = {{0, 0, 0}, {1, -2, 4}};
    const std::vector<Vemo3DPoint> n = {{4, 8, -4}, {1, 2, 0}};
    // The existing slot's w of 5 survives every blend, while the slot the call adds comes out with
    // w 1.
    std::vector<Vemo3DPoint> out = {{9, 9, 9, 5}};
    for (float f : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        vrf_morph_points(c, n, f, out);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0], Vemo3DPoint(4 * f, 8 * f, -4 * f, 5)) << f;
        // Worked example: at f 0.25 the second point is (1, -1, 3).
        EXPECT_EQ(out[1], Vemo3DPoint(1, -2 + 4 * f, 4 - 4 * f, 1)) << f;
    }
}

TEST(MorphBlend, NormalsComeOutUnitLength) {
    const std::vector<Vemo3DVector> c = {{1, 0, 0}, {0, 0, 2}, {0, 1, 0}, {3, 4, 0}};
    const std::vector<Vemo3DVector> n = {{0, 1, 0}, {0, 2, 0}, {0, -1, 0}, {3, 4, 0}};
    std::vector<Vemo3DVector> out;
    vrf_morph_normals(c, n, 0.25f, out);
    ASSERT_EQ(out.size(), 4u);
    for (size_t i : {0u, 1u, 3u}) {
        const Vemo3DVector& v = out[i];
        EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1.0, 1e-6) << i;
        EXPECT_EQ(v.w, 0.0f);
    }
    // At 0.25, (1,0,0) and (0,1,0) blend to (0.75, 0.25, 0), and dividing by its length gives x ≈
    // 0.949.
    EXPECT_NEAR(out[0].x, 0.75 / std::sqrt(0.75 * 0.75 + 0.25 * 0.25), 1e-6);
    // (3,4,0) blended with itself has length 5, so x is 3/5.
    EXPECT_NEAR(out[3].x, 0.6, 1e-6);
    // Opposite normals half way have no direction: the value is kept as it is.
    vrf_morph_normals(c, n, 0.5f, out);
    EXPECT_EQ(out[2], Vemo3DVector(0, 0, 0, 0));
    EXPECT_TRUE(std::isfinite(out[2].x));
}

TEST(MorphBlend, ColoursMoveChannelByChannel) {
    const std::vector<VemoFARGBColor> c = {{{1, 0, 0.5f}, 1}};
    const std::vector<VemoFARGBColor> n = {{{0, 1, 0.5f}, 0}};
    std::vector<VemoFARGBColor> out;
    vrf_morph_colors(c, n, 0.75f, out);
    ASSERT_EQ(out.size(), 1u);
    // Alpha runs from 1 to 0, so at 0.75 it is 0.25, like red.
    EXPECT_EQ(out[0].red, 0.25f);
    EXPECT_EQ(out[0].green, 0.75f);
    EXPECT_EQ(out[0].blue, 0.5f);
    EXPECT_EQ(out[0].alpha, 0.25f);
}

TEST(MorphBlend, AListThatHasGrownIsReusedInPlace) {
    std::vector<Vemo3DPoint> big(1000, Vemo3DPoint(1, 1, 1)), small(10, Vemo3DPoint(2, 2, 2));
    std::vector<Vemo3DPoint> out;
    vrf_morph_points(big, big, 0.5f, out);
    const Vemo3DPoint* storage = out.data();
    // Shrinking to 10 leaves the capacity of 1000 in place, so the next grow needs no new
    // allocation.
    vrf_morph_points(small, small, 0.5f, out);
    EXPECT_EQ(out.size(), 10u) << "the list holds the shape's count";
    vrf_morph_points(big, big, 0.5f, out);
    EXPECT_EQ(out.data(), storage) << "no new storage once the list has grown";
    EXPECT_EQ(out[999], Vemo3DPoint(1, 1, 1));
}

}  // namespace
