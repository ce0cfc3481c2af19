// Importing DXF models from memory, next to assimp reading the same bytes: three files of the
// model package and generated grids of 3DFACE entities and of polyface meshes (25k, 50k and
// 100k faces, so that the growth with size shows). The ASE and dotXSI cases live in the
// program's other parts (bench_import_*.cpp), built on ImportBench.h.
#include <cstdio>
#include <string>

#include "ImportBench.h"

namespace {

using namespace import_bench;

constexpr int grid_width = 250;  // quads per row of a generated grid

std::string group(int code, const std::string& value) { return std::to_string(code) + "\r\n" + value + "\r\n"; }
std::string group(int code, int value) { return group(code, std::to_string(value)); }
std::string group(int code, float value) {
    char text[32];
    snprintf(text, sizeof text, "%.3f", double(value));
    return group(code, std::string(text));
}

// The start and the end of a drawing around its entities, which are appended to the text in
// between, so that the model is built in one string.
std::string dxf_start(size_t room) {
    std::string out;
    out.reserve(room);
    out += group(0, "SECTION");
    out += group(2, "ENTITIES");
    return out;
}
void dxf_end(std::string& out) {
    out += group(0, "ENDSEC");
    out += group(0, "EOF");
}

// faces quads as 3DFACE entities over a wavy grid, neighbours sharing their corners.
std::string face_grid(int faces) {
    std::string out = dxf_start(size_t(faces) * 160);
    const auto corner = [&](int k, int x, int y) {
        out += group(10 + k, float(x)) + group(20 + k, float(y)) + group(30 + k, float((x * 7 + y * 3) % 11));
    };
    for (int f = 0; f < faces; ++f) {
        const int x = f % grid_width, y = f / grid_width;
        out += group(0, "3DFACE") + group(8, "grid");
        corner(0, x, y);
        corner(1, x + 1, y);
        corner(2, x + 1, y + 1);
        corner(3, x, y + 1);
    }
    dxf_end(out);
    return out;
}

// faces quads as one polyface mesh: point records first, then face records indexing them.
std::string polyface_grid(int faces) {
    const int rows = (faces + grid_width - 1) / grid_width;
    std::string out = dxf_start(size_t(faces) * 200);
    out += group(0, "POLYLINE") + group(8, "grid") + group(66, 1) + group(70, 64) +
           group(71, (grid_width + 1) * (rows + 1)) + group(72, faces);
    for (int y = 0; y <= rows; ++y)
        for (int x = 0; x <= grid_width; ++x)
            out += group(0, "VERTEX") + group(8, "grid") + group(10, float(x)) + group(20, float(y)) +
                   group(30, float((x * 7 + y * 3) % 11)) + group(70, 192);
    for (int f = 0; f < faces; ++f) {
        const int x = f % grid_width, y = f / grid_width;
        const int a = y * (grid_width + 1) + x + 1;
        const int b = a + grid_width + 1;
        out += group(0, "VERTEX") + group(8, "grid") + group(10, 0.0f) + group(20, 0.0f) + group(30, 0.0f) +
               group(70, 128) + group(71, a) + group(72, a + 1) + group(73, b + 1) + group(74, b);
    }
    out += group(0, "SEQEND");
    dxf_end(out);
    return out;
}

const Registration dxf([] {
    register_file_case("DxfWuson", "DXF/wuson.dxf", "dxf");
    register_file_case("DxfIssue2229", "DXF/issue_2229.dxf", "dxf");
    register_file_case("DxfPinkEgg", "DXF/PinkEggFromLW.dxf", "dxf");
    register_generated_case("DxfFaceGrid", face_grid, {25000, 50000, 100000}, "dxf");
    register_generated_case("DxfPolyfaceGrid", polyface_grid, {25000, 50000, 100000}, "dxf");
});

}  // namespace
