#include "Core/VemoMatrix_4x4.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <span>
#include <vector>

namespace {

VemoMatrix_4x4 make(std::initializer_list<float> values, int32_t hint) {
    VemoMatrix_4x4 r;
    int i = 0;
    for (float v : values) {
        r.m[i / 4][i % 4] = v;
        ++i;
    }
    r.hint = hint;
    return r;
}

VemoMatrix_4x4 translation(float x, float y, float z) {
    VemoMatrix_4x4 r = VemoMatrix_4x4::identity();
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    r.hint = vrx_Matrix_Translate;
    return r;
}

// A random matrix that keeps the promise of the hint: the elements the hint leaves out are
// the identity's, and a projection has m[3][3] = 0.
VemoMatrix_4x4 random_for_hint(std::mt19937& rng, int32_t hint) {
    std::uniform_real_distribution<float> d(-3, 3);
    VemoMatrix_4x4 r = VemoMatrix_4x4::identity();
    switch (hint) {
    case vrx_Matrix_Identity:
        break;
    case vrx_Matrix_ScaleTranslate:
        for (int i = 0; i < 3; ++i) r.m[i][i] = d(rng);
        for (int i = 0; i < 3; ++i) r.m[3][i] = d(rng);
        break;
    case vrx_Matrix_Projection:
        for (int i = 0; i < 3; ++i) r.m[i][i] = d(rng);
        r.m[3][2] = d(rng);
        r.m[2][3] = d(rng);
        r.m[3][3] = 0.0f;
        break;
    case vrx_Matrix_Translate:
        for (int i = 0; i < 3; ++i) r.m[3][i] = d(rng);
        break;
    case vrx_Matrix_3x3:
    case vrx_Matrix_3x3Translate:
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r.m[i][j] = d(rng);
        if (hint == vrx_Matrix_3x3Translate)
            for (int i = 0; i < 3; ++i) r.m[3][i] = d(rng);
        break;
    default:
        for (auto& row : r.m)
            for (float& e : row) e = d(rng);
        break;
    }
    r.hint = hint;
    return r;
}

// Double-precision Gauss-Jordan with full row pivoting; false when singular.
bool reference_inverse(const double (&a)[4][4], double (&inv)[4][4]) {
    double w[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) w[i][j] = j < 4 ? a[i][j] : (j - 4 == i ? 1.0 : 0.0);
    for (int c = 0; c < 4; ++c) {
        int best = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(w[r][c]) > std::fabs(w[best][c])) best = r;
        if (w[best][c] == 0.0) return false;
        for (int j = 0; j < 8; ++j) std::swap(w[c][j], w[best][j]);
        const double p = w[c][c];
        for (int j = 0; j < 8; ++j) w[c][j] /= p;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = w[r][c];
            for (int j = 0; j < 8; ++j) w[r][j] -= f * w[c][j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) inv[i][j] = w[i][4 + j];
    return true;
}

// Allows or forbids the batch transform's 256-bit loops while in scope.
class WideVectors {
public:
    explicit WideVectors(bool allowed) : previous_(vrf_allow_wide_matrix_vectors(allowed)) {}
    ~WideVectors() { vrf_allow_wide_matrix_vectors(previous_); }
    WideVectors(const WideVectors&) = delete;
    WideVectors& operator=(const WideVectors&) = delete;

private:
    bool previous_;
};

// A coordinate for the tests to the bit: one of the specials, drawn about once in share + 1, or
// else an ordinary value in [-100, 100).
float mixed_value(std::mt19937& rng, std::span<const float> specials, int share) {
    const int k = std::uniform_int_distribution<int>(0, share * int(specials.size()))(rng);
    return k < int(specials.size()) ? specials[size_t(k)] : std::uniform_real_distribution<float>(-100, 100)(rng);
}

double norm_inf(const double (&a)[4][4]) {
    double n = 0;
    for (const auto& row : a) n = std::max(n, std::fabs(row[0]) + std::fabs(row[1]) + std::fabs(row[2]) + std::fabs(row[3]));
    return n;
}

}  // namespace

TEST(VemoMatrix_4x4, LayoutIsSixteenFloatsInRowOrder) {
    VemoMatrix_4x4 a;
    a.m[1][2] = 5.0f;
    EXPECT_EQ(a.data()[1 * 4 + 2], 5.0f);
    EXPECT_EQ(a.hint, vrx_Matrix_General);  // a matrix made without values is general
    for (int i = 0; i < 16; ++i)
        if (i != 6) {
            EXPECT_EQ(a.data()[i], 0.0f);
        }
}

TEST(VemoMatrix_4x4, TranslationHintAndGeneralGiveTheSamePoint) {
    VemoMatrix_4x4 t = translation(10, 20, 30);
    float p[4] = {1, 2, 3, 1};
    t.multiply(p);
    EXPECT_EQ(p[0], 11.0f);
    EXPECT_EQ(p[1], 22.0f);
    EXPECT_EQ(p[2], 33.0f);
    EXPECT_EQ(p[3], 1.0f);

    t.hint = vrx_Matrix_General;
    float q[4] = {1, 2, 3, 1};
    t.multiply(q);
    EXPECT_EQ(q[0], 11.0f);
    EXPECT_EQ(q[1], 22.0f);
    EXPECT_EQ(q[2], 33.0f);
    EXPECT_EQ(q[3], 1.0f);
}

TEST(VemoMatrix_4x4, ProjectionTakesWFromZAndIgnoresTheRest) {
    // Elements the projection hint does not use hold values that would show if read.
    VemoMatrix_4x4 p = make({2, 90, 90, 90, 90, 3, 90, 90, 90, 90, 4, -1, 99, 98, 5, 97}, vrx_Matrix_Projection);
    float v[4] = {1, 2, 3, 8};
    p.multiply(v);
    EXPECT_EQ(v[0], 2.0f);      // x * m00, free of m[3][0]
    EXPECT_EQ(v[1], 6.0f);      // y * m11
    EXPECT_EQ(v[2], 17.0f);     // z * m22 + m32
    EXPECT_EQ(v[3], -3.0f);     // z * m23
}

TEST(VemoMatrix_4x4, FastPathsLeaveWAsItIs) {
    // Hints 2, 4, 5 and 6 translate as if w were 1 and keep w.
    std::mt19937 rng(1);
    for (int32_t hint : {2, 4, 5, 6}) {
        const VemoMatrix_4x4 a = random_for_hint(rng, hint);
        float p[4] = {1.5f, -2, 0.25f, 3.0f};
        float q[4] = {1.5f, -2, 0.25f, 1.0f};
        a.multiply(p);
        a.multiply(q);
        EXPECT_EQ(p[3], 3.0f) << hint;
        EXPECT_EQ(p[0], q[0]) << hint;
        EXPECT_EQ(p[1], q[1]) << hint;
        EXPECT_EQ(p[2], q[2]) << hint;
    }
    const VemoMatrix_4x4 id = VemoMatrix_4x4::identity();
    float p[4] = {1, 2, 3, 4};
    id.multiply(p);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[3], 4.0f);
}

TEST(VemoMatrix_4x4, EveryHintsFastPathEqualsTheGeneralPath) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-100, 100);
    for (int32_t hint = 0; hint <= 6; ++hint) {
        for (int round = 0; round < 50; ++round) {
            const VemoMatrix_4x4 fast = random_for_hint(rng, hint);
            VemoMatrix_4x4 general = fast;
            general.hint = vrx_Matrix_General;
            float batch[4 * 8];
            float expected[4 * 8];
            for (int i = 0; i < 8; ++i) {
                float p[4] = {coord(rng), coord(rng), coord(rng), 1.0f};
                float g[4] = {p[0], p[1], p[2], p[3]};
                std::memcpy(batch + 4 * i, p, sizeof p);
                fast.multiply(p);
                general.multiply(g);
                for (int k = 0; k < 4; ++k) EXPECT_EQ(p[k], g[k]) << "hint " << hint << " component " << k;
                std::memcpy(expected + 4 * i, p, sizeof p);
            }
            // The batch transform picks the same path once for the whole run.
            fast.multiply_points(batch, 8);
            EXPECT_EQ(std::memcmp(batch, expected, sizeof batch), 0) << "hint " << hint;
        }
    }
}

TEST(VemoMatrix_4x4, BatchTransformEqualsOnePointAtATimeToTheBit) {
    // Every count from 0 to 13 and a longer run, so the batch meets every number of points left
    // over after whole groups; coordinates mix ordinary values with the ones whose bits are easy
    // to lose (signed zeros, infinities, NaNs, subnormals, overflow), w included.
    const float specials[] = {0.0f, -0.0f, INFINITY, -INFINITY, std::bit_cast<float>(0x7fc01234u),
                              std::bit_cast<float>(0x7f801234u), std::bit_cast<float>(0xff800001u),
                              1e-40f, -1e-40f, 3e38f, 1.0f};
    std::mt19937 rng(31);
    auto value = [&] { return mixed_value(rng, specials, 3); };
    // With the 256-bit loops allowed (where the processor has them) and with the 128-bit ones.
    for (bool wide : {true, false}) {
        const WideVectors setting(wide);
        for (int32_t hint : {0, 1, 2, 3, 4, 5, 6, 9}) {
            for (int32_t count : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 37}) {
                const VemoMatrix_4x4 a = random_for_hint(rng, hint == 9 ? 0 : hint);
                VemoMatrix_4x4 m = a;
                m.hint = hint;
                std::vector<float> batch(4 * size_t(count) + 4);
                for (float& f : batch) f = value();
                std::vector<float> expected = batch;
                for (int32_t i = 0; i < count; ++i) m.multiply(expected.data() + 4 * i);
                m.multiply_points(batch.data(), count);
                // Bit for bit, the four floats after the last point included (they must be left
                // alone). Where two NaNs meet in a sum, which one comes out depends on the order
                // the compiler gave the operands, so a NaN is matched by any NaN.
                for (size_t k = 0; k < batch.size(); ++k) {
                    if (std::isnan(batch[k]) && std::isnan(expected[k])) continue;
                    EXPECT_EQ(std::bit_cast<uint32_t>(batch[k]), std::bit_cast<uint32_t>(expected[k]))
                        << "wide " << wide << " hint " << hint << " count " << count << " float " << k;
                }
            }
        }
    }
}

TEST(VemoMatrix_4x4, RotationPathsKeepW) {
    // w is not part of a rotation: it comes back with its bits, one point at a time or in a
    // batch (six points: a group of four and two left over), signed zero, infinity, subnormal
    // and a NaN's payload included; a signalling NaN may come back quiet, but stays a NaN.
    const uint32_t ws[] = {0x80000000u, 0xff800000u, 0x7fc01234u, 0x00000001u, 0x3f800000u, 0x7f801234u};
    std::mt19937 rng(5);
    for (bool wide : {true, false}) {  // the 256-bit batch loops allowed, then forbidden
        for (int32_t hint : {5, 6}) {
            const WideVectors setting(wide);
            const VemoMatrix_4x4 a = random_for_hint(rng, hint);
            for (int shift = 0; shift < 6; ++shift) {  // each w at every place in the run
                float one[4 * 6], batch[4 * 6];
                for (int i = 0; i < 6; ++i) {
                    one[4 * i] = 1.5f + float(i);
                    one[4 * i + 1] = -2.0f;
                    one[4 * i + 2] = 0.25f;
                    one[4 * i + 3] = std::bit_cast<float>(ws[(i + shift) % 6]);
                }
                std::memcpy(batch, one, sizeof one);
                for (int i = 0; i < 6; ++i) a.multiply(one + 4 * i);
                a.multiply_points(batch, 6);
                for (int i = 0; i < 6; ++i) {
                    const uint32_t w = ws[(i + shift) % 6];
                    for (float got : {one[4 * i + 3], batch[4 * i + 3]}) {
                        if (w == 0x7f801234u)
                            EXPECT_TRUE(std::isnan(got)) << "wide " << wide << " hint " << hint;
                        else
                            EXPECT_EQ(std::bit_cast<uint32_t>(got), w)
                                << "wide " << wide << " hint " << hint << " point " << i;
                    }
                }
            }
        }
    }
}

TEST(VemoMatrix_4x4, RotationPathsMatchTheSumsWrittenOut) {
    // x' = ((x m00 + y m10) + z m20) (+ m30) in floats, one product and one sum at a time, for
    // points that mix ordinary coordinates with zeros of both signs, infinities and subnormals.
    const float specials[] = {0.0f, -0.0f, INFINITY, -INFINITY, 1e-40f, -3e38f};
    std::mt19937 rng(17);
    for (int32_t hint : {5, 6}) {
        for (int round = 0; round < 200; ++round) {
            const VemoMatrix_4x4 a = random_for_hint(rng, hint);
            float p[4];
            for (float& f : p) f = mixed_value(rng, specials, 2);
            float expected[4];
            for (int j = 0; j < 3; ++j) {
                float sum = p[0] * a.m[0][j];
                sum = sum + p[1] * a.m[1][j];
                sum = sum + p[2] * a.m[2][j];
                if (hint == vrx_Matrix_3x3Translate) sum = sum + a.m[3][j];
                expected[j] = sum;
            }
            expected[3] = p[3];
            float q[4] = {p[0], p[1], p[2], p[3]};
            a.multiply(q);
            for (int k = 0; k < 4; ++k) {
                if (std::isnan(expected[k]) && std::isnan(q[k])) continue;
                EXPECT_EQ(std::bit_cast<uint32_t>(q[k]), std::bit_cast<uint32_t>(expected[k]))
                    << "hint " << hint << " component " << k;
            }
        }
    }
}

TEST(VemoMatrix_4x4, GeneralPathMatchesTheSumsWrittenOut) {
    // x'j = ((x m0j + y m1j) + z m2j) + w m3j in floats, one product and one sum at a time, for
    // every lane w included, with coordinates and elements that mix ordinary values with zeros
    // of both signs, infinities, subnormals and values whose sums overflow.
    const float specials[] = {0.0f, -0.0f, INFINITY, -INFINITY, 1e-40f, -1e-40f, 3e38f, -3e38f};
    std::mt19937 rng(23);
    auto value = [&] { return mixed_value(rng, specials, 3); };
    for (int round = 0; round < 400; ++round) {
        VemoMatrix_4x4 a = random_for_hint(rng, vrx_Matrix_General);
        if (round % 2 == 1)
            for (float& e : a.m[round % 8 / 2]) e = value();
        float p[4];
        for (float& f : p) f = value();
        float expected[4];
        for (int j = 0; j < 4; ++j) {
            float sum = p[0] * a.m[0][j];
            sum = sum + p[1] * a.m[1][j];
            sum = sum + p[2] * a.m[2][j];
            sum = sum + p[3] * a.m[3][j];
            expected[j] = sum;
        }
        float q[4] = {p[0], p[1], p[2], p[3]};
        a.multiply(q);
        for (int k = 0; k < 4; ++k) {
            if (std::isnan(expected[k]) && std::isnan(q[k])) continue;
            EXPECT_EQ(std::bit_cast<uint32_t>(q[k]), std::bit_cast<uint32_t>(expected[k]))
                << "round " << round << " component " << k;
        }
    }
}

TEST(VemoMatrix_4x4, HintOutsideTheTableIsGeneral) {
    std::mt19937 rng(9);
    const VemoMatrix_4x4 general = random_for_hint(rng, vrx_Matrix_General);
    for (int32_t hint : {-1, 7, 1000}) {
        VemoMatrix_4x4 odd = general;
        odd.hint = hint;
        float p[4] = {1, -2, 3, 0.5f};
        float q[4] = {1, -2, 3, 0.5f};
        float b[4] = {1, -2, 3, 0.5f};
        odd.multiply(p);
        general.multiply(q);
        odd.multiply_points(b, 1);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(p[k], q[k]);
            EXPECT_EQ(b[k], q[k]);
        }
    }
}

TEST(VemoMatrix_4x4, AssignmentCopiesElementsAndHint) {
    VemoMatrix_4x4 a = translation(1, 2, 3);
    VemoMatrix_4x4 b;
    b = a;
    EXPECT_EQ(std::memcmp(b.m, a.m, sizeof a.m), 0);
    EXPECT_EQ(b.hint, vrx_Matrix_Translate);
}

TEST(VemoMatrix_4x4, ProductWithAnIdentityOperandCopiesTheOther) {
    const VemoMatrix_4x4 id = VemoMatrix_4x4::identity();
    const VemoMatrix_4x4 t = translation(4, 5, 6);
    VemoMatrix_4x4 r;
    id.multiply(t, r);
    EXPECT_EQ(r.hint, vrx_Matrix_Translate);
    EXPECT_EQ(std::memcmp(r.m, t.m, sizeof t.m), 0);
    t.multiply(id, r);
    EXPECT_EQ(r.hint, vrx_Matrix_Translate);
    EXPECT_EQ(std::memcmp(r.m, t.m, sizeof t.m), 0);

    // The hint is believed: an identity-hinted matrix is copied whatever its elements.
    VemoMatrix_4x4 liar = t;
    liar.hint = vrx_Matrix_Identity;
    VemoMatrix_4x4 s = make({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}, vrx_Matrix_ScaleTranslate);
    liar.multiply(s, r);
    EXPECT_EQ(r.hint, vrx_Matrix_ScaleTranslate);
    EXPECT_EQ(r.m[3][0], 0.0f);
}

TEST(VemoMatrix_4x4, ProductOfTwoTranslationsIsGeneral) {
    const VemoMatrix_4x4 a = translation(1, 2, 3), b = translation(10, 20, 30);
    VemoMatrix_4x4 r;
    a.multiply(b, r);
    EXPECT_EQ(r.hint, vrx_Matrix_General);
    EXPECT_EQ(r.m[3][0], 11.0f);
    EXPECT_EQ(r.m[3][1], 22.0f);
    EXPECT_EQ(r.m[3][2], 33.0f);
    EXPECT_EQ(r.m[3][3], 1.0f);
    EXPECT_EQ(r.m[0][0], 1.0f);
}

TEST(VemoMatrix_4x4, ProductAppliesTheArgumentFirst) {
    // Small integers keep every product exact, so the elements can be checked exactly.
    std::mt19937 rng(13);
    std::uniform_int_distribution<int> d(-9, 9);
    for (int round = 0; round < 50; ++round) {
        VemoMatrix_4x4 a, b;
        for (int i = 0; i < 16; ++i) {
            a.data()[i] = float(d(rng));
            b.data()[i] = float(d(rng));
        }
        a.hint = vrx_Matrix_3x3;  // any hint but the identity's gives the full product
        b.hint = vrx_Matrix_General;
        VemoMatrix_4x4 r;
        a.multiply(b, r);
        EXPECT_EQ(r.hint, vrx_Matrix_General);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                double sum = 0;
                for (int k = 0; k < 4; ++k) sum += double(b.m[i][k]) * a.m[k][j];
                EXPECT_EQ(double(r.m[i][j]), sum);
            }
        // v * R = (v * B) * A
        float v1[4] = {1, 2, -1, 1}, v2[4] = {1, 2, -1, 1};
        r.multiply(v1);
        b.multiply(v2);
        a.hint = vrx_Matrix_General;
        a.multiply(v2);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(v1[k], v2[k]);

        // The result may be either operand.
        VemoMatrix_4x4 into_a = a, into_b = b;
        into_a.multiply(b, into_a);
        a.multiply(into_b, into_b);
        EXPECT_EQ(std::memcmp(into_a.m, r.m, sizeof r.m), 0);
        EXPECT_EQ(std::memcmp(into_b.m, r.m, sizeof r.m), 0);
    }
}

TEST(VemoMatrix_4x4, InverseOfATranslation) {
    const VemoMatrix_4x4 t = translation(1, 2, 3);
    VemoMatrix_4x4 inv = VemoMatrix_4x4::identity();
    ASSERT_TRUE(t.invert(inv));
    EXPECT_EQ(inv.hint, vrx_Matrix_General);
    const VemoMatrix_4x4 expected = make({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1}, 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(inv.data()[i], expected.data()[i]) << i;
}

TEST(VemoMatrix_4x4, SingularMatricesLeaveTheResultUntouched) {
    const VemoMatrix_4x4 cases[] = {
        make({1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 9, 1, 2, 3}, 0),       // a zero row
        make({0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3}, 0),       // zero row 0
        make({1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 0, 0, 0, 0}, 4),       // zero translation row
        make({1, 0, 2, 3, 2, 1, 4, 1, 1, 0, 2, 3, 0, 1, 1, 1}, 0),       // two equal rows
        make({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 2),       // a flattening scale
        make({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0),
    };
    for (const auto& m : cases) {
        VemoMatrix_4x4 out = make({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, 5);
        const VemoMatrix_4x4 before = out;
        EXPECT_FALSE(m.invert(out));
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    }
}

TEST(VemoMatrix_4x4, InvertsWhenThePivotComesFromTheLastColumn) {
    // Row 0 is (0, 0, 0, 5): the first pivot search ends at the fourth augmented row.
    const VemoMatrix_4x4 a = make({0, 0, 0, 5, 1, 2, 0, 1, 0, 1, 3, 0, 2, 0, 1, 1}, 0);
    VemoMatrix_4x4 inv;
    ASSERT_TRUE(a.invert(inv));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += double(a.m[i][k]) * inv.m[k][j];
            EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-6) << i << "," << j;
        }
}

TEST(VemoMatrix_4x4, RandomInversesAgreeWithADoubleReference) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> d(-10, 10);
    int checked = 0;
    for (int round = 0; round < 2000; ++round) {
        VemoMatrix_4x4 a;
        double ad[4][4];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) ad[i][j] = a.m[i][j] = d(rng);
        a.hint = round % 7;  // the hint of the source is not consulted
        double ref[4][4];
        if (!reference_inverse(ad, ref)) continue;
        const double cond = norm_inf(ad) * norm_inf(ref);
        if (cond > 1e3) continue;  // too close to singular for a float answer to mean much
        VemoMatrix_4x4 inv;
        ASSERT_TRUE(a.invert(inv));
        EXPECT_EQ(inv.hint, vrx_Matrix_General);
        const double scale = norm_inf(ref);
        const double tol = 1e-6 * cond * scale;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                EXPECT_NEAR(inv.m[i][j], ref[i][j], tol);
                double sum = 0;
                for (int k = 0; k < 4; ++k) sum += ad[i][k] * inv.m[k][j];
                EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-6 * cond);
            }
        ++checked;
    }
    EXPECT_GT(checked, 1000);
}
