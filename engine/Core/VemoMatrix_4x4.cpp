#include "Core/VemoMatrix_4x4.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

VemoMatrix_4x4 VemoMatrix_4x4::identity() {
    VemoMatrix_4x4 r;
    for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
    r.hint = vrx_Matrix_Identity;
    return r;
}

namespace {
// The loop of one path: the hint is a constant inside it, so each copy is a straight run of
// vector operations with the matrix rows held in registers.
template <int32_t Hint, class Transform>
void each_point(float* points, int32_t count, Transform transform) {
    for (int32_t i = 0; i < count; ++i) transform(Hint, points + 4 * std::ptrdiff_t(i));
}

using Float4 = float __attribute__((vector_size(16)));

Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

// The rotation paths (with and without translation), four points at a time. The four points are
// regrouped into one register of x, one of y and one of z, so every lane of every multiply and
// add does useful work, where one point at a time spends a quarter of them on w. Each x' is still
// ((x m00 + y m10) + z m20) (+ m30), in the order of the one-point path, so the results are the
// same to the bit; w is only moved between registers and is stored as it was read. The points
// left over at the end go through the one-point path.
template <bool Translate, class Transform>
void linear_points(float* points, int32_t count, const float (&m)[4][4], Transform one) {
    // Every element is taken before the first store, as the one-point loop does with the rows.
    Float4 c[4][3];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) c[i][j] = Float4{m[i][j], m[i][j], m[i][j], m[i][j]};
    int32_t i = 0;
    for (; count - i >= 4; i += 4) {
        float* p = points + 4 * std::ptrdiff_t(i);
        const Float4 p0 = load4(p), p1 = load4(p + 4), p2 = load4(p + 8), p3 = load4(p + 12);
        const Float4 xy01 = __builtin_shufflevector(p0, p1, 0, 4, 1, 5);
        const Float4 xy23 = __builtin_shufflevector(p2, p3, 0, 4, 1, 5);
        const Float4 zw01 = __builtin_shufflevector(p0, p1, 2, 6, 3, 7);
        const Float4 zw23 = __builtin_shufflevector(p2, p3, 2, 6, 3, 7);
        const Float4 x = __builtin_shufflevector(xy01, xy23, 0, 1, 4, 5);
        const Float4 y = __builtin_shufflevector(xy01, xy23, 2, 3, 6, 7);
        const Float4 z = __builtin_shufflevector(zw01, zw23, 0, 1, 4, 5);
        const Float4 w = __builtin_shufflevector(zw01, zw23, 2, 3, 6, 7);
        Float4 rx = x * c[0][0] + y * c[1][0] + z * c[2][0];
        Float4 ry = x * c[0][1] + y * c[1][1] + z * c[2][1];
        Float4 rz = x * c[0][2] + y * c[1][2] + z * c[2][2];
        if constexpr (Translate) {
            rx = rx + c[3][0];
            ry = ry + c[3][1];
            rz = rz + c[3][2];
        }
        const Float4 xy_lo = __builtin_shufflevector(rx, ry, 0, 4, 1, 5);
        const Float4 xy_hi = __builtin_shufflevector(rx, ry, 2, 6, 3, 7);
        const Float4 zw_lo = __builtin_shufflevector(rz, w, 0, 4, 1, 5);
        const Float4 zw_hi = __builtin_shufflevector(rz, w, 2, 6, 3, 7);
        store4(p, __builtin_shufflevector(xy_lo, zw_lo, 0, 1, 4, 5));
        store4(p + 4, __builtin_shufflevector(xy_lo, zw_lo, 2, 3, 6, 7));
        store4(p + 8, __builtin_shufflevector(xy_hi, zw_hi, 0, 1, 4, 5));
        store4(p + 12, __builtin_shufflevector(xy_hi, zw_hi, 2, 3, 6, 7));
    }
    constexpr int32_t hint = Translate ? vrx_Matrix_3x3Translate : vrx_Matrix_3x3;
    for (; i < count; ++i) one(hint, points + 4 * std::ptrdiff_t(i));
}

// The general and the rotation paths with 256-bit registers, two points to a register and two
// registers to a step: each point's x, y, z and w are spread across its own half by one in-half
// shuffle, so every lane does the same products and sums in the same order as the one-point path
// and the results are the same to the bit. Four points a step keep the loop long enough that no
// 64-byte line holds most of it, so its speed does not hang on where the linker puts it (a loop
// of two points just over one line ran a third slower at some addresses). The points left over
// at the end go through the one-point path.
using Float8 = float __attribute__((vector_size(32)));
using Bits8 = uint32_t __attribute__((vector_size(32)));

__attribute__((target("avx"), always_inline)) inline Float8 load8(const float* p) {
    Float8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

__attribute__((target("avx"), always_inline)) inline void store8(float* p, Float8 v) {
    std::memcpy(p, &v, sizeof v);
}

// Four floats in both halves.
__attribute__((target("avx"), always_inline)) inline Float8 both_halves(float a, float b, float c, float d) {
    return Float8{a, b, c, d, a, b, c, d};
}

// Lane l of each point, in every lane of that point's half.
template <int L>
__attribute__((target("avx"), always_inline)) inline Float8 spread(Float8 v) {
    return __builtin_shufflevector(v, v, L, L, L, L, 4 + L, 4 + L, 4 + L, 4 + L);
}

// Lane l of each point in the first three lanes of its half, the point's own fourth lane kept.
template <int L>
__attribute__((target("avx"), always_inline)) inline Float8 with_w(Float8 v) {
    return __builtin_shufflevector(v, v, L, L, L, 3, 4 + L, 4 + L, 4 + L, 7);
}

template <class Transform>
__attribute__((target("avx"))) void general_points_avx(float* points, int32_t count, const float (&m)[4][4],
                                                       Transform one) {
    Float8 a[4];
    for (int i = 0; i < 4; ++i) a[i] = both_halves(m[i][0], m[i][1], m[i][2], m[i][3]);
    float* p = points;
    for (int32_t k = count / 4; k > 0; --k, p += 16) {
        const Float8 v = load8(p), u = load8(p + 8);
        store8(p, spread<0>(v) * a[0] + spread<1>(v) * a[1] + spread<2>(v) * a[2] + spread<3>(v) * a[3]);
        store8(p + 8, spread<0>(u) * a[0] + spread<1>(u) * a[1] + spread<2>(u) * a[2] + spread<3>(u) * a[3]);
    }
    for (int32_t i = 0; i < count % 4; ++i) one(vrx_Matrix_General, p + 4 * i);
}

// The rotation of VemoMatrix_4x4::rotate on two points to a register: w carried through the
// fourth lane of each half as w * 1 plus two zeros of w's own sign.
template <bool Translate, class Transform>
__attribute__((target("avx"))) void rotation_points_avx(float* points, int32_t count, const float (&m)[4][4],
                                                        Transform one) {
    const Float8 r0 = both_halves(m[0][0], m[0][1], m[0][2], 1.0f);
    const Float8 r1 = both_halves(m[1][0], m[1][1], m[1][2], 0.0f);
    const Float8 r2 = both_halves(m[2][0], m[2][1], m[2][2], 0.0f);
    const Float8 t = both_halves(m[3][0], m[3][1], m[3][2], -0.0f);
    const Bits8 keep = Bits8{~0u, ~0u, ~0u, 0x80000000u, ~0u, ~0u, ~0u, 0x80000000u};
    float* p = points;
    for (int32_t k = count / 4; k > 0; --k, p += 16) {
        const Float8 v = load8(p), u = load8(p + 8);
        const Float8 vzw = Float8(Bits8(v) & keep), uzw = Float8(Bits8(u) & keep);
        Float8 rv = with_w<0>(v) * r0 + with_w<1>(vzw) * r1 + with_w<2>(vzw) * r2;
        Float8 ru = with_w<0>(u) * r0 + with_w<1>(uzw) * r1 + with_w<2>(uzw) * r2;
        if constexpr (Translate) {
            rv = rv + t;
            ru = ru + t;
        }
        store8(p, rv);
        store8(p + 8, ru);
    }
    constexpr int32_t hint = Translate ? vrx_Matrix_3x3Translate : vrx_Matrix_3x3;
    for (int32_t i = 0; i < count % 4; ++i) one(hint, p + 4 * i);
}

bool has_avx() {
    static const bool avx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return avx;
}

std::atomic<bool> g_wide_allowed{true};

bool use_wide() { return g_wide_allowed.load(std::memory_order_relaxed) && has_avx(); }
}  // namespace

void VemoMatrix_4x4::multiply_points(float* points, int32_t count) const {
    // The rows are copied out first: the points cannot then be taken to overlap them, and
    // nothing is read again from the matrix inside the loop.
    const Rows a = rows();
    const auto step = [a](int32_t h, float* p) { store4(p, transform(h, load4(p), a)); };
    switch (hint) {
    case vrx_Matrix_Identity:
        return;
    case vrx_Matrix_ScaleTranslate:
        return each_point<vrx_Matrix_ScaleTranslate>(points, count, step);
    case vrx_Matrix_Projection:
        return each_point<vrx_Matrix_Projection>(points, count, step);
    case vrx_Matrix_Translate:
        return each_point<vrx_Matrix_Translate>(points, count, step);
    case vrx_Matrix_3x3:
        if (use_wide()) return rotation_points_avx<false>(points, count, m, step);
        return linear_points<false>(points, count, m, step);
    case vrx_Matrix_3x3Translate:
        if (use_wide()) return rotation_points_avx<true>(points, count, m, step);
        return linear_points<true>(points, count, m, step);
    default:
        if (use_wide()) return general_points_avx(points, count, m, step);
        return each_point<vrx_Matrix_General>(points, count, step);
    }
}

bool vrf_allow_wide_matrix_vectors(bool allowed) {
    return g_wide_allowed.exchange(allowed, std::memory_order_relaxed);
}

void VemoMatrix_4x4::multiply(const VemoMatrix_4x4& b, VemoMatrix_4x4& r) const {
    if (hint == vrx_Matrix_Identity) {
        r = b;
        return;
    }
    if (b.hint == vrx_Matrix_Identity) {
        r = *this;
        return;
    }
    // Built apart so that r may alias either operand.
    VemoMatrix_4x4 p;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            p.m[i][j] = b.m[i][0] * m[0][j] + b.m[i][1] * m[1][j] + b.m[i][2] * m[2][j] + b.m[i][3] * m[3][j];
    p.hint = vrx_Matrix_General;
    r = p;
}

bool VemoMatrix_4x4::invert(VemoMatrix_4x4& r) const {
    // Gauss-Jordan on the transpose: augmented row i is column i of the matrix beside row i of
    // the identity, so the pivot row for column j ends holding column j of the inverse.
    float rows[4][8];
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k) {
            rows[i][k] = m[k][i];
            rows[i][4 + k] = i == k ? 1.0f : 0.0f;
        }
    }
    float* r0 = rows[0];
    float* r1 = rows[1];
    float* r2 = rows[2];
    float* r3 = rows[3];

    // Eliminates column col of row dst with the pivot row; the identity half is touched only
    // where the pivot row has a non-zero value, as the elimination always has.
    auto eliminate = [](float* dst, const float* piv, int col, float f) {
        for (int k = col + 1; k < 4; ++k) dst[k] = dst[k] - f * piv[k];
        for (int k = 4; k < 8; ++k)
            if (piv[k] != 0.0f) dst[k] = dst[k] - f * piv[k];
    };

    // First pivot: rows 3 against 2, the larger against 1, the larger against 0; exchange only
    // when the later row is strictly larger.
    if (std::fabs(r3[0]) > std::fabs(r2[0])) std::swap(r3, r2);
    if (std::fabs(r2[0]) > std::fabs(r1[0])) std::swap(r2, r1);
    if (std::fabs(r1[0]) > std::fabs(r0[0])) std::swap(r1, r0);
    if (r0[0] == 0.0f) return false;
    {
        const float f1 = r1[0] / r0[0], f2 = r2[0] / r0[0], f3 = r3[0] / r0[0];
        eliminate(r1, r0, 0, f1);
        eliminate(r2, r0, 0, f2);
        eliminate(r3, r0, 0, f3);
    }

    if (std::fabs(r3[1]) > std::fabs(r2[1])) std::swap(r3, r2);
    if (std::fabs(r2[1]) > std::fabs(r1[1])) std::swap(r2, r1);
    if (r1[1] == 0.0f) return false;
    {
        const float f2 = r2[1] / r1[1], f3 = r3[1] / r1[1];
        eliminate(r2, r1, 1, f2);
        eliminate(r3, r1, 1, f3);
    }

    if (std::fabs(r3[2]) > std::fabs(r2[2])) std::swap(r3, r2);
    if (r2[2] == 0.0f) return false;
    {
        const float f3 = r3[2] / r2[2];
        for (int k = 3; k < 8; ++k) r3[k] = r3[k] - f3 * r2[k];
    }
    if (r3[3] == 0.0f) return false;

    // Back substitution, each row scaled by the reciprocal of its own pivot.
    {
        const float s = 1.0f / r3[3];
        for (int k = 4; k < 8; ++k) r3[k] = r3[k] * s;
    }
    {
        const float s = 1.0f / r2[2];
        const float c3 = r2[3];
        for (int k = 4; k < 8; ++k) r2[k] = s * (r2[k] - r3[k] * c3);
    }
    {
        const float s = 1.0f / r1[1];
        const float c3 = r1[3], c2 = r1[2];
        for (int k = 4; k < 8; ++k) r1[k] = s * ((r1[k] - r3[k] * c3) - r2[k] * c2);
    }
    {
        const float s = 1.0f / r0[0];
        const float c3 = r0[3], c2 = r0[2], c1 = r0[1];
        for (int k = 4; k < 8; ++k) r0[k] = s * (((r0[k] - r3[k] * c3) - r2[k] * c2) - r1[k] * c1);
    }

    const float* pivot_rows[4] = {r0, r1, r2, r3};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) r.m[i][j] = pivot_rows[j][4 + i];
    r.hint = vrx_Matrix_General;
    return true;
}
