// Import costs against the size of the model: each case is measured on a model of size n (the
// reference, BM_<Case>_QuarterSize) and of size 4 n (BM_<Case>_Vemo), so that the ratio the
// table prints is the growth of the cost when the file grows four times: about 4 where the cost
// is in step with the file, about 16 where it grows with its square. The cases are the shapes of
// file that once cost that square: dotXSI 2 meshes each with a material list under "merge equal
// materials", an ASE object of many MESH blocks with a MATERIAL_REF line between each two, an
// ASE object of many triangles followed by as many MATERIAL_REF lines, ASE objects each with a
// mapped material in a shape of their own, ASE objects each in a shape of its own merged under
// "merge equal materials", an ASE object with a MESH_NORMALS block for every corner, ASE
// materials all of one name made under "always new", the vertex normals of a point shared by a
// flat fan of many faces and by as many faces without area, ASE objects each with a mesh
// animation in one shared shape (object mode 0), an ASE object of many points whose as many
// animation samples each give one vertex, an ASE object of many MESH blocks with a MATERIAL_REF
// line to a multi-material, or to a plain and a multi-material in turn, between each two, a dotXSI 3 model of as many transforms as points,
// and dotXSI 2 meshes each with a material list, each in a shape of its own, under "merge equal
// materials". A part of the bench_import program.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "ImportBench.h"
#include "ImportDatabaseBench.h"
#include "Stream/Converter/Vemo3DShapeConverter.h"
#include "Stream/Database/VemoDataBase.h"

namespace {

using namespace import_bench;

void append(std::string& out, const char* format, auto... values) {
    char line[200];
    const int n = snprintf(line, sizeof line, format, values...);
    out.append(line, size_t(std::min(n, int(sizeof line) - 1)));
}

// n meshes of two triangles in one frame each, each with a material list of one material of its
// own colour.
std::string xsi2_meshes_with_materials(int n) {
    std::string out = "xsi 0101txt 0032\n\n";
    for (int m = 0; m < n; ++m) {
        append(out, "Frame F%d {\n  Mesh M%d {\n    4;\n", m, m);
        append(out, "    %d;0;0;, %d;0;0;, %d;1;0;, %d;1;0;;\n", 2 * m, 2 * m + 1, 2 * m + 1, 2 * m);
        out += "    2;\n    3;0,1,2;,\n    3;0,2,3;;\n    MeshMaterialList {\n      1;\n      2;\n      0,0;;\n";
        append(out, "      SI_Material {\n        %.4f;0.5;0.25;1.0;;\n        10.0;\n", double(m % 97) / 97);
        out += "        0.9;0.9;0.9;;\n        0;0;0;;\n        2;\n        0.1;0.1;0.1;;\n      }\n    }\n  }\n}\n";
    }
    return out;
}

// One object of n MESH blocks of one triangle each, a MATERIAL_REF line after each block, between
// two materials: plain ones, multi-materials of three, or one of each (multi: 0, 2 and 1).
std::string ase_material_ref_blocks(int n, int multi) {
    std::string out = "*3DSMAX_ASCIIEXPORT\t200\n*MATERIAL_LIST {\n\t*MATERIAL_COUNT 2\n";
    for (int i = 0; i < 2; ++i) {
        const bool is_multi = multi == 2 || (multi == 1 && i == 1);
        append(out, "\t*MATERIAL %d {\n\t\t*MATERIAL_NAME \"M%d\"\n\t\t*MATERIAL_CLASS \"%s\"\n"
                    "\t\t*MATERIAL_DIFFUSE %d.0\t0.5\t0.25\n", i, i, is_multi ? "Multi/Sub-Object" : "Standard", i);
        for (int k = 0; is_multi && k < 3; ++k)
            append(out, "\t\t*SUBMATERIAL %d {\n\t\t\t*MATERIAL_NAME \"M%d.%d\"\n\t\t\t*MATERIAL_CLASS \"Standard\"\n\t\t}\n",
                   k, i, k);
        out += "\t}\n";
    }
    out += "}\n*GEOMOBJECT {\n\t*NODE_NAME \"Blocks\"\n";
    for (int b = 0; b < n; ++b) {
        // A block's vertices follow the object's earlier ones, and its face names them so.
        append(out, "\t*MESH {\n\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 0\t%d.0\t0.0\t0.0\n", 10 * b);
        append(out, "\t\t\t*MESH_VERTEX 1\t%d.0\t0.0\t0.0\n\t\t\t*MESH_VERTEX 2\t%d.0\t1.0\t0.0\n\t\t}\n", 10 * b + 1, 10 * b);
        append(out, "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0:\tA: %d B: %d C: %d\t*MESH_MTLID %d\n\t\t}\n\t}\n", 3 * b,
               3 * b + 1, 3 * b + 2, b % 3);
        append(out, "\t*MATERIAL_REF %d\n", b % 2);
    }
    return out + "}\n";
}

// n materials, material i written by `material`, and n objects of one triangle, object o on
// material o.
template <class Material>
std::string ase_objects_each_on_a_material(int n, Material material) {
    std::string out = "*3DSMAX_ASCIIEXPORT\t200\n*MATERIAL_LIST {\n";
    append(out, "\t*MATERIAL_COUNT %d\n", n);
    for (int i = 0; i < n; ++i) material(out, i);
    out += "}\n";
    for (int o = 0; o < n; ++o) {
        append(out, "*GEOMOBJECT {\n\t*NODE_NAME \"Obj%d\"\n\t*MESH {\n\t\t*MESH_VERTEX_LIST {\n", o);
        out += "\t\t\t*MESH_VERTEX 0\t0.0\t0.0\t0.0\n\t\t\t*MESH_VERTEX 1\t1.0\t0.0\t0.0\n\t\t\t*MESH_VERTEX 2\t0.0\t1.0\t0.0\n";
        out += "\t\t}\n\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0:\tA: 0 B: 1 C: 2\t*MESH_MTLID 0\n\t\t}\n\t}\n";
        append(out, "\t*MATERIAL_REF %d\n}\n", o);
    }
    return out;
}

// n materials with a diffuse map each, and n objects of one triangle, each in a shape of its own.
std::string ase_mapped_objects(int n) {
    return ase_objects_each_on_a_material(n, [](std::string& out, int i) {
        append(out, "\t*MATERIAL %d {\n\t\t*MATERIAL_NAME \"M%d\"\n\t\t*MATERIAL_CLASS \"Standard\"\n"
                    "\t\t*MAP_DIFFUSE {\n\t\t\t*MAP_NAME \"Map%d\"\n\t\t\t*BITMAP \"map%d.png\"\n\t\t}\n\t}\n",
               i, i, i, i);
    });
}

// n materials, those of one pair equal (their diffuse colours), and n objects of one triangle,
// each on its own material, so that each object in a shape of its own is merged in turn.
std::string ase_coloured_objects(int n) {
    return ase_objects_each_on_a_material(n, [](std::string& out, int i) {
        append(out, "\t*MATERIAL %d {\n\t\t*MATERIAL_NAME \"M%d\"\n\t\t*MATERIAL_CLASS \"Standard\"\n"
                    "\t\t*MATERIAL_DIFFUSE %.4f\t0.5000\t0.2500\n\t}\n",
               i, i, double(i / 2) * 0.0001);
    });
}

// n objects of one triangle in one shape (object mode 0), each with a mesh animation of two
// frames that lift it, with its normals and vertex colours.
std::string ase_animated_objects(int n) {
    std::string out = "*3DSMAX_ASCIIEXPORT\t200\n";
    const auto mesh = [&out](int o, int time, int lift, bool faces) {
        append(out, "\t*MESH {\n\t\t*TIMEVALUE %d\n\t\t*MESH_VERTEX_LIST {\n", time);
        append(out, "\t\t\t*MESH_VERTEX 0\t%d.0\t0.0\t%d.0\n\t\t\t*MESH_VERTEX 1\t%d.0\t0.0\t%d.0\n", 2 * o, lift,
               2 * o + 1, lift);
        append(out, "\t\t\t*MESH_VERTEX 2\t%d.0\t1.0\t%d.0\n\t\t}\n", 2 * o, lift);
        if (faces)
            out += "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0:\tA: 0 B: 1 C: 2\t*MESH_MTLID 0\n\t\t}\n"
                   "\t\t*MESH_CFACELIST {\n\t\t\t*MESH_CFACE 0\t0\t1\t2\n\t\t}\n";
        out += "\t\t*MESH_CVERTLIST {\n";
        for (int c = 0; c < 3; ++c) append(out, "\t\t\t*MESH_VERTCOL %d\t%d.0\t0.5\t0.0\n", c, lift % 2);
        out += "\t\t}\n\t\t*MESH_NORMALS {\n\t\t\t*MESH_FACENORMAL 0\t0.0\t0.0\t1.0\n";
        for (int v = 0; v < 3; ++v) append(out, "\t\t\t\t*MESH_VERTEXNORMAL %d\t0.0\t0.0\t1.0\n", v);
        out += "\t\t}\n\t}\n";
    };
    for (int o = 0; o < n; ++o) {
        append(out, "*GEOMOBJECT {\n\t*NODE_NAME \"Obj%d\"\n", o);
        mesh(o, 0, 0, true);
        out += "\t*MESH_ANIMATION {\n";
        for (int f = 0; f < 2; ++f) mesh(o, 160 * f, f + 1, false);
        out += "\t}\n}\n";
    }
    return out;
}

// One object of n triangles, triangle k on points 3 k to 3 k + 2, and a MESH_NORMALS block for
// each of its corners, each with its own normal.
std::string ase_normal_block_each(int n) {
    std::string out = "*3DSMAX_ASCIIEXPORT\t200\n*GEOMOBJECT {\n\t*NODE_NAME \"Normals\"\n\t*MESH {\n\t\t*MESH_VERTEX_LIST {\n";
    for (int v = 0; v < 3 * n; ++v)
        append(out, "\t\t\t*MESH_VERTEX %d\t%d.0\t%d.0\t0.0\n", v, v / 3 * 10 + (v % 3 == 1), int(v % 3 == 2));
    out += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
    for (int f = 0; f < n; ++f) append(out, "\t\t\t*MESH_FACE %d:\tA: %d B: %d C: %d\n", f, 3 * f, 3 * f + 1, 3 * f + 2);
    out += "\t\t}\n";
    for (int f = 0; f < n; ++f)
        for (int c = 0; c < 3; ++c)
            append(out, "\t\t*MESH_NORMALS {\n\t\t\t*MESH_FACENORMAL %d\t0.0\t0.0\t1.0\n"
                        "\t\t\t\t*MESH_VERTEXNORMAL %d\t0.%d\t0.0\t1.0\n\t\t}\n",
                   f, 3 * f + c, c + 1);
    return out + "\t}\n}\n";
}

// n materials all named "Default" (made under "always new": each takes the next free name), and
// one triangle on the first.
std::string ase_same_named_materials(int n) {
    std::string out = "*3DSMAX_ASCIIEXPORT\t200\n*MATERIAL_LIST {\n";
    append(out, "\t*MATERIAL_COUNT %d\n", n);
    for (int i = 0; i < n; ++i)
        append(out, "\t*MATERIAL %d {\n\t\t*MATERIAL_NAME \"Default\"\n\t\t*MATERIAL_CLASS \"Standard\"\n\t}\n", i);
    out += "}\n*GEOMOBJECT {\n\t*NODE_NAME \"Obj\"\n\t*MESH {\n\t\t*MESH_VERTEX_LIST {\n";
    out += "\t\t\t*MESH_VERTEX 0\t0.0\t0.0\t0.0\n\t\t\t*MESH_VERTEX 1\t1.0\t0.0\t0.0\n\t\t\t*MESH_VERTEX 2\t0.0\t1.0\t0.0\n";
    out += "\t\t}\n\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0:\tA: 0 B: 1 C: 2\t*MESH_MTLID 0\n\t\t}\n\t}\n";
    return out + "\t*MATERIAL_REF 0\n}\n";
}

// One object of n triangles, then n MATERIAL_REF lines alternating between a plain material and
// a multi-material of three.
std::string ase_material_ref_lines(int n) {
    std::string out = "*3DSMAX_ASCIIEXPORT\t200\n*MATERIAL_LIST {\n\t*MATERIAL_COUNT 2\n";
    out += "\t*MATERIAL 0 {\n\t\t*MATERIAL_NAME \"Plain\"\n\t\t*MATERIAL_CLASS \"Standard\"\n\t}\n";
    out += "\t*MATERIAL 1 {\n\t\t*MATERIAL_NAME \"Three\"\n\t\t*MATERIAL_CLASS \"Multi/Sub-Object\"\n";
    for (int i = 0; i < 3; ++i)
        append(out, "\t\t*SUBMATERIAL %d {\n\t\t\t*MATERIAL_NAME \"T%d\"\n\t\t\t*MATERIAL_CLASS \"Standard\"\n\t\t}\n", i, i);
    out += "\t}\n}\n*GEOMOBJECT {\n\t*NODE_NAME \"Refs\"\n\t*MESH {\n\t\t*MESH_VERTEX_LIST {\n";
    for (int v = 0; v < 3 * n; ++v)
        append(out, "\t\t\t*MESH_VERTEX %d\t%d.0\t%d.0\t0.0\n", v, v / 3 * 10 + (v % 3 == 1), int(v % 3 == 2));
    out += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
    for (int f = 0; f < n; ++f)
        append(out, "\t\t\t*MESH_FACE %d:\tA: %d B: %d C: %d\t*MESH_MTLID %d\n", f, 3 * f, 3 * f + 1, 3 * f + 2, f % 3);
    out += "\t\t}\n\t}\n";
    for (int r = 0; r < n; ++r) append(out, "\t*MATERIAL_REF %d\n", r % 2);
    return out + "}\n";
}

// One object of n triangles (3 n points) and an animation of n samples, each of which moves one
// vertex.
std::string ase_sparse_morph_samples(int n) {
    std::string out = "*3DSMAX_ASCIIEXPORT\t200\n*GEOMOBJECT {\n\t*NODE_NAME \"Sparse\"\n\t*MESH {\n\t\t*MESH_VERTEX_LIST {\n";
    for (int v = 0; v < 3 * n; ++v)
        append(out, "\t\t\t*MESH_VERTEX %d\t%d.0\t%d.0\t0.0\n", v, v / 3 * 10 + (v % 3 == 1), int(v % 3 == 2));
    out += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
    for (int f = 0; f < n; ++f) append(out, "\t\t\t*MESH_FACE %d:\tA: %d B: %d C: %d\n", f, 3 * f, 3 * f + 1, 3 * f + 2);
    out += "\t\t}\n\t}\n\t*MESH_ANIMATION {\n";
    for (int s = 0; s < n; ++s)
        append(out, "\t\t*MESH {\n\t\t\t*TIMEVALUE %d\n\t\t\t*MESH_VERTEX_LIST {\n\t\t\t\t*MESH_VERTEX %d\t%d.0\t0.0\t1.0\n"
                    "\t\t\t}\n\t\t}\n",
               160 * s, (3 * s) % (3 * n), s);
    return out + "\t}\n}\n";
}

// One dotXSI 3 model of n transforms (each a small move) and a mesh of n points, n - 2 triangles
// of a strip.
std::string xsi3_model_of_many_transforms(int n) {
    std::string out = "xsi 0300txt 0032\n\nSI_Model MDL-Many {\n";
    for (int t = 0; t < n; ++t) append(out, "  SI_Transform SRT-%d {\n    1,1,1, 0,0,0, 0.001,0,0,\n  }\n", t);
    append(out, "  SI_Mesh MSH-Strip {\n    SI_Shape SHP-Strip {\n      2, \"ORDERED\",\n      %d, \"POSITION\",\n", n);
    for (int p = 0; p < n; ++p) append(out, "      %d,%d,0,\n", p / 2, p % 2);
    out += "    }\n";
    append(out, "    SI_TriangleList {\n      %d, \"\", \"\",\n", n - 2);
    for (int f = 0; f + 2 < n; ++f) append(out, "      %d,%d,%d,\n", f, f + 1 + f % 2, f + 2 - f % 2);
    return out + "    }\n  }\n}\n";
}

struct Settings {
    uint16_t flags = 0;
    VemoLong objects = 0;
    VemoLong materials = 1;  // the converter's mat_conv_mode
    VemoLong animations = 0;  // the converter's anim_conv_mode
};

// Times the smoothed normals of n triangles that share point 0 of fan, triangle i running from
// point 0 to points i + 1 and i + 2 (fan has its n + 2 points).
void time_fan_normals(benchmark::State& state, Vemo3DShape& fan, int n, const std::string& faces) {
    for (int i = 0; i < n; ++i) {
        Vemo3DPolygon& p = fan.polygons.emplace_back();
        p.vertices.resize(3);
        p.vertices[0].point = 0;
        p.vertices[1].point = VemoULong(i + 1);
        p.vertices[2].point = VemoULong(i + 2);
    }
    fan.compute_polygon_normals(false);
    for (auto _ : state) {
        fan.compute_normals(0.3f, false);
        benchmark::DoNotOptimize(fan.normals.data());
    }
    state.SetLabel(std::to_string(n) + faces + std::to_string(fan.normals.size()) + " normals");
}

// n faces of a flat disc around point 0: one block of smoothing at the centre, whose faces were
// once compared in every pair.
void run_fan_normals(benchmark::State& state, int n) {
    Vemo3DShape fan;
    fan.points.emplace_back(0.0f, 0.0f, 0.0f);
    for (int i = 0; i <= n; ++i) {
        const double a = 2 * 3.14159265358979 * i / n;
        fan.points.emplace_back(float(std::cos(a)), float(std::sin(a)), 0.0f);
    }
    time_fan_normals(state, fan, n, " faces at one point, ");
}

// n faces at point 0 with no area: the other corners lie on one line through it.
void run_sliver_normals(benchmark::State& state, int n) {
    Vemo3DShape fan;
    fan.points.emplace_back(0.0f, 0.0f, 0.0f);
    for (int i = 0; i <= n; ++i) fan.points.emplace_back(float(i + 1), 0.0f, 0.0f);
    time_fan_normals(state, fan, n, " faces without area at one point, ");
}

// The case at n as the reference and at 4 n as ours.
void register_growth(const std::string& name, int n, const std::function<std::string(int)>& make, Settings settings) {
    for (const int size : {n, 4 * n}) {
        auto load = model_loader([make, size] { return make(size); });
        const std::string who = size == n ? "_QuarterSize" : "_Vemo";
        benchmark::RegisterBenchmark(("BM_" + name + who).c_str(),
                                     [load, settings](benchmark::State& st) {
                                         const VemoLong saved = Vemo3DShapeConverter::mat_conv_mode;
                                         Vemo3DShapeConverter::mat_conv_mode = settings.materials;
                                         run_in_database(st, load(), settings.flags, settings.objects, " tri in the first",
                                                         settings.animations);
                                         Vemo3DShapeConverter::mat_conv_mode = saved;
                                     })
            ->Apply(timing);
    }
}

const Registration growth([] {
    register_growth("XsiMergePlanGrowth", 500, xsi2_meshes_with_materials, {4, 0});
    register_growth("AseMaterialRefBlocksGrowth", 1000, [](int n) { return ase_material_ref_blocks(n, 0); }, {0, 0});
    register_growth("AseMultiMaterialRefBlocksGrowth", 1000, [](int n) { return ase_material_ref_blocks(n, 2); },
                    {0, 0});
    register_growth("AseMixedMaterialRefBlocksGrowth", 1000, [](int n) { return ase_material_ref_blocks(n, 1); },
                    {0, 0});
    register_growth("AseSparseMorphSamplesGrowth", 250, ase_sparse_morph_samples, {0, 0, 1, 1});
    register_growth("Xsi3ManyTransformsGrowth", 1000, xsi3_model_of_many_transforms, {0, 0});
    register_growth("XsiMergePlanPerShapeGrowth", 400, xsi2_meshes_with_materials, {4, 1});
    register_growth("AseMaterialRefLinesGrowth", 2000, ase_material_ref_lines, {0, 0});
    register_growth("AseMapsPerShapeGrowth", 300, ase_mapped_objects, {0, 1});
    register_growth("AseMergePerShapeGrowth", 500, ase_coloured_objects, {4, 1});
    register_growth("AseNormalBlocksGrowth", 2000, ase_normal_block_each, {0, 0});
    register_growth("AseSameNamedMaterialsGrowth", 1000, ase_same_named_materials, {0, 0, 3});
    register_growth("AseSharedShapeMorphGrowth", 250, ase_animated_objects, {0, 0, 1, 1});
    benchmark::RegisterBenchmark("BM_FanNormalsGrowth_QuarterSize", [](benchmark::State& st) { run_fan_normals(st, 5000); })
        ->Apply(timing);
    benchmark::RegisterBenchmark("BM_FanNormalsGrowth_Vemo", [](benchmark::State& st) { run_fan_normals(st, 20000); })
        ->Apply(timing);
    benchmark::RegisterBenchmark("BM_SliverNormalsGrowth_QuarterSize", [](benchmark::State& st) { run_sliver_normals(st, 4000); })
        ->Apply(timing);
    benchmark::RegisterBenchmark("BM_SliverNormalsGrowth_Vemo", [](benchmark::State& st) { run_sliver_normals(st, 16000); })
        ->Apply(timing);
});

}  // namespace
