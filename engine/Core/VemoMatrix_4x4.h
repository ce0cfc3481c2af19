// VemoMatrix_4x4: the engine's transform for row vectors (v' = v * M, translation in row 3),
// with a hint naming the matrix's kind so that transforms skip the elements it leaves fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

enum vrx_MatrixHint : int32_t {
    vrx_Matrix_General = 0,
    vrx_Matrix_Identity = 1,
    vrx_Matrix_ScaleTranslate = 2,
    vrx_Matrix_Projection = 3,
    vrx_Matrix_Translate = 4,
    vrx_Matrix_3x3 = 5,
    vrx_Matrix_3x3Translate = 6,
};

class VemoMatrix_4x4 {
public:
    // A matrix made without values is all zeros with the general hint.
    VemoMatrix_4x4() = default;
    VemoMatrix_4x4& operator=(const VemoMatrix_4x4&) = default;
    VemoMatrix_4x4(const VemoMatrix_4x4&) = default;

    static VemoMatrix_4x4 identity();

    // Transforms four floats (x, y, z, w) in place as a row vector. The hint is trusted: the
    // elements it leaves out are taken to be the identity's (for the projection, m[3][3] is 0).
    // A hint outside the table takes the general path.
    void multiply(float* p) const {
        // Three tests of the hint that do not change from point to point, so that a loop over
        // points with one matrix is split by the compiler into one loop per path, with no test
        // and no jump inside: the full product, the 3x3 part with or without a translation, and
        // the paths that scale or move each coordinate on its own.
        const int32_t h = hint;
        const Rows a = rows();
        if (h == vrx_Matrix_General || uint32_t(h) > uint32_t(vrx_Matrix_3x3Translate)) {
            store4(p, full(load4(p), a));
        } else if (h == vrx_Matrix_3x3 || h == vrx_Matrix_3x3Translate) {
            store4(p, linear(load4(p), a, linear_add(h, a)));
        } else if (h != vrx_Matrix_Identity) {
            store4(p, diagonal(h, a).apply(load4(p)));
        }
    }

    // Transforms count points of four floats each, choosing the path once for the whole run.
    void multiply_points(float* points, int32_t count) const;

    // r = b * this (b applied first). An identity-hinted operand makes r a copy of the other,
    // hint included; any other product has the general hint. r may be this matrix or b.
    void multiply(const VemoMatrix_4x4& b, VemoMatrix_4x4& r) const;

    // Writes the inverse (general hint) and answers true; answers false and leaves r untouched
    // when elimination meets a zero pivot. The hint of this matrix is not consulted.
    bool invert(VemoMatrix_4x4& r) const;

    // The 16 elements in memory order, as handed to renderers.
    float* data() { return &m[0][0]; }
    const float* data() const { return &m[0][0]; }

    float m[4][4] = {};
    int32_t hint = vrx_Matrix_General;

private:
    // Four floats worked on at once. Each lane does the same operations in the same order as a
    // one-float-at-a-time transform would, so the results are the same to the bit.
    using Float4 = float __attribute__((vector_size(16)));
    struct Rows {
        Float4 r0, r1, r2, r3;
    };

    static Float4 load4(const float* p) {
        Float4 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }
    static Float4 splat(float f) { return Float4{f, f, f, f}; }
    using Bits4 = uint32_t __attribute__((vector_size(16)));
    // r's x, y and z with v's w, chosen bit by bit.
    static Float4 keep_w(Float4 r, Float4 v) {
        const Bits4 xyz = {~0u, ~0u, ~0u, 0u};
        return Float4((Bits4(r) & xyz) | (Bits4(v) & ~xyz));
    }
    Rows rows() const { return Rows{load4(m[0]), load4(m[1]), load4(m[2]), load4(m[3])}; }

    // The paths, each for one point. Adding -0 leaves any value as it is, and multiplying by 1
    // too, so a lane that a path does not change keeps its bits.
    static Float4 full(Float4 v, const Rows& a) {
        return splat(v[0]) * a.r0 + splat(v[1]) * a.r1 + splat(v[2]) * a.r2 + splat(v[3]) * a.r3;
    }
    // The 3x3 part, then t added; w stays. t is row 3, or -0 everywhere for the plain 3x3.
    static Float4 linear(Float4 v, const Rows& a, Float4 t) {
        return keep_w(splat(v[0]) * a.r0 + splat(v[1]) * a.r1 + splat(v[2]) * a.r2 + t, v);
    }
    // Each coordinate times its own factor plus its own term; w is the point's w, or its z for
    // the projection (whose w is z * m[2][3]).
    struct Diagonal {
        Float4 scale, add;
        Bits4 w_from_z;
        Float4 apply(Float4 v) const {
            const Float4 zz = __builtin_shufflevector(v, v, 0, 1, 2, 2);
            const Float4 in = Float4((Bits4(zz) & w_from_z) | (Bits4(v) & ~w_from_z));
            return in * scale + add;
        }
    };
    // The constants of a path are chosen with masks rather than branches, so that they are
    // computed once before a loop over points instead of once for every point.
    static Bits4 mask_if(bool c) {
        const uint32_t bits = 0u - uint32_t(c);
        return Bits4{bits, bits, bits, bits};
    }
    static Float4 select(Bits4 mask, Float4 yes, Float4 no) {
        return Float4((Bits4(yes) & mask) | (Bits4(no) & ~mask));
    }
    static Float4 linear_add(int32_t hint, const Rows& a) {
        return select(mask_if(hint == vrx_Matrix_3x3), splat(-0.0f), a.r3);
    }
    static Diagonal diagonal(int32_t hint, const Rows& a) {
        const Bits4 projection = mask_if(hint == vrx_Matrix_Projection);
        const Bits4 translate = mask_if(hint == vrx_Matrix_Translate);
        const Float4 scale = select(projection, Float4{a.r0[0], a.r1[1], a.r2[2], a.r2[3]},
                                    select(translate, splat(1.0f), Float4{a.r0[0], a.r1[1], a.r2[2], 1.0f}));
        const Float4 add = select(projection, Float4{-0.0f, -0.0f, a.r3[2], -0.0f},
                                  Float4{a.r3[0], a.r3[1], a.r3[2], -0.0f});
        return Diagonal{scale, add, projection & Bits4{0u, 0u, 0u, ~0u}};
    }
};

static_assert(std::is_standard_layout_v<VemoMatrix_4x4>);
static_assert(offsetof(VemoMatrix_4x4, m) == 0 && sizeof(VemoMatrix_4x4::m) == 16 * sizeof(float));
static_assert(offsetof(VemoMatrix_4x4, hint) == 16 * sizeof(float));

// The product that applies a first, then b. Every "a then b" product is written through this
// one function, so no caller turns multiply's operands round.
inline VemoMatrix_4x4 vrf_then(const VemoMatrix_4x4& a, const VemoMatrix_4x4& b) {
    VemoMatrix_4x4 r;
    b.multiply(a, r);
    return r;
}
