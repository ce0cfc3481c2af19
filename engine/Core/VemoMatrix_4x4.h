// VemoMatrix_4x4: the engine's transform for row vectors (v' = v * M, translation in row 3),
// with a hint naming the matrix's kind so that transforms skip the elements it leaves fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// multiply(float*) takes its general and rotation paths in padded SSE2 instructions where GCC-style
// inline assembly for x86-64 is at hand (see VemoMatrix_4x4::padded); elsewhere in the vector
// code those paths share with the batch transform. Defining it as 0 picks the vector code anyway.
#if !defined(VEMO_MATRIX_PADDED_ASM)
#if defined(__x86_64__) && defined(__GNUC__)
#define VEMO_MATRIX_PADDED_ASM 1
#else
#define VEMO_MATRIX_PADDED_ASM 0
#endif
#endif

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
    // Always inlined: the padded paths count as many lines of assembly to the compiler, which
    // would otherwise make a call of every point.
    [[gnu::always_inline]] void multiply(float* p) const {
        // Tests of the hint rather than a jump table: a loop over points that calls this with one
        // matrix can then be split by the compiler into one loop per path, without a test inside.
        // The rotations and the projection have a test each (a test for a pair, or the jump table
        // of the others, leaves the loop testing the hint for every point).
        if (hint == vrx_Matrix_General) {
            store4(p, padded(vrx_Matrix_General, load4(p), rows()));
        } else if (hint == vrx_Matrix_3x3Translate) {
            store4(p, padded(vrx_Matrix_3x3Translate, load4(p), rows()));
        } else if (hint == vrx_Matrix_3x3) {
            store4(p, padded(vrx_Matrix_3x3, load4(p), rows()));
        } else if (hint == vrx_Matrix_Projection) {
            store4(p, transform(vrx_Matrix_Projection, load4(p), rows()));
        } else if (hint != vrx_Matrix_Identity) {
            store4(p, transform(hint, load4(p), rows()));
        }
    }

    // Transforms count points of four floats each, choosing the path once for the whole run.
    // On a processor with AVX the general and rotation paths work on 256-bit registers; the
    // results are the same to the bit either way.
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

    // The three products of a rotation, with w carried through the fourth lane instead of being
    // put back afterwards: lane 3 sums w * 1 and then the fourth lanes of y's and z's products,
    // each a zero of w's own sign times 0, so the sum is w again whatever w is (a zero keeps its
    // sign, an infinity stays; a NaN stays a NaN, a signalling one coming out quiet as from any
    // arithmetic). The x, y and z lanes are ((x m0j + y m1j) + z m2j), the order of the general
    // path. The broadcasts are integer shuffles, which copy and shuffle in one instruction.
    static Float4 rotate(Float4 v, const Rows& a) {
        using Bits4 = uint32_t __attribute__((vector_size(16)));
        const Bits4 vb = Bits4(v);
        const Bits4 zw = vb & Bits4{~0u, ~0u, ~0u, 0x80000000u};  // w's lane left as a signed zero
        const Float4 xxxw = Float4(__builtin_shufflevector(vb, vb, 0, 0, 0, 3));
        const Float4 yyy0 = Float4(__builtin_shufflevector(zw, zw, 1, 1, 1, 3));
        const Float4 zzz0 = Float4(__builtin_shufflevector(zw, zw, 2, 2, 2, 3));
        return xxxw * Float4{a.r0[0], a.r0[1], a.r0[2], 1.0f} +
               yyy0 * Float4{a.r1[0], a.r1[1], a.r1[2], 0.0f} +
               zzz0 * Float4{a.r2[0], a.r2[1], a.r2[2], 0.0f};
    }
    // The full product, ((x m0j + y m1j) + z m2j) + w m3j in lane j. The broadcasts are integer
    // shuffles, as in the rotation: one instruction each where a float shuffle needs a copy
    // first, which keeps a loop over points three instructions shorter.
    static Float4 general(Float4 v, const Rows& a) {
        using Bits4 = uint32_t __attribute__((vector_size(16)));
        const Bits4 vb = Bits4(v);
        return Float4(__builtin_shufflevector(vb, vb, 0, 0, 0, 0)) * a.r0 +
               Float4(__builtin_shufflevector(vb, vb, 1, 1, 1, 1)) * a.r1 +
               Float4(__builtin_shufflevector(vb, vb, 2, 2, 2, 2)) * a.r2 +
               Float4(__builtin_shufflevector(vb, vb, 3, 3, 3, 3)) * a.r3;
    }

    // The general path, the rotation or the rotation and translation of one point (the hint is
    // a constant where this is inlined), as transform() has them: the same products and sums in
    // the same order, so the same bits. On x86-64 they are written out instruction by
    // instruction, each instruction carrying redundant segment prefixes (0x3e, which 64-bit mode
    // ignores) that make it 6 bytes long, so that the first 12 instructions of a loop over
    // points that calls multiply() take more than 64 bytes. On the AMD processors measured, such
    // a loop ran about 1.4 times slower wherever 13 or more of its instructions began in the
    // 64-byte line of code it starts in and the rest lay in the next line (11 of the 64 places
    // the loop can start at); padded, it runs at full speed at every place. The padding is kept
    // to what that takes: on a core shared with another busy thread, a loop that spans three
    // lines ran as much slower, and the longer the loop the more places make it span three. The
    // load and the store stay with the compiler, so that it knows what memory is touched and
    // keeps the rows in registers across the loop.
    [[gnu::always_inline]] static Float4 padded(int32_t hint, Float4 v, const Rows& a) {
#if VEMO_MATRIX_PADDED_ASM
#define VEMO_PAD1 ".byte 0x3e\n\t"
#define VEMO_PAD3 ".byte 0x3e,0x3e,0x3e\n\t"
        Float4 t0, t1;
        if (hint == vrx_Matrix_General) {
            asm(VEMO_PAD1 "pshufd $0x00, %[v], %[t0]\n\t"         // x x x x
                VEMO_PAD1 "pshufd $0x55, %[v], %[t1]\n\t"         // y y y y
                VEMO_PAD3 "mulps %[r0], %[t0]\n\t"                // x m0j
                VEMO_PAD3 "mulps %[r1], %[t1]\n\t"                // y m1j
                VEMO_PAD3 "addps %[t1], %[t0]\n\t"                // x m0j + y m1j
                VEMO_PAD1 "pshufd $0xaa, %[v], %[t1]\n\t"         // z z z z
                VEMO_PAD1 "pshufd $0xff, %[v], %[v]\n\t"          // w w w w
                VEMO_PAD3 "mulps %[r2], %[t1]\n\t"                // z m2j
                VEMO_PAD3 "mulps %[r3], %[v]\n\t"                 // w m3j
                VEMO_PAD3 "addps %[t1], %[t0]\n\t"                // ... + z m2j
                VEMO_PAD3 "addps %[v], %[t0]"                       // ... + w m3j
                : [v] "+x"(v), [t0] "=&x"(t0), [t1] "=&x"(t1)
                : [r0] "x"(a.r0), [r1] "x"(a.r1), [r2] "x"(a.r2), [r3] "x"(a.r3));
            return t0;
        }
        // The rotation of rotate(): its three rows with 1, 0 and 0 in the fourth lane, and the
        // mask that leaves w's lane of y and z a zero of w's sign.
        using Bits4 = uint32_t __attribute__((vector_size(16)));
        const Float4 r0 = Float4{a.r0[0], a.r0[1], a.r0[2], 1.0f};
        const Float4 r1 = Float4{a.r1[0], a.r1[1], a.r1[2], 0.0f};
        const Float4 r2 = Float4{a.r2[0], a.r2[1], a.r2[2], 0.0f};
        const Float4 keep = Float4(Bits4{~0u, ~0u, ~0u, 0x80000000u});
        const Float4 t = Float4{a.r3[0], a.r3[1], a.r3[2], -0.0f};
#define VEMO_ROTATE                                                                    \
    VEMO_PAD1 "pshufd $0xc0, %[v], %[t0]\n\t" /* x x x w */                            \
    VEMO_PAD3 "andps %[keep], %[v]\n\t"       /* w's lane a signed zero */             \
    VEMO_PAD3 "mulps %[r0], %[t0]\n\t"        /* x m0j, w 1 */                         \
    VEMO_PAD1 "pshufd $0xd5, %[v], %[t1]\n\t" /* y y y 0 */                            \
    VEMO_PAD1 "pshufd $0xea, %[v], %[v]\n\t"  /* z z z 0 */                            \
    VEMO_PAD3 "mulps %[r1], %[t1]\n\t"        /* y m1j */                              \
    VEMO_PAD3 "mulps %[r2], %[v]\n\t"         /* z m2j */                              \
    VEMO_PAD3 "addps %[t1], %[t0]\n\t"        /* x m0j + y m1j */                      \
    VEMO_PAD3 "addps %[v], %[t0]"               /* ... + z m2j */
        if (hint == vrx_Matrix_3x3Translate)
            asm(VEMO_ROTATE "\n\t" VEMO_PAD3 "addps %[t], %[t0]"  // ... + m3j
                : [v] "+x"(v), [t0] "=&x"(t0), [t1] "=&x"(t1)
                : [r0] "x"(r0), [r1] "x"(r1), [r2] "x"(r2), [keep] "x"(keep), [t] "x"(t));
        else
            asm(VEMO_ROTATE
                : [v] "+x"(v), [t0] "=&x"(t0), [t1] "=&x"(t1)
                : [r0] "x"(r0), [r1] "x"(r1), [r2] "x"(r2), [keep] "x"(keep));
#undef VEMO_ROTATE
        return t0;
#undef VEMO_PAD1
#undef VEMO_PAD3
#else
        return transform(hint, v, a);
#endif
    }

    Rows rows() const { return Rows{load4(m[0]), load4(m[1]), load4(m[2]), load4(m[3])}; }

    // One point through the path of the hint (identity excluded). Adding -0 leaves any value as
    // it is, so a lane that a path does not change gets -0 added and keeps its bits.
    static Float4 transform(int32_t hint, Float4 v, const Rows& a) {
        const float x = v[0], y = v[1], z = v[2];
        switch (hint) {
        case vrx_Matrix_ScaleTranslate:
            return v * Float4{a.r0[0], a.r1[1], a.r2[2], 1.0f} + Float4{a.r3[0], a.r3[1], a.r3[2], -0.0f};
        case vrx_Matrix_Projection:
            return Float4{x, y, z, z} * Float4{a.r0[0], a.r1[1], a.r2[2], a.r2[3]} +
                   Float4{-0.0f, -0.0f, a.r3[2], -0.0f};
        case vrx_Matrix_Translate:
            return v + Float4{a.r3[0], a.r3[1], a.r3[2], -0.0f};
        case vrx_Matrix_3x3:
            return rotate(v, a);
        case vrx_Matrix_3x3Translate:
            return rotate(v, a) + Float4{a.r3[0], a.r3[1], a.r3[2], -0.0f};
        default:
            return general(v, a);
        }
    }
};

static_assert(std::is_standard_layout_v<VemoMatrix_4x4>);
static_assert(offsetof(VemoMatrix_4x4, m) == 0 && sizeof(VemoMatrix_4x4::m) == 16 * sizeof(float));
static_assert(offsetof(VemoMatrix_4x4, hint) == 16 * sizeof(float));

// Lets multiply_points use 256-bit vector instructions where the processor has them (the
// default) or keeps it to the 128-bit loops; answers the previous setting. Meant for tests, so
// that both kinds of loop can be compared on a processor that has the wider one; not to be
// changed while points are transformed on another thread.
bool vrf_allow_wide_matrix_vectors(bool allowed);

// The product that applies a first, then b. Every "a then b" product is written through this
// one function, so no caller turns multiply's operands round.
inline VemoMatrix_4x4 vrf_then(const VemoMatrix_4x4& a, const VemoMatrix_4x4& b) {
    VemoMatrix_4x4 r;
    b.multiply(a, r);
    return r;
}
