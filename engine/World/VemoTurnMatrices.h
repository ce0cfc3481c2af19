// The element turns Rx, Ry and Rz as matrices for row vectors: the model matrices of the render
// traversal and the viewport's camera are built from these same three.
#pragma once

#include "Core/Vemo3DPoint.h"
#include "Core/VemoMatrix_4x4.h"

// A turn by a in the plane of axes i and j (x: 1, 2; y: 2, 0; z: 0, 1).
inline VemoMatrix_4x4 vrf_turn_matrix(int i, int j, float a) {
    VemoMatrix_4x4 r = VemoMatrix_4x4::identity();
    const float c = vrf_cos(a), s = vrf_sin(a);
    r.m[i][i] = c;
    r.m[i][j] = -s;
    r.m[j][i] = s;
    r.m[j][j] = c;
    r.hint = vrx_Matrix_3x3;
    return r;
}

inline VemoMatrix_4x4 vrf_turn_matrix_x(float a) { return vrf_turn_matrix(1, 2, a); }
inline VemoMatrix_4x4 vrf_turn_matrix_y(float a) { return vrf_turn_matrix(2, 0, a); }
inline VemoMatrix_4x4 vrf_turn_matrix_z(float a) { return vrf_turn_matrix(0, 1, a); }
