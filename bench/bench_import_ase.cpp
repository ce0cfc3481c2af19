// Importing ASE models from memory, next to assimp reading the same bytes: three files of the
// model package and generated grid meshes with normals and texture coordinates (25k, 50k and
// 100k triangles, so that the growth with size shows). A part of the bench_import program.
#include <cstdio>
#include <string>

#include "ImportBench.h"

namespace {

using namespace import_bench;

constexpr int grid_width = 250;  // quads per row; each quad is two triangles

void append(std::string& out, const char* format, auto... values) {
    char line[160];
    const int n = snprintf(line, sizeof line, format, values...);
    out.append(line, size_t(n));
}

// One GEOMOBJECT of a wavy grid of triangles, texture coordinates per grid point and the
// exporter's face and vertex normals.
std::string ase_grid(int triangles) {
    const int quads = (triangles + 1) / 2;
    const int rows = (quads + grid_width - 1) / grid_width;
    const int points = (grid_width + 1) * (rows + 1);
    std::string out;
    out.reserve(size_t(triangles) * 420);
    out += "*3DSMAX_ASCIIEXPORT\t200\n*COMMENT \"generated grid\"\n*GEOMOBJECT {\n\t*NODE_NAME \"Grid\"\n";
    out += "\t*NODE_TM {\n\t\t*NODE_NAME \"Grid\"\n\t\t*TM_ROW0 1.0000\t0.0000\t0.0000\n\t\t*TM_ROW1 0.0000\t1.0000\t0.0000\n"
           "\t\t*TM_ROW2 0.0000\t0.0000\t1.0000\n\t\t*TM_ROW3 0.0000\t0.0000\t0.0000\n\t}\n";
    append(out, "\t*MESH {\n\t\t*TIMEVALUE 0\n\t\t*MESH_NUMVERTEX %d\n\t\t*MESH_NUMFACES %d\n\t\t*MESH_VERTEX_LIST {\n",
           points, triangles);
    for (int y = 0; y <= rows; ++y)
        for (int x = 0; x <= grid_width; ++x)
            append(out, "\t\t\t*MESH_VERTEX %5d\t%.4f\t%.4f\t%.4f\n", y * (grid_width + 1) + x, double(x), double(y),
                   double((x * 7 + y * 3) % 11) * 0.1);
    out += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
    auto corners = [](int f, int& a, int& b, int& c) {
        const int q = f / 2, x = q % grid_width, y = q / grid_width;
        const int p = y * (grid_width + 1) + x, up = p + grid_width + 1;
        if (f % 2 == 0) {
            a = p, b = p + 1, c = up + 1;
        } else {
            a = p, b = up + 1, c = up;
        }
    };
    for (int f = 0; f < triangles; ++f) {
        int a, b, c;
        corners(f, a, b, c);
        append(out, "\t\t\t*MESH_FACE %5d:    A: %5d B: %5d C: %5d AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING 1 \t*MESH_MTLID 0\n",
               f, a, b, c);
    }
    append(out, "\t\t}\n\t\t*MESH_NUMTVERTEX %d\n\t\t*MESH_TVERTLIST {\n", points);
    for (int y = 0; y <= rows; ++y)
        for (int x = 0; x <= grid_width; ++x)
            append(out, "\t\t\t*MESH_TVERT %5d\t%.4f\t%.4f\t0.0000\n", y * (grid_width + 1) + x,
                   double(x) / grid_width, double(y) / (rows + 1));
    append(out, "\t\t}\n\t\t*MESH_NUMTVFACES %d\n\t\t*MESH_TFACELIST {\n", triangles);
    for (int f = 0; f < triangles; ++f) {
        int a, b, c;
        corners(f, a, b, c);
        append(out, "\t\t\t*MESH_TFACE %5d\t%5d\t%5d\t%5d\n", f, a, b, c);
    }
    out += "\t\t}\n\t\t*MESH_NORMALS {\n";
    for (int f = 0; f < triangles; ++f) {
        int a, b, c;
        corners(f, a, b, c);
        const double tilt = double(f % 5) * 0.1;
        append(out, "\t\t\t*MESH_FACENORMAL %5d\t%.4f\t%.4f\t%.4f\n", f, tilt, 0.0, 1.0);
        for (int v : {a, b, c})
            append(out, "\t\t\t\t*MESH_VERTEXNORMAL %5d\t%.4f\t%.4f\t%.4f\n", v, double(v % 3) * 0.1, 0.0, 1.0);
    }
    out += "\t\t}\n\t}\n\t*PROP_MOTIONBLUR 0\n\t*PROP_CASTSHADOW 1\n\t*PROP_RECVSHADOW 1\n}\n";
    return out;
}

const Registration ase([] {
    register_file_case("AseMotionCapture", "ASE/MotionCaptureROM.ase", "ase");
    register_file_case("AseAnim2", "ASE/anim2.ASE", "ase");
    register_file_case("AseThreeCubes", "ASE/ThreeCubesGreen.ASE", "ase");
    register_generated_case("AseGrid", ase_grid, {25000, 50000, 100000}, "ase");
});

}  // namespace
