// Importing ASE models from memory, next to assimp reading the same bytes: three files of the
// model package and generated grid meshes with normals and texture coordinates (25k, 50k and
// 100k triangles, so that the growth with size shows), objects whose every vertex normal has a
// MESH_NORMALS block of its own (5k, 20k and 80k vertices), and the merge of equal materials (1,000
// and 4,000 materials of which pairs are equal, under one object or one object each, imported
// into a database with "merge equal materials", against assimp removing redundant materials).
// A part of the bench_import program.
#include <cstdio>
#include <string>

#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "ImportBench.h"
#include "ImportDatabaseBench.h"
#include "Stream/Converter/Vemo3DShapeConverter.h"
#include "Stream/Database/VemoDataBase.h"

namespace {

using namespace import_bench;

constexpr int grid_width = 250;  // quads per row; each quad is two triangles

// Appends the formatted text; one longer than the line buffer is formatted again at its length.
void append(std::string& out, const char* format, auto... values) {
    char line[160];
    const int n = snprintf(line, sizeof line, format, values...);
    if (n < int(sizeof line)) return out.append(line, size_t(n)), void();
    const size_t at = out.size();
    out.resize(at + size_t(n) + 1);
    snprintf(out.data() + at, size_t(n) + 1, format, values...);
    out.resize(at + size_t(n));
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

// One GEOMOBJECT of separate triangles on vertices points whose every vertex normal stands in a
// MESH_NORMALS block of its own, as some exporters write them: each block is small, the object
// large.
std::string ase_normal_blocks(int vertices) {
    const int triangles = vertices / 3;
    std::string out;
    out.reserve(size_t(vertices) * 200);
    out += "*3DSMAX_ASCIIEXPORT\t200\n*COMMENT \"generated normal blocks\"\n*GEOMOBJECT {\n\t*NODE_NAME \"Blocks\"\n";
    append(out, "\t*MESH {\n\t\t*TIMEVALUE 0\n\t\t*MESH_NUMVERTEX %d\n\t\t*MESH_NUMFACES %d\n\t\t*MESH_VERTEX_LIST {\n",
           3 * triangles, triangles);
    for (int v = 0; v < 3 * triangles; ++v)
        append(out, "\t\t\t*MESH_VERTEX %5d\t%.4f\t%.4f\t0.0000\n", v, double(v / 3 * 2 + (v % 3 == 1)),
               double(v % 3 == 2));
    out += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
    for (int f = 0; f < triangles; ++f)
        append(out, "\t\t\t*MESH_FACE %5d:    A: %5d B: %5d C: %5d AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING 1 \t*MESH_MTLID 0\n",
               f, 3 * f, 3 * f + 1, 3 * f + 2);
    out += "\t\t}\n";
    for (int f = 0; f < triangles; ++f)
        for (int c = 0; c < 3; ++c)
            append(out, "\t\t*MESH_NORMALS {\n\t\t\t*MESH_FACENORMAL %5d\t0.0000\t0.0000\t1.0000\n"
                        "\t\t\t\t*MESH_VERTEXNORMAL %5d\t%.4f\t0.0000\t1.0000\n\t\t}\n",
                   f, 3 * f + c, double(c) * 0.1);
    out += "\t}\n}\n";
    return out;
}

// materials materials, those of one pair equal (their diffuse colours), and either one object of
// a hundred triangles on the first material or one object of one triangle per material.
std::string ase_materials(int materials, bool object_each) {
    std::string out = "*3DSMAX_ASCIIEXPORT\t200\n*MATERIAL_LIST {\n";
    append(out, "\t*MATERIAL_COUNT %d\n", materials);
    for (int i = 0; i < materials; ++i) {
        append(out, "\t*MATERIAL %d {\n\t\t*MATERIAL_NAME \"M%d\"\n\t\t*MATERIAL_CLASS \"Standard\"\n", i, i);
        append(out, "\t\t*MATERIAL_AMBIENT 0.1000\t0.1000\t0.1000\n\t\t*MATERIAL_DIFFUSE %.4f\t0.5000\t0.2500\n",
               double(i / 2) * 0.0001);
        out += "\t\t*MATERIAL_SPECULAR 0.9000\t0.9000\t0.9000\n\t\t*MATERIAL_SHADING Phong\n\t}\n";
    }
    out += "}\n";
    const int objects = object_each ? materials : 1, triangles = object_each ? 1 : 100;
    for (int o = 0; o < objects; ++o) {
        append(out, "*GEOMOBJECT {\n\t*NODE_NAME \"Obj%d\"\n\t*MESH {\n\t\t*MESH_NUMVERTEX %d\n", o, 3 * triangles);
        append(out, "\t\t*MESH_NUMFACES %d\n\t\t*MESH_VERTEX_LIST {\n", triangles);
        for (int t = 0; t < triangles; ++t)
            for (int k = 0; k < 3; ++k)
                append(out, "\t\t\t*MESH_VERTEX %d\t%.1f\t%.1f\t0.0\n", 3 * t + k, double(10 * t + (k == 1)),
                       double(k == 2));
        out += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
        for (int t = 0; t < triangles; ++t)
            append(out, "\t\t\t*MESH_FACE %d:\tA: %d B: %d C: %d AB: 1 BC: 1 CA: 1\t*MESH_SMOOTHING 1\t*MESH_MTLID 0\n",
                   t, 3 * t, 3 * t + 1, 3 * t + 2);
        append(out, "\t\t}\n\t}\n\t*MATERIAL_REF %d\n}\n", object_each ? o : 0);
    }
    return out;
}

// One import into a fresh in-memory database, as a program keeping its materials does, with
// "merge equal materials" (flag 4) and, for one object each, a shape per object.
void run_material_merge(benchmark::State& state, ModelBytes& model, bool object_each) {
    run_in_database(state, model, 4, object_each ? 1 : 0, " tri");
}

// Our import with the merge beside assimp's with and without its removal of redundant materials.
void register_material_merge(const std::string& name, bool object_each) {
    for (int n : {1000, 4000}) {
        const std::string arg = std::string("/").append(std::to_string(n));
        auto load = model_loader([n, object_each] { return ase_materials(n, object_each); });
        benchmark::RegisterBenchmark(("BM_" + name + "_Vemo" + arg).c_str(),
                                     [load, object_each](benchmark::State& st) { run_material_merge(st, load(), object_each); })
            ->Apply(timing);
        benchmark::RegisterBenchmark(("BM_" + name + "_AssimpRemoveRedundant" + arg).c_str(),
                                     [load](benchmark::State& st) {
                                         run_assimp(st, load(), aiProcess_RemoveRedundantMaterials, "ase");
                                     })
            ->Apply(timing);
        benchmark::RegisterBenchmark(("BM_" + name + "_AssimpPlain" + arg).c_str(),
                                     [load](benchmark::State& st) { run_assimp(st, load(), 0, "ase"); })
            ->Apply(timing);
    }
}

const Registration ase([] {
    register_file_case("AseMotionCapture", "ASE/MotionCaptureROM.ase", "ase");
    register_file_case("AseAnim2", "ASE/anim2.ASE", "ase");
    register_file_case("AseThreeCubes", "ASE/ThreeCubesGreen.ASE", "ase");
    register_generated_case("AseGrid", ase_grid, {25000, 50000, 100000}, "ase");
    register_generated_case("AseNormalBlocks", ase_normal_blocks, {5000, 20000, 80000}, "ase");
    register_material_merge("AseMaterialMerge", false);
    register_material_merge("AseMaterialMergeObjects", true);
});

}  // namespace
