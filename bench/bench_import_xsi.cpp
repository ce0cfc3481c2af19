// Importing dotXSI models from memory. Version 2: the DirectX text file X/anim_test.x of the model
// package with its first line turned into a dotXSI 2 header (the two formats share the frame and
// mesh grammar), next to assimp reading the original .x bytes through its DirectX reader.
// Version 3: generated grids of 25k, 50k and 100k quads with normals, texture coordinates and a
// shader material, which no reference reads: their growth with size is the figure.
#include <cstdio>
#include <string>

#include "ImportBench.h"

namespace {

using namespace import_bench;

std::string anim_test_x() { return read_file(model_folder + "X/anim_test.x"); }

std::string as_xsi2(const std::string& x_text) {
    if (x_text.empty()) return {};
    const size_t eol = x_text.find('\n');
    return "xsi 0101txt 0032" + (eol == std::string::npos ? std::string() : x_text.substr(eol));
}

constexpr int grid_width = 250;  // quads per row of a generated grid

void append_number(std::string& out, float value) {
    char text[32];
    const int n = snprintf(text, sizeof text, "%.3f,", double(value));
    out.append(text, size_t(n));
}
void append_number(std::string& out, int value) { out += std::to_string(value) + ","; }

// faces quads over a wavy grid: one model with a transform, one mesh whose shape holds a point,
// a normal and a texture coordinate per grid corner, and one polygon list indexing all three.
std::string xsi3_grid(int faces) {
    const int rows = (faces + grid_width - 1) / grid_width;
    const int corners = (grid_width + 1) * (rows + 1);
    std::string out;
    out.reserve(size_t(faces) * 120);
    out += "xsi 0300txt 0032\n\n";
    out += "SI_MaterialLibrary {\n  1,\n  XSI_Material Grid {\n    XSI_Shader Phong {\n";
    out += "      \"Softimage.material-phong.1\", 0, 3, 0,\n";
    out += "      \"diffuse.red\", \"FLOAT\", 0.7,\n      \"diffuse.green\", \"FLOAT\", 0.6,\n";
    out += "      \"shiny\", \"FLOAT\", 20.0,\n    }\n  }\n}\n\n";
    out += "SI_Model MDL-grid {\n  SI_Transform SRT-grid {\n    1,1,1, 0,15,0, 0,0,10,\n  }\n";
    out += "  SI_Mesh MSH-grid {\n    SI_Shape SHP-grid {\n      3, \"ORDERED\",\n";
    out += "      " + std::to_string(corners) + ", \"POSITION\",\n";
    for (int y = 0; y <= rows; ++y) {
        for (int x = 0; x <= grid_width; ++x) {
            append_number(out, float(x));
            append_number(out, float(y));
            append_number(out, float((x * 7 + y * 3) % 11) * 0.1f);
        }
        out += "\n";
    }
    out += "      " + std::to_string(corners) + ", \"NORMAL\",\n";
    for (int i = 0; i < corners; ++i) out += "0.000,0.000,1.000,\n";
    out += "      " + std::to_string(corners) + ", \"TEX_COORD_UV\", \"proj\",\n";
    for (int y = 0; y <= rows; ++y)
        for (int x = 0; x <= grid_width; ++x) {
            append_number(out, float(x) / grid_width);
            append_number(out, float(y) / float(rows));
        }
    out += "\n    }\n    SI_PolygonList {\n      " + std::to_string(faces) + ", \"NORMAL|TEX_COORD_UV\", \"Grid\", " +
           std::to_string(faces * 4) + ",\n";
    for (int f = 0; f < faces; ++f) out += "4,";
    out += "\n";
    // Point, normal and texture coordinate indices are the same corner numbers.
    std::string corners_of_faces;
    corners_of_faces.reserve(size_t(faces) * 28);
    for (int f = 0; f < faces; ++f) {
        const int x = f % grid_width, y = f / grid_width;
        const int a = y * (grid_width + 1) + x;
        const int b = a + grid_width + 1;
        append_number(corners_of_faces, a);
        append_number(corners_of_faces, a + 1);
        append_number(corners_of_faces, b + 1);
        append_number(corners_of_faces, b);
        corners_of_faces += "\n";
    }
    out += corners_of_faces + corners_of_faces + corners_of_faces;
    out += "    }\n  }\n}\n";
    return out;
}

void register_vemo_only(const std::string& name, int faces) {
    auto load = model_loader([faces] { return xsi3_grid(faces); });
    benchmark::RegisterBenchmark(("BM_" + name + "_Vemo/" + std::to_string(faces)).c_str(),
                                 [load](benchmark::State& st) { run_vemo(st, load()); })
        ->Apply(timing);
}

const Registration xsi([] {
    // Our importer reads the file under the dotXSI 2 header, assimp the original DirectX bytes.
    auto xsi_model = model_loader([] { return as_xsi2(anim_test_x()); });
    auto x_model = model_loader([] { return anim_test_x(); });
    benchmark::RegisterBenchmark("BM_XsiAnimTest_Vemo", [xsi_model](benchmark::State& st) { run_vemo(st, xsi_model()); })
        ->Apply(timing);
    benchmark::RegisterBenchmark("BM_XsiAnimTest_AssimpJoinSmooth",
                                 [x_model](benchmark::State& st) {
                                     run_assimp(st, x_model(), assimp_join_smooth, "x");
                                 })
        ->Apply(timing);
    benchmark::RegisterBenchmark("BM_XsiAnimTest_AssimpPlain",
                                 [x_model](benchmark::State& st) { run_assimp(st, x_model(), 0, "x"); })
        ->Apply(timing);
    for (int faces : {25000, 50000, 100000}) register_vemo_only("Xsi3Grid", faces);
});

}  // namespace
