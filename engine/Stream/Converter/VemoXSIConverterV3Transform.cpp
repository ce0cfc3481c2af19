#include "Stream/Converter/VemoXSIConverterV3Transform.h"

#include "Core/Vemo3DPoint.h"

namespace {
VemoMatrix_4x4 general_identity() {
    VemoMatrix_4x4 m = VemoMatrix_4x4::identity();
    m.hint = vrx_Matrix_General;
    return m;
}
}  // namespace

void VemoXSIConverterV3Transform::prepare() {
    // Mirroring z turns the sense of the turns about x and y and the direction of z.
    rx = -rx;
    ry = -ry;
    tz = -tz;
    // The degree factor as the files' writer used it: one unit in the last place above the float
    // nearest to pi / 180.
    const float k = 0.0174532942f;

    VemoMatrix_4x4 s = general_identity();
    s.m[0][0] = sx;
    s.m[1][1] = sy;
    s.m[2][2] = sz;

    const float a = rx * k;
    VemoMatrix_4x4 x = general_identity();
    x.m[1][1] = vrf_cos(a);
    x.m[1][2] = -vrf_sin(a);
    x.m[2][1] = vrf_sin(a);
    x.m[2][2] = vrf_cos(a);

    const float b = ry * k;
    VemoMatrix_4x4 y = general_identity();
    y.m[0][0] = vrf_cos(b);
    y.m[0][2] = vrf_sin(b);
    y.m[2][0] = -vrf_sin(b);
    y.m[2][2] = vrf_cos(b);

    const float c = rz * k;
    VemoMatrix_4x4 z = general_identity();
    z.m[0][0] = vrf_cos(c);
    z.m[0][1] = -vrf_sin(c);
    z.m[1][0] = vrf_sin(c);
    z.m[1][1] = vrf_cos(c);

    VemoMatrix_4x4 t = general_identity();
    t.m[3][0] = tx;
    t.m[3][1] = ty;
    t.m[3][2] = tz;

    matrix = vrf_then(vrf_then(vrf_then(vrf_then(s, z), y), x), t);
    matrix.hint = vrx_Matrix_General;
    flat = sx == 0.0f || sy == 0.0f || sz == 0.0f || !matrix.invert(normal_matrix);
    if (flat) normal_matrix = VemoMatrix_4x4::identity();
}
