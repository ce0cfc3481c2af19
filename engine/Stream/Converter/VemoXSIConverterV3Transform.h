// VemoXSIConverterV3Transform: the scale, rotation (degrees) and translation of one dotXSI 3
// model, and the matrix that applies them to row vectors in the engine's mirrored z axis.
#pragma once

#include "Core/VemoMatrix_4x4.h"

struct VemoXSIConverterV3Transform {
    // Converts the rotations and translation to the mirrored axis and builds matrix: scale, then
    // turns about z, y and x, then the translation; and normal_matrix, the inverse of matrix, whose
    // rows turn a normal as the transposed inverse does (flat when matrix has none).
    void prepare();

    float sx = 1.0f, sy = 1.0f, sz = 1.0f;
    float rx = 0.0f, ry = 0.0f, rz = 0.0f;
    float tx = 0.0f, ty = 0.0f, tz = 0.0f;
    VemoMatrix_4x4 matrix = VemoMatrix_4x4::identity();
    VemoMatrix_4x4 normal_matrix = VemoMatrix_4x4::identity();
    // A scale of 0 flattens the model: its points still place, its file normals cannot follow.
    bool flat = false;
};
