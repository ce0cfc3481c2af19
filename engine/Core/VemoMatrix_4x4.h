// VemoMatrix_4x4: the engine's transform for row vectors (v' = v * M, translation in row 3),
// with a hint naming the matrix's kind so that transforms skip the elements it leaves fixed.
#pragma once

#include <cstddef>
#include <cstdint>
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
        const float x = p[0], y = p[1], z = p[2], w = p[3];
        switch (hint) {
        case vrx_Matrix_Identity:
            return;
        case vrx_Matrix_ScaleTranslate:
            p[0] = x * m[0][0] + m[3][0];
            p[1] = y * m[1][1] + m[3][1];
            p[2] = z * m[2][2] + m[3][2];
            return;
        case vrx_Matrix_Projection:
            p[0] = x * m[0][0];
            p[1] = y * m[1][1];
            p[2] = z * m[2][2] + m[3][2];
            p[3] = z * m[2][3];
            return;
        case vrx_Matrix_Translate:
            p[0] = x + m[3][0];
            p[1] = y + m[3][1];
            p[2] = z + m[3][2];
            return;
        case vrx_Matrix_3x3:
            p[0] = x * m[0][0] + y * m[1][0] + z * m[2][0];
            p[1] = x * m[0][1] + y * m[1][1] + z * m[2][1];
            p[2] = x * m[0][2] + y * m[1][2] + z * m[2][2];
            return;
        case vrx_Matrix_3x3Translate:
            p[0] = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
            p[1] = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
            p[2] = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
            return;
        default:
            p[0] = x * m[0][0] + y * m[1][0] + z * m[2][0] + w * m[3][0];
            p[1] = x * m[0][1] + y * m[1][1] + z * m[2][1] + w * m[3][1];
            p[2] = x * m[0][2] + y * m[1][2] + z * m[2][2] + w * m[3][2];
            p[3] = x * m[0][3] + y * m[1][3] + z * m[2][3] + w * m[3][3];
            return;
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
