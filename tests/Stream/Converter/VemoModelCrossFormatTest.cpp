// The model importers against each other: small scenes are written here as dotXSI 2, dotXSI 3,
// ASE and (where it can say the same) DXF, each also with its blocks in another order, imported
// in every object mode, and compared with the scene itself: the same points in the same places,
// the same normals on the same corners, the same morph frames, within rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <random>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Stream/Converter/ImportCensus.h"
#include "Stream/XSIImportFixture.h"
#include "World/Anim/Vemo3DMorphAnimDef.h"
#include "World/Anim/Vemo3DMorphAnimFrame.h"
#include "World/Anim/VemoMorphBlend.h"

namespace {

struct V3 {
    double x = 0, y = 0, z = 0;
};

V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 unit(V3 a) {
    const double l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return l == 0 ? V3{} : V3{a.x / l, a.y / l, a.z / l};
}

// Row vectors, the translation in the last row: p' = p * m.
using M4 = std::array<std::array<double, 4>, 4>;

M4 identity() {
    M4 m{};
    for (int i = 0; i < 4; ++i) m[i][i] = 1;
    return m;
}
M4 operator*(const M4& a, const M4& b) {
    M4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}
V3 apply(const M4& m, V3 p, double w) {
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + w * m[3][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + w * m[3][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + w * m[3][2]};
}

// A model's transform in the dotXSI file's axes: a uniform scale, turns in degrees about z, y and
// x in that order, then the move; a point of the model is given in its parent's frame by it.
struct Srt {
    double s = 1, rx = 0, ry = 0, rz = 0;
    V3 t;
    // Each axis's scale is s times its factor here: a factor below 0 mirrors, 0 flattens.
    V3 axes{1, 1, 1};
    // dotXSI 3 writes a bind pose beside the model's own transform, which must not move it.
    bool base_pose = false;

    V3 scale() const { return {s * axes.x, s * axes.y, s * axes.z}; }
    M4 matrix() const {
        const double k = std::numbers::pi / 180;
        M4 sm = identity();
        sm[0][0] = scale().x;
        sm[1][1] = scale().y;
        sm[2][2] = scale().z;
        M4 z = identity(), y = identity(), x = identity();
        z[0][0] = z[1][1] = std::cos(rz * k);
        z[0][1] = -std::sin(rz * k);
        z[1][0] = std::sin(rz * k);
        y[0][0] = y[2][2] = std::cos(ry * k);
        y[0][2] = std::sin(ry * k);
        y[2][0] = -std::sin(ry * k);
        x[1][1] = x[2][2] = std::cos(rx * k);
        x[1][2] = -std::sin(rx * k);
        x[2][1] = std::sin(rx * k);
        M4 tm = identity();
        tm[3][0] = t.x;
        tm[3][1] = t.y;
        tm[3][2] = t.z;
        return sm * z * y * x * tm;
    }
};

// A polygon: its corners' point indices, in the order the file winds them.
using Face = std::vector<int>;

std::string joined(const Face& f, const char* between, int add = 0) {
    std::string s;
    for (size_t k = 0; k < f.size(); ++k) s += (k ? between : "") + std::to_string(f[k] + add);
    return s;
}

// One sample of a morph animation: the mesh's points, and its normals and colours when it has
// them, one per point, in its model's frame.
struct MorphSample {
    std::vector<V3> points, normals, colors;
};

// A reference to a material (an index into the scene's list) given after the first blocks of
// the object's faces.
struct MaterialRef {
    int after_blocks;
    int material;
};

// A material of the ASE material list: plain (one material, with or without a diffuse map) or
// a multi-material of plain sub-materials.
struct MaterialDef {
    std::string name;
    V3 diffuse, ambient;
    std::string bitmap;  // a diffuse map when not empty
    std::vector<MaterialDef> subs;
    // The dotXSI 2 shading number: 0 the diffuse colour, otherwise lit.
    int shading = 2;
};

// A mesh of triangles in its model's frame (dotXSI axes); normals, when given, one per point.
// What only the ASE files here say: vertex colours and texture coordinates (one per point), the
// sub-material id of each face, the faces split into several MESH blocks with material
// references between them, morph samples, and the object's name (which may be another's).
struct Mesh {
    std::string name;
    std::vector<V3> points;
    std::vector<Face> faces;
    std::vector<V3> normals;
    std::vector<V3> colors;
    std::vector<std::array<double, 2>> uvs;
    std::vector<int> mtlids;
    int blocks = 1;
    std::vector<MaterialRef> refs;
    std::vector<MorphSample> samples;
    std::string object_name;
    // The dotXSI 2 material list of the mesh, and each face's index into it (one past it or
    // below 0: none).
    std::vector<MaterialDef> table;
    std::vector<int> table_faces;

    // The first face of block b (b = blocks: one past the last face).
    size_t block_start(int b) const { return faces.size() * size_t(b) / size_t(blocks); }
    const std::string& ase_name() const { return object_name.empty() ? name : object_name; }
};


struct Node {
    std::string name;
    Srt srt;
    std::vector<Mesh> meshes;
    std::vector<Node> children;
};

// A scene in the engine's axes: every mesh with its points and normals placed in the world.
struct PlacedMesh {
    const Mesh* mesh;
    std::vector<V3> points;   // engine axes
    std::vector<V3> normals;  // engine axes, unit; empty without file normals
    // The mesh's faces wound so that they face out as the file's faces do: turned round under a
    // mirroring transform.
    std::vector<Face> faces;
    // Placed through a transform without inverse: the file's normals cannot follow, and the
    // corners take their faces' normals.
    bool flat = false;
    // The morph samples placed likewise (colours as they are).
    std::vector<MorphSample> samples;
};

// The dotXSI z axis is mirrored into the engine's.
V3 engine_axes(V3 p) { return {p.x, p.y, -p.z}; }

double determinant(const M4& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// A normal through a row-vector transform: through its transposed inverse (the cofactors over
// the determinant), so that it stays square to the placed faces, at unit length.
V3 turn_normal(const M4& m, V3 n) {
    const double d = determinant(m);
    double c[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            c[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / d;
        }
    return unit({n.x * c[0][0] + n.y * c[1][0] + n.z * c[2][0], n.x * c[0][1] + n.y * c[1][1] + n.z * c[2][1],
                 n.x * c[0][2] + n.y * c[1][2] + n.z * c[2][2]});
}

void place(const Node& node, const M4& parent, std::vector<PlacedMesh>& out, bool parent_flat = false) {
    const M4 world = node.srt.matrix() * parent;
    const double d = determinant(world);
    const V3 scale = node.srt.scale();
    const bool flat = parent_flat || scale.x == 0 || scale.y == 0 || scale.z == 0;
    for (const Mesh& m : node.meshes) {
        PlacedMesh& placed = out.emplace_back();
        placed.mesh = &m;
        placed.flat = flat;
        for (const V3& p : m.points) placed.points.push_back(engine_axes(apply(world, p, 1)));
        if (!placed.flat)
            for (const V3& n : m.normals) placed.normals.push_back(engine_axes(turn_normal(world, n)));
        placed.faces = m.faces;
        if (!flat && d < 0)
            for (auto& f : placed.faces) std::reverse(f.begin(), f.end());
        for (const MorphSample& sample : m.samples) {
            MorphSample& out_sample = placed.samples.emplace_back();
            for (const V3& p : sample.points) out_sample.points.push_back(engine_axes(apply(world, p, 1)));
            if (!placed.flat)
                for (const V3& n : sample.normals) out_sample.normals.push_back(engine_axes(turn_normal(world, n)));
            out_sample.colors = sample.colors;
        }
    }
    for (const Node& c : node.children) place(c, world, out, flat);
}

std::vector<PlacedMesh> placed_meshes(const std::vector<Node>& roots) {
    std::vector<PlacedMesh> out;
    for (const Node& n : roots) place(n, identity(), out);
    return out;
}

std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", std::fabs(v) < 1e-12 ? 0.0 : v);
    return b;
}

// Siblings in file order, or the other way round.
template <class T>
std::vector<const T*> in_order(const std::vector<T>& list, bool reversed) {
    std::vector<const T*> out;
    for (const T& t : list) out.push_back(&t);
    if (reversed) std::reverse(out.begin(), out.end());
    return out;
}

// ---- writers ----

void write_xsi2_mesh(const Mesh& m, std::string& s) {
    s += "  Mesh " + m.ase_name() + " {\n    " + std::to_string(m.points.size()) + ";\n";
    for (size_t i = 0; i < m.points.size(); ++i)
        s += "    " + num(m.points[i].x) + ";" + num(m.points[i].y) + ";" + num(m.points[i].z) +
             (i + 1 < m.points.size() ? ";,\n" : ";;\n");
    s += "    " + std::to_string(m.faces.size()) + ";\n";
    for (size_t f = 0; f < m.faces.size(); ++f)
        s += "    " + std::to_string(m.faces[f].size()) + ";" + joined(m.faces[f], ",") +
             (f + 1 < m.faces.size() ? ";,\n" : ";;\n");
    if (!m.normals.empty()) {
        s += "    SI_MeshNormals {\n      " + std::to_string(m.normals.size()) + ";\n";
        for (size_t i = 0; i < m.normals.size(); ++i)
            s += "      " + num(m.normals[i].x) + ";" + num(m.normals[i].y) + ";" + num(m.normals[i].z) +
                 (i + 1 < m.normals.size() ? ";,\n" : ";;\n");
        s += "      " + std::to_string(m.faces.size()) + ";\n";
        for (size_t f = 0; f < m.faces.size(); ++f)
            s += "      " + std::to_string(f) + ";" + std::to_string(m.faces[f].size()) + ";" + joined(m.faces[f], ",") +
                 (f + 1 < m.faces.size() ? ";,\n" : ";;\n");
        s += "    }\n";
    }
    if (!m.table.empty()) {
        s += "    MeshMaterialList {\n      " + std::to_string(m.table.size()) + ";\n      " +
             std::to_string(m.faces.size()) + ";\n      ";
        for (size_t f = 0; f < m.table_faces.size(); ++f)
            s += std::to_string(m.table_faces[f]) + (f + 1 < m.table_faces.size() ? "," : ";;\n");
        for (const MaterialDef& d : m.table) {
            const auto triple = [](V3 c) { return num(c.x) + ";" + num(c.y) + ";" + num(c.z) + ";;\n"; };
            s += "      SI_Material {\n        " + num(d.diffuse.x) + ";" + num(d.diffuse.y) + ";" + num(d.diffuse.z) +
                 ";1;;\n        8;\n        " + triple({0.5, 0.5, 0.5}) + "        " + triple({0.1, 0.1, 0.1}) +
                 "        " + std::to_string(d.shading) + ";\n        " + triple(d.ambient) + "      }\n";
        }
        s += "    }\n";
    }
    if (!m.uvs.empty()) {
        // A texture vertex per point, which each corner names by its point's index.
        s += "    SI_MeshTextureCoords {\n      " + std::to_string(m.uvs.size()) + ";\n";
        for (size_t i = 0; i < m.uvs.size(); ++i)
            s += "      " + num(m.uvs[i][0]) + ";" + num(m.uvs[i][1]) + (i + 1 < m.uvs.size() ? ";,\n" : ";;\n");
        s += "      " + std::to_string(m.faces.size()) + ";\n";
        for (size_t f = 0; f < m.faces.size(); ++f)
            s += "      " + std::to_string(f) + ";" + std::to_string(m.faces[f].size()) + ";" + joined(m.faces[f], ",") +
                 (f + 1 < m.faces.size() ? ";,\n" : ";;\n");
        s += "    }\n";
    }
    s += "  }\n";
}

void open_xsi2_frame(const Node& n, std::string& s) {
    s += "Frame frm-" + n.name + " {\n  FrameTransformMatrix {\n   ";
    const M4 m = n.srt.matrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) s += num(m[r][c]) + (r == 3 && c == 3 ? ";;\n" : ",");
    s += "  }\n";
}

void write_xsi3_mesh(const Mesh& m, std::string& s) {
    const bool normals = !m.normals.empty(), colors = !m.colors.empty(), uvs = !m.uvs.empty();
    s += "  SI_Mesh MSH-" + m.ase_name() + " {\n    SI_Shape SHP-" + m.ase_name() + " {\n      " +
         std::to_string(1 + normals + colors + uvs) + ",\n      \"ORDERED\",\n      " + std::to_string(m.points.size()) +
         ",\n      \"POSITION\",\n";
    for (const V3& p : m.points) s += "      " + num(p.x) + "," + num(p.y) + "," + num(p.z) + ",\n";
    if (normals) {
        s += "      " + std::to_string(m.normals.size()) + ",\n      \"NORMAL\",\n";
        for (const V3& p : m.normals) s += "      " + num(p.x) + "," + num(p.y) + "," + num(p.z) + ",\n";
    }
    if (colors) {
        s += "      " + std::to_string(m.colors.size()) + ",\n      \"COLOR\",\n";
        for (const V3& c : m.colors) s += "      " + num(c.x) + "," + num(c.y) + "," + num(c.z) + ",1,\n";
    }
    if (uvs) {
        s += "      " + std::to_string(m.uvs.size()) + ",\n      \"TEX_COORD_UV\",\n      \"Texture_Projection\",\n";
        for (const auto& t : m.uvs) s += "      " + num(t[0]) + "," + num(t[1]) + ",\n";
    }
    // The corners' lists name each kind by its point's index.
    std::string kinds = normals ? "NORMAL" : "";
    if (colors) kinds += std::string(kinds.empty() ? "" : "|") + "COLOR";
    if (uvs) kinds += std::string(kinds.empty() ? "" : "|") + "TEX_COORD_UV";
    const int lists = 1 + normals + colors + uvs;
    // Triangles as a triangle list; any other polygon makes it a polygon list, which gives each
    // polygon's corner count first.
    const bool triangles =
        std::all_of(m.faces.begin(), m.faces.end(), [](const Face& f) { return f.size() == 3; });
    s += std::string("    }\n    ") + (triangles ? "SI_TriangleList" : "SI_PolygonList") + " {\n      " +
         std::to_string(m.faces.size()) + ",\n      \"" + kinds + "\",\n";
    if (!triangles) {
        size_t corners = 0;
        for (const Face& f : m.faces) corners += f.size();
        s += "      " + std::to_string(corners) + ",\n";
        for (const Face& f : m.faces) s += "      " + std::to_string(f.size()) + ",\n";
    }
    for (int list = 0; list < lists; ++list)
        for (const auto& f : m.faces) s += "      " + joined(f, ",") + ",\n";
    s += "    }\n  }\n";
}

void open_xsi3_model(const Node& n, std::string& s) {
    const V3 scale = n.srt.scale();
    const std::string own = "  SI_Transform SRT-" + n.name + " {\n    " + num(scale.x) + "," + num(scale.y) + "," +
                            num(scale.z) + ", " + num(n.srt.rx) + "," + num(n.srt.ry) + "," + num(n.srt.rz) + ", " +
                            num(n.srt.t.x) + "," + num(n.srt.t.y) + "," + num(n.srt.t.z) + ",\n  }\n";
    // A bind pose of its own values, before or after the model's transform.
    const std::string pose = "  SI_Transform BASEPOSE-" + n.name + " {\n    2,0.5,3, 10,20,30, 7,8,9,\n  }\n";
    s += "SI_Model MDL-" + n.name + " {\n";
    if (!n.srt.base_pose) s += own;
    else if (n.name.size() % 2) s += own + pose;
    else s += pose + own;
}

// The two dotXSI versions: a header, a model's block up to its transform, a mesh.
struct XSIVersion {
    const char* header;
    void (*open)(const Node&, std::string&);
    void (*mesh)(const Mesh&, std::string&);
};

void write_xsi_node(const XSIVersion& version, const Node& n, bool reversed, std::string& s) {
    // The transform stays first: it is the model's own; meshes and models inside change places.
    version.open(n, s);
    std::string meshes, children;
    for (const Mesh* mesh : in_order(n.meshes, reversed)) version.mesh(*mesh, meshes);
    for (const Node* c : in_order(n.children, reversed)) write_xsi_node(version, *c, reversed, children);
    s += reversed ? children + meshes : meshes + children;
    s += "}\n";
}

std::string write_xsi(const XSIVersion& version, const std::vector<Node>& roots, bool reversed) {
    std::string s = version.header;
    for (const Node* n : in_order(roots, reversed)) write_xsi_node(version, *n, reversed, s);
    return s;
}

std::string xsi2(const std::vector<Node>& roots, bool reversed) {
    return write_xsi({"xsi 0101txt 0032\n\n", &open_xsi2_frame, &write_xsi2_mesh}, roots, reversed);
}
std::string xsi3(const std::vector<Node>& roots, bool reversed) {
    return write_xsi({"xsi 0300txt 0032\n\n", &open_xsi3_model, &write_xsi3_mesh}, roots, reversed);
}

// The ASE file's (x, y, z) is the engine's (x, z, y); its objects are placed in the world.
std::string ase_triple(V3 e) { return num(e.x) + "\t" + num(e.z) + "\t" + num(e.y); }

// One MESH block: vertices (engine axes), faces when not a frame, normals when given.
std::string ase_mesh(const std::vector<V3>& points, const std::vector<Face>* faces,
                     const std::vector<V3>& normals, const std::vector<Face>& normal_faces,
                     int time) {
    std::string s = "\t*MESH {\n\t\t*TIMEVALUE " + std::to_string(time) + "\n\t\t*MESH_NUMVERTEX " +
                    std::to_string(points.size()) + "\n\t\t*MESH_VERTEX_LIST {\n";
    for (size_t i = 0; i < points.size(); ++i)
        s += "\t\t\t*MESH_VERTEX " + std::to_string(i) + "\t" + ase_triple(points[i]) + "\n";
    s += "\t\t}\n";
    if (faces) {
        s += "\t\t*MESH_FACE_LIST {\n";
        for (size_t f = 0; f < faces->size(); ++f)
            s += "\t\t\t*MESH_FACE " + std::to_string(f) + ":\tA: " + std::to_string((*faces)[f][0]) +
                 " B: " + std::to_string((*faces)[f][1]) + " C: " + std::to_string((*faces)[f][2]) +
                 " AB: 1 BC: 1 CA: 1\t*MESH_SMOOTHING 1\t*MESH_MTLID 0\n";
        s += "\t\t}\n";
    }
    if (!normals.empty()) {
        s += "\t\t*MESH_NORMALS {\n";
        for (size_t f = 0; f < normal_faces.size(); ++f) {
            s += "\t\t\t*MESH_FACENORMAL " + std::to_string(f) + "\t0\t0\t1\n";
            for (int c : normal_faces[f])
                s += "\t\t\t\t*MESH_VERTEXNORMAL " + std::to_string(c) + "\t" + ase_triple(normals[size_t(c)]) + "\n";
        }
        s += "\t\t}\n";
    }
    return s + "\t}\n";
}

std::string ase_object(const std::string& name, const std::string& body) {
    return "*GEOMOBJECT {\n\t*NODE_NAME \"" + name + "\"\n\t*NODE_TM {\n\t\t*NODE_NAME \"" + name +
           "\"\n\t\t*TM_ROW0 1\t0\t0\n\t\t*TM_ROW1 0\t1\t0\n\t\t*TM_ROW2 0\t0\t1\n\t\t*TM_ROW3 0\t0\t0\n\t}\n" + body +
           "}\n";
}

std::string ase_header() {
    return "*3DSMAX_ASCIIEXPORT\t200\n*COMMENT \"written by the cross-format test\"\n*SCENE {\n"
           "\t*SCENE_FILENAME \"cross.max\"\n}\n";
}

std::string ase(const std::vector<Node>& roots, bool reversed) {
    std::vector<std::string> objects;
    for (const PlacedMesh& m : placed_meshes(roots))
        objects.push_back(ase_object(m.mesh->name, ase_mesh(m.points, &m.faces, m.normals, m.faces, 0)));
    if (reversed) std::reverse(objects.begin(), objects.end());
    std::string s = ase_header();
    for (const std::string& o : objects) s += o;
    return s;
}

// ---- the ASE file of a random scene: materials, colours, texture coordinates, blocks, morphs ----

std::string ase_color(V3 c) { return num(c.x) + "\t" + num(c.y) + "\t" + num(c.z); }

struct Scene {
    std::vector<Node> roots;
    std::vector<MaterialDef> materials;
    // The ASE file puts the objects of each root in a GROUP, those of its first child's models in
    // a GROUP inside it.
    bool groups = false;
};

std::string ase_material(const MaterialDef& d, const std::string& keyword, int index, const std::string& tabs) {
    std::string s = tabs + "*" + keyword + " " + std::to_string(index) + " {\n" + tabs + "\t*MATERIAL_NAME \"" + d.name +
                    "\"\n" + tabs + "\t*MATERIAL_CLASS \"" + (d.subs.empty() ? "Standard" : "Multi/Sub-Object") +
                    "\"\n" + tabs + "\t*MATERIAL_AMBIENT " + ase_color(d.ambient) + "\n" + tabs +
                    "\t*MATERIAL_DIFFUSE " + ase_color(d.diffuse) + "\n" + tabs + "\t*MATERIAL_SPECULAR 0.9\t0.9\t0.9\n" +
                    tabs + "\t*MATERIAL_SHADING Blinn\n";
    if (!d.bitmap.empty())
        s += tabs + "\t*MAP_DIFFUSE {\n" + tabs + "\t\t*MAP_NAME \"map of " + d.name + "\"\n" + tabs +
             "\t\t*MAP_CLASS \"Bitmap\"\n" + tabs + "\t\t*BITMAP \"" + d.bitmap + "\"\n" + tabs +
             "\t\t*UVW_U_OFFSET 0.25\n" + tabs + "\t\t*UVW_V_TILING 2\n" + tabs + "\t}\n";
    if (!d.subs.empty()) s += tabs + "\t*NUMSUBMTLS " + std::to_string(d.subs.size()) + "\n";
    for (size_t i = 0; i < d.subs.size(); ++i) s += ase_material(d.subs[i], "SUBMATERIAL", int(i), tabs + "\t");
    return s + tabs + "}\n";
}

// The faces of block b of a placed mesh as one MESH block; the first block also holds the
// object's points, texture vertices and colours, which the faces of every block index.
std::string ase_block(const PlacedMesh& m, int b) {
    const Mesh& mesh = *m.mesh;
    const size_t from = mesh.block_start(b), to = mesh.block_start(b + 1);
    const auto corners = [&](size_t f) {
        return joined(m.faces[f], "\t");
    };
    std::string s = "\t*MESH {\n\t\t*TIMEVALUE 0\n";
    if (b == 0) {
        s += "\t\t*MESH_NUMVERTEX " + std::to_string(m.points.size()) + "\n\t\t*MESH_VERTEX_LIST {\n";
        for (size_t i = 0; i < m.points.size(); ++i)
            s += "\t\t\t*MESH_VERTEX " + std::to_string(i) + "\t" + ase_triple(m.points[i]) + "\n";
        s += "\t\t}\n";
    }
    s += "\t\t*MESH_NUMFACES " + std::to_string(to - from) + "\n\t\t*MESH_FACE_LIST {\n";
    for (size_t f = from; f < to; ++f)
        s += "\t\t\t*MESH_FACE " + std::to_string(f) + ":\tA: " + std::to_string(m.faces[f][0]) +
             " B: " + std::to_string(m.faces[f][1]) + " C: " + std::to_string(m.faces[f][2]) +
             " AB: 1 BC: 1 CA: 1\t*MESH_SMOOTHING 1\t*MESH_MTLID " +
             std::to_string(f < mesh.mtlids.size() ? mesh.mtlids[f] : 0) + "\n";
    s += "\t\t}\n";
    if (!mesh.uvs.empty()) {
        if (b == 0) {
            s += "\t\t*MESH_NUMTVERTEX " + std::to_string(mesh.uvs.size()) + "\n\t\t*MESH_TVERTLIST {\n";
            for (size_t i = 0; i < mesh.uvs.size(); ++i)
                s += "\t\t\t*MESH_TVERT " + std::to_string(i) + "\t" + num(mesh.uvs[i][0]) + "\t" + num(mesh.uvs[i][1]) + "\t0\n";
            s += "\t\t}\n";
        }
        s += "\t\t*MESH_TFACELIST {\n";
        for (size_t f = from; f < to; ++f) s += "\t\t\t*MESH_TFACE " + std::to_string(f) + "\t" + corners(f) + "\n";
        s += "\t\t}\n";
    }
    if (!mesh.colors.empty()) {
        if (b == 0) {
            s += "\t\t*MESH_NUMCVERTEX " + std::to_string(mesh.colors.size()) + "\n\t\t*MESH_CVERTLIST {\n";
            for (size_t i = 0; i < mesh.colors.size(); ++i)
                s += "\t\t\t*MESH_VERTCOL " + std::to_string(i) + "\t" + ase_color(mesh.colors[i]) + "\n";
            s += "\t\t}\n";
        }
        s += "\t\t*MESH_CFACELIST {\n";
        for (size_t f = from; f < to; ++f) s += "\t\t\t*MESH_CFACE " + std::to_string(f) + "\t" + corners(f) + "\n";
        s += "\t\t}\n";
    }
    if (!m.normals.empty()) {
        s += "\t\t*MESH_NORMALS {\n";
        for (size_t f = from; f < to; ++f) {
            s += "\t\t\t*MESH_FACENORMAL " + std::to_string(f) + "\t0\t0\t1\n";
            for (int c : m.faces[f])
                s += "\t\t\t\t*MESH_VERTEXNORMAL " + std::to_string(c) + "\t" + ase_triple(m.normals[size_t(c)]) + "\n";
        }
        s += "\t\t}\n";
    }
    return s + "\t}\n";
}

// A sample of a morph animation: a MESH of the object's points, with its normals and colours.
std::string ase_sample(const PlacedMesh& m, const MorphSample& sample, int time) {
    std::string s = ase_mesh(sample.points, nullptr, sample.normals, m.faces, time);
    if (!sample.colors.empty()) {
        std::string colors = "\t\t*MESH_CVERTLIST {\n";
        for (size_t i = 0; i < sample.colors.size(); ++i)
            colors += "\t\t\t*MESH_VERTCOL " + std::to_string(i) + "\t" + ase_color(sample.colors[i]) + "\n";
        s.insert(s.rfind("\t}\n"), colors + "\t\t}\n");
    }
    return s;
}

std::string ase_scene(const Scene& scene) {
    std::string s = ase_header();
    if (!scene.materials.empty()) {
        s += "*MATERIAL_LIST {\n\t*MATERIAL_COUNT " + std::to_string(scene.materials.size()) + "\n";
        for (size_t i = 0; i < scene.materials.size(); ++i) s += ase_material(scene.materials[i], "MATERIAL", int(i), "\t");
        s += "}\n";
    }
    const std::vector<PlacedMesh> placed = placed_meshes(scene.roots);
    // Where each root's objects begin and end, and those of its first child.
    std::vector<size_t> group_start, group_end, inner_start, inner_end;
    for (size_t r = 0, at = 0; r < scene.roots.size(); ++r) {
        const Node& root = scene.roots[r];
        group_start.push_back(at);
        inner_start.push_back(at + root.meshes.size());
        inner_end.push_back(inner_start.back() + (root.children.empty() ? 0 : placed_meshes({root.children[0]}).size()));
        at += placed_meshes({root}).size();
        group_end.push_back(at);
    }
    const auto opening = [&](const std::vector<size_t>& starts, const std::vector<size_t>& ends, size_t i) {
        for (size_t r = 0; r < starts.size(); ++r)
            if (starts[r] == i && ends[r] > starts[r]) return true;
        return false;
    };
    const auto closing = [&](const std::vector<size_t>& starts, const std::vector<size_t>& ends, size_t i) {
        for (size_t r = 0; r < starts.size(); ++r)
            if (ends[r] == i + 1 && ends[r] > starts[r]) return true;
        return false;
    };
    for (size_t i = 0; i < placed.size(); ++i) {
        const PlacedMesh& m = placed[i];
        const Mesh& mesh = *m.mesh;
        if (scene.groups && opening(group_start, group_end, i)) s += "*GROUP \"group" + std::to_string(i) + "\" {\n";
        if (scene.groups && opening(inner_start, inner_end, i)) s += "*GROUP \"inner" + std::to_string(i) + "\" {\n";
        std::string body;
        const auto refs_after = [&](int blocks) {
            for (const MaterialRef& r : mesh.refs)
                if (r.after_blocks == blocks) body += "\t*MATERIAL_REF " + std::to_string(r.material) + "\n";
        };
        for (int b = 0; b < mesh.blocks; ++b) {
            refs_after(b);
            body += ase_block(m, b);
        }
        if (!m.samples.empty()) {
            body += "\t*MESH_ANIMATION {\n";
            for (size_t f = 0; f < m.samples.size(); ++f) body += ase_sample(m, m.samples[f], 160 * int(f));
            body += "\t}\n";
        }
        refs_after(mesh.blocks);
        s += ase_object(mesh.ase_name(), body);
        if (scene.groups && closing(inner_start, inner_end, i)) s += "}\n";
        if (scene.groups && closing(group_start, group_end, i)) s += "}\n";
    }
    return s;
}

// The DXF file's (x, y, z) is the engine's (x, -y, z); a polyface mesh per mesh, named by its layer.
std::string dxf(const std::vector<Node>& roots, bool reversed) {
    std::vector<std::string> polylines;
    for (const PlacedMesh& m : placed_meshes(roots)) {
        const std::string layer = "8\n" + m.mesh->name + "\n";
        std::string s = "0\nPOLYLINE\n" + layer + "66\n1\n70\n64\n71\n" + std::to_string(m.points.size()) +
                        "\n72\n" + std::to_string(m.faces.size()) + "\n";
        for (const V3& p : m.points)
            s += "0\nVERTEX\n" + layer + "10\n" + num(p.x) + "\n20\n" + num(-p.y) + "\n30\n" + num(p.z) + "\n70\n192\n";
        for (const auto& f : m.faces)
        {
            s += "0\nVERTEX\n" + layer + "10\n0\n20\n0\n30\n0\n70\n128\n";
            for (size_t k = 0; k < f.size(); ++k) s += std::to_string(71 + k) + "\n" + std::to_string(f[k] + 1) + "\n";
        }
        polylines.push_back(s + "0\nSEQEND\n");
    }
    if (reversed) std::reverse(polylines.begin(), polylines.end());
    std::string s = "0\nSECTION\n2\nENTITIES\n";
    for (const std::string& p : polylines) s += p;
    return s + "0\nENDSEC\n0\nEOF\n";
}

struct Format {
    const char* name;
    std::string (*write)(const std::vector<Node>&, bool);
    bool normals;         // can say file normals
    size_t most_corners;  // of a polygon; 0: any number
};
const Format formats[] = {
    {"dotXSI 2", &xsi2, true, 0}, {"dotXSI 3", &xsi3, true, 0}, {"ASE", &ase, true, 3}, {"DXF", &dxf, false, 4}};

// The nodes with every polygon of more than most corners cut into a fan of triangles from its
// first corner, each taking its sub-material id.
void split_polygons(std::vector<Node>& nodes, size_t most) {
    for (Node& n : nodes) {
        for (Mesh& m : n.meshes) {
            std::vector<Face> faces;
            std::vector<int> ids;
            for (size_t f = 0; f < m.faces.size(); ++f) {
                const Face& face = m.faces[f];
                const int id = f < m.mtlids.size() ? m.mtlids[f] : 0;
                if (face.size() <= most) {
                    faces.push_back(face);
                    ids.push_back(id);
                    continue;
                }
                for (size_t k = 1; k + 1 < face.size(); ++k) {
                    faces.push_back({face[0], face[k], face[k + 1]});
                    ids.push_back(id);
                }
            }
            m.faces = std::move(faces);
            if (!m.mtlids.empty()) m.mtlids = std::move(ids);
        }
        split_polygons(n.children, most);
    }
}

// ---- comparison ----

std::string key(double x, double y, double z, int digits) {
    const double zero = 0.5 * std::pow(10.0, -digits);
    const auto part = [&](double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%.*f", digits, std::fabs(v) < zero ? 0.0 : v);
        return std::string(b);
    };
    return "(" + part(x) + " " + part(y) + " " + part(z) + ")";
}
std::string point_key(V3 p) { return key(p.x, p.y, p.z, 3); }
std::string normal_key(V3 n) {
    const V3 u = unit(n);
    return key(u.x, u.y, u.z, 2);
}

// A shape as text that no order of points or polygons changes: its points sorted, and its
// polygons sorted, each a list of corners (place and unit normal) that starts at its least.
struct Canon {
    std::vector<std::string> points, polygons;
    bool operator<(const Canon& o) const { return std::tie(points, polygons) < std::tie(o.points, o.polygons); }
    bool operator==(const Canon& o) const = default;
};

std::string polygon_key(std::vector<std::string> corners) {
    std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()), corners.end());
    std::string s;
    for (const std::string& c : corners) s += c;
    return s;
}

void sort_canon(Canon& c) {
    std::sort(c.points.begin(), c.points.end());
    std::sort(c.polygons.begin(), c.polygons.end());
}

Canon canon_of(const Vemo3DShape& s) {
    Canon c;
    for (const Vemo3DPoint& p : s.points) c.points.push_back(point_key({p.x, p.y, p.z}));
    for (const Vemo3DPolygon& polygon : s.polygons) {
        std::vector<std::string> corners;
        for (const Vemo3DPolygonVertex& v : polygon.vertices) {
            const Vemo3DPoint& p = s.points.at(v.point);
            const Vemo3DVector n = v.normal < s.normals.size() ? s.normals[v.normal] : Vemo3DVector(9, 9, 9, 0);
            corners.push_back(point_key({p.x, p.y, p.z}) + normal_key({n.x, n.y, n.z}));
        }
        c.polygons.push_back(polygon_key(corners));
    }
    sort_canon(c);
    return c;
}

// What a placed mesh must become: its used points, and its corners with the file's normals or,
// without them, the face's normal (the engine's: from corner 0 to 2 crossed with 0 to 1).
void add_expected(const PlacedMesh& m, Canon& c) {
    std::vector<bool> used(m.points.size(), false);
    for (const auto& f : m.faces) {
        const V3 face = unit(cross(m.points[size_t(f[2])] - m.points[size_t(f[0])], m.points[size_t(f[1])] - m.points[size_t(f[0])]));
        std::vector<std::string> corners;
        for (int k : f) {
            used[size_t(k)] = true;
            corners.push_back(point_key(m.points[size_t(k)]) + normal_key(m.normals.empty() ? face : m.normals[size_t(k)]));
        }
        c.polygons.push_back(polygon_key(corners));
    }
    for (size_t i = 0; i < used.size(); ++i)
        if (used[i]) c.points.push_back(point_key(m.points[i]));
}

// The shapes an object mode gives: one for every mesh in mode 0, one per mesh otherwise (none of
// the files here groups its objects).
std::vector<Canon> expected_shapes(const std::vector<Node>& roots, VemoLong mode) {
    std::vector<Canon> out;
    for (const PlacedMesh& m : placed_meshes(roots)) {
        if (mode != 0 || out.empty()) out.emplace_back();
        add_expected(m, out.back());
    }
    for (Canon& c : out) sort_canon(c);
    std::sort(out.begin(), out.end());
    return out;
}

std::string differences(const Canon& want, const Canon& got) {
    std::string s;
    const auto diff = [&s](const std::vector<std::string>& a, const std::vector<std::string>& b, const char* what) {
        std::vector<std::string> only;
        std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only));
        for (const std::string& o : only) s += std::string("  ") + what + " " + o + "\n";
    };
    diff(want.points, got.points, "missing point");
    diff(got.points, want.points, "extra point");
    diff(want.polygons, got.polygons, "missing polygon");
    diff(got.polygons, want.polygons, "extra polygon");
    return s;
}

class ModelCrossFormat : public XSIImportFixture {
protected:
    std::vector<Canon> imported_shapes() {
        std::vector<Canon> out;
        for (Vemo3DShape* s : all<Vemo3DShape>()) out.push_back(canon_of(*s));
        std::sort(out.begin(), out.end());
        return out;
    }

    // The scene in every format that can say it, in both orders and every object mode.
    void expect_same_shapes(const std::vector<Node>& roots) {
        bool normals = false;
        for (const PlacedMesh& m : placed_meshes(roots)) normals |= !m.normals.empty();
        for (const Format& format : formats) {
            if (normals && !format.normals) continue;
            for (const bool reversed : {false, true})
                for (const VemoLong mode : {0, 1, 2}) {
                    SCOPED_TRACE(testing::Message() << format.name << (reversed ? ", blocks reversed" : "")
                                                    << ", object mode " << mode);
                    close_database();
                    open_database();
                    Vemo3DShapeConverter::obj_conv_mode = mode;
                    const std::string text = format.write(roots, reversed);
                    import(text);
                    const std::vector<Canon> want = expected_shapes(roots, mode), got = imported_shapes();
                    ASSERT_EQ(got.size(), want.size()) << text;
                    // Each shape the scene asks for that did not come, told against one that came
                    // instead.
                    std::vector<Canon> missing, extra;
                    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
                    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
                    for (size_t i = 0; i < missing.size(); ++i)
                        ADD_FAILURE() << "a shape differs:\n"
                                      << differences(missing[i], i < extra.size() ? extra[i] : Canon{});
                    expect_sound_database();
                }
        }
    }
};

// A mesh of points and faces only, with normals when given.
Mesh plain_mesh(const std::string& name, std::vector<V3> points, std::vector<Face> faces, std::vector<V3> normals) {
    Mesh m;
    m.name = name;
    m.points = std::move(points);
    m.faces = std::move(faces);
    m.normals = std::move(normals);
    return m;
}

// A triangle in the plane z = 0 of its model.
Mesh triangle(const std::string& name, V3 a, V3 b, V3 c, bool normals) {
    Mesh m = plain_mesh(name, {a, b, c}, {{0, 1, 2}}, {});
    if (normals) m.normals = {{0, 0.6, 0.8}, {0, 0.6, 0.8}, {0.6, 0, 0.8}};
    return m;
}

// A body turned a quarter about z, scaled by 2 and moved, carrying a wheel moved by 1 in x and
// turned a quarter about y, which carries a nut; beside it a model without a transform.
std::vector<Node> vehicle(bool normals) {
    Node nut{"nut", {1, 0, 0, 0, {0, 0, 1}}, {triangle("nutmesh", {0, 0, 2}, {1, 0, 2}, {0, 1, 2}, normals)}, {}};
    Node wheel{"wheel", {1, 0, 90, 0, {1, 0, 0}}, {triangle("wheelmesh", {0, 0, 2}, {1, 0, 2}, {0, 1, 2}, normals)}, {nut}};
    Node body{"body", {2, 0, 0, 90, {0, 3, 0}}, {triangle("bodymesh", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, normals)}, {wheel}};
    Node plain{"plain", {}, {triangle("plainmesh", {5, 5, 5}, {6, 5, 5}, {5, 6, 5}, normals)}, {}};
    return {body, plain};
}

TEST_F(ModelCrossFormat, NestedModelsPlaceEveryPointAlike) {
    {
        SCOPED_TRACE("without normals");
        expect_same_shapes(vehicle(false));
    }
    {
        SCOPED_TRACE("with normals");
        expect_same_shapes(vehicle(true));
    }
}

// A floor whose file normals lean away from its face, and a wall that gives none, in one shape:
// the floor keeps its normals and the wall's corners get their face's.
TEST_F(ModelCrossFormat, MeshesWithAndWithoutNormalsInOneShape) {
    const Mesh floor = plain_mesh("floor", {{0, 0, 0}, {4, 0, 0}, {4, 0, -4}, {0, 0, -4}}, {{0, 1, 2}, {0, 2, 3}},
                                  {{0, 0.6, 0.8}, {0.6, 0.8, 0}, {0, 0.8, -0.6}, {-0.6, 0.8, 0}});
    const Mesh wall = plain_mesh("wall", {{0, 1, -6}, {4, 1, -6}, {4, 3, -6}, {0, 3, -6}}, {{0, 1, 2}, {0, 2, 3}}, {});
    expect_same_shapes({Node{"room", {}, {floor}, {}}, Node{"side", {}, {wall}, {}}});
    SCOPED_TRACE("both in one model");
    expect_same_shapes({Node{"room", {}, {floor, wall}, {}}});
}

// A mesh with a vertex that no face uses, beside one that uses every vertex.
TEST_F(ModelCrossFormat, VertexNoFaceUsesGoesAlike) {
    for (const bool normals : {false, true}) {
        SCOPED_TRACE(normals ? "with normals" : "without normals");
        Mesh loose = triangle("loose", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, normals);
        loose.points.insert(loose.points.begin(), V3{7, 7, 7});
        for (auto& f : loose.faces)
            for (int& k : f) ++k;
        if (normals) loose.normals.insert(loose.normals.begin(), V3{0, 1, 0});
        const Mesh whole = triangle("whole", {3, 0, 0}, {4, 0, 0}, {3, 1, 0}, normals);
        expect_same_shapes({Node{"a", {}, {loose}, {}}, Node{"b", {}, {whole}, {}}});
    }
}

// ---- morph frames (only the ASE importer reads animation) ----

class ModelCrossFormatMorph : public ModelCrossFormat {
protected:
    // An animated object: frame f moves every vertex up by f. Vertex 3 is used by no face and
    // vertex 4 only by a face with a repeated corner, which is dropped. Beside it, before or
    // after, an object that does not move: in object mode 0 its points share the shape.
    static std::string animated_ase(bool normals, bool reversed) {
        const std::vector<V3> rest = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {5, 5, 5}, {2, 0, 2}};
        const std::vector<Face> faces = {{0, 1, 2}, {1, 4, 4}};
        std::vector<V3> n;
        if (normals) n = {{0, 1, 0}, {0, 0.8, 0.6}, {0.6, 0.8, 0}, {0, 1, 0}, {0, 1, 0}};
        std::string body = ase_mesh(rest, &faces, n, faces, 0) + "\t*MESH_ANIMATION {\n";
        for (int f = 0; f < 3; ++f) {
            std::vector<V3> moved;
            for (const V3& p : rest) moved.push_back(p + V3{0, double(f), 0});
            body += ase_mesh(moved, nullptr, n, faces, 160 * f);
        }
        body += "\t}\n";
        const std::vector<Face> one_face = {{0, 1, 2}};
        std::vector<V3> still_normals;
        if (normals) still_normals = {{0, 1, 0}, {0.6, 0.8, 0}, {0, 0.8, 0.6}};
        const std::string still =
            ase_object("still", ase_mesh({{9, 0, 0}, {10, 0, 0}, {9, 0, 1}}, &one_face, still_normals, one_face, 0));
        const std::string flag = ase_object("flag", body);
        return ase_header() + (reversed ? still + flag : flag + still);
    }

    // Every frame of the definition, laid over the shape's lists, as long as them: frame vertex k
    // the shape's point k, moved up by the frame's number when it is the animated object's, and the frame's normals
    // the shape's.
    void expect_frames_follow(const std::pair<VemoLong, VemoLong>& definition_and_shape, bool normals) {
        VemoDBLockGuard<Vemo3DMorphAnimDef> def(get<Vemo3DMorphAnimDef>(definition_and_shape.first));
        VemoDBLockGuard<Vemo3DShape> shape(get<Vemo3DShape>(definition_and_shape.second));
        ASSERT_TRUE(def);
        ASSERT_TRUE(shape);
        const bool shared = Vemo3DShapeConverter::obj_conv_mode == 0;
        EXPECT_EQ(shape->points.size(), shared ? 6u : 3u);
        ASSERT_EQ(def->sequences.size(), 1u);
        ASSERT_EQ(def->sequences[0]->size(), 3u);
        for (VemoLong f = 0; f < 3; ++f) {
            SCOPED_TRACE(testing::Message() << "frame " << f);
            auto* frame = dynamic_cast<Vemo3DMorphAnimFrame*>(def->frame_at(0, f));
            ASSERT_NE(frame, nullptr);
            // A frame's list laid over the shape's, as the player draws it: a frame of a shape
            // of several objects holds a part of the shape's lists.
            const auto laid = [](const auto& list, const Vemo3DMorphAnimFrame::Part& part, const auto& shape_list) {
                EXPECT_TRUE(part.fits(list.size(), shape_list.size()))
                    << list.size() << " entries from " << part.first << " of " << part.total << " for " << shape_list.size();
                auto out = shape_list;
                if (part.fits(list.size(), shape_list.size()))
                    vrf_morph_lay(shape_list, list, part.whole() ? 0 : size_t(part.first), out);
                return out;
            };
            const std::vector<Vemo3DPoint> vertices = laid(frame->vertices, frame->vertex_part, shape->points);
            ASSERT_EQ(vertices.size(), shape->points.size());
            for (size_t k = 0; k < shape->points.size(); ++k) {
                const Vemo3DPoint& p = shape->points[k];
                const Vemo3DPoint& v = vertices[k];
                // The still object's points lie at x 9 and beyond.
                const double up = p.x < 8 ? double(f) : 0.0;
                EXPECT_EQ(point_key({v.x, v.y, v.z}), point_key({p.x, p.y + up, p.z})) << k;
            }
            if (!normals) continue;
            const std::vector<Vemo3DVector> frame_normals = laid(frame->normals, frame->normal_part, shape->normals);
            ASSERT_EQ(frame_normals.size(), shape->normals.size());
            for (size_t k = 0; k < shape->normals.size(); ++k) {
                const Vemo3DVector& a = frame_normals[k];
                const Vemo3DVector& b = shape->normals[k];
                EXPECT_EQ(normal_key({a.x, a.y, a.z}), normal_key({b.x, b.y, b.z})) << k;
            }
        }
    }
};

TEST_F(ModelCrossFormatMorph, FramesStayInStepWithThePoints) {
    for (const bool normals : {false, true})
        for (const bool reversed : {false, true})
            for (const VemoLong mode : {0, 1, 2}) {
                SCOPED_TRACE(testing::Message() << (normals ? "with normals" : "without normals")
                                                << (reversed ? ", objects reversed" : "") << ", object mode " << mode);
                close_database();
                open_database();
                Vemo3DShapeConverter::obj_conv_mode = mode;
                Vemo3DShapeConverter::anim_conv_mode = 1;
                import(animated_ase(normals, reversed));
                ASSERT_EQ(Vemo3DShapeConverter::related_morphdefs.size(), 1u);
                expect_frames_follow(Vemo3DShapeConverter::related_morphdefs[0], normals);
                expect_sound_database();
            }
}


// ---- random scenes ----

// Scenes drawn at random: hierarchies 1 to 5 deep of models turned about every axis, scaled
// unevenly, now and then mirrored or flattened along an axis, some with a bind pose beside their
// own transform; meshes of separate flat convex polygons of 3 to 6 corners (each face on points
// of its own, so that a normal made from the faces is the face's own) with or without file
// normals, and with vertices no face uses. The ASE file says more: a material list of plain
// materials and multi-materials, some with a diffuse map; vertex colours on no object, some or
// all; texture coordinates on some; faces spread over several MESH blocks with MATERIAL_REF
// lines before, between and after them; morph samples; objects named as the one before them;
// now and then the objects of each root in a GROUP, with its first child's in a GROUP inside.
// Each is written in every format (a polygon of more corners than the format can say as a fan
// of triangles), imported in every object mode and under each conv_flags bit, and compared with
// the model of the scene within rounding: every point in its place, every corner's normal of
// unit length and in the direction the model gives, every face wound as the model says; in ASE
// also every corner's texture coordinates, material and the colour it is drawn in, the maps
// listed for the texture import, and with animations read every frame's points, normals and
// colours as they are played.
class SceneDraw {
public:
    explicit SceneDraw(uint32_t seed) : rng_(seed) {}

    Scene scene() {
        meshes_ = 0;
        last_name_.clear();
        Scene out;
        const int materials = pick(4);
        for (int i = 0; i < materials; ++i) {
            MaterialDef& d = out.materials.emplace_back(material("mat" + std::to_string(i)));
            if (pick(3) == 0)
                for (int k = 1 + pick(3); k > 0; --k) d.subs.push_back(material(d.name + "sub" + std::to_string(k)));
        }
        materials_ = materials;
        // Vertex colours on no object, on some or on all.
        colors_ = pick(3);
        const int count = 1 + pick(2);
        for (int i = 0; i < count; ++i) out.roots.push_back(node(1 + pick(5)));
        out.groups = pick(2) == 0;
        return out;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
    // Values of a few decimals, as files carry them.
    double round(double v, double step) { return std::round(v / step) * step; }

    V3 color() { return {round(uniform(0, 1), 0.05), round(uniform(0, 1), 0.05), round(uniform(0, 1), 0.05)}; }
    MaterialDef material(const std::string& name) {
        MaterialDef d{name, color(), color(), {}, {}};
        if (pick(2) == 0) d.bitmap = name + ".png";
        return d;
    }

    Srt transform() {
        Srt t;
        t.s = 1;
        t.rx = round(uniform(-180, 180), 0.5);
        t.ry = round(uniform(-180, 180), 0.5);
        t.rz = round(uniform(-180, 180), 0.5);
        t.t = {round(uniform(-4, 4), 0.25), round(uniform(-4, 4), 0.25), round(uniform(-4, 4), 0.25)};
        double* axes[] = {&t.axes.x, &t.axes.y, &t.axes.z};
        for (double* a : axes) {
            *a = round(uniform(0.5, 1.75), 0.25);
            if (pick(5) == 0) *a = -*a;
        }
        if (pick(4) == 0) t.axes = {t.axes.x, t.axes.x, t.axes.x};  // uniform now and then
        if (pick(25) == 0) *axes[pick(3)] = 0;
        t.base_pose = pick(4) == 0;
        return t;
    }

    Mesh mesh() {
        Mesh m;
        m.name = "mesh" + std::to_string(meshes_++);
        const bool normals = pick(2) == 0;
        const int faces = 1 + pick(4);
        for (int f = 0; f < faces; ++f) {
            if (pick(3) == 0) add_point(m, normals);  // a vertex no face uses
            // A triangle of good shape: a centre, and corners round it in its plane.
            const V3 centre{uniform(-2, 2), uniform(-2, 2), uniform(-2, 2)};
            const V3 axis = unit({uniform(-1, 1), uniform(-1, 1), uniform(-1, 1) + 0.01});
            const V3 side = unit(cross(axis, std::fabs(axis.x) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0}));
            const V3 up = cross(axis, side);
            const int first = int(m.points.size());
            // Now and then a polygon of 4 to 6 corners, convex and flat.
            const int corners = pick(4) == 0 ? 4 + pick(3) : 3;
            Face face;
            for (int k = 0; k < corners; ++k) {
                face.push_back(first + k);
                const double a = 2 * std::numbers::pi * k / corners + uniform(-0.3, 0.3) * 3 / corners;
                const double r = uniform(0.6, 1.2);
                m.points.push_back({centre.x + r * (std::cos(a) * side.x + std::sin(a) * up.x),
                                    centre.y + r * (std::cos(a) * side.y + std::sin(a) * up.y),
                                    centre.z + r * (std::cos(a) * side.z + std::sin(a) * up.z)});
                if (normals) m.normals.push_back(unit({uniform(-1, 1), uniform(-1, 1), uniform(-1, 1) + 0.01}));
            }
            m.faces.push_back(face);
        }
        if (pick(3) == 0) add_point(m, normals);
        for (size_t f = 0; f < m.faces.size(); ++f) m.mtlids.push_back(pick(4));
        if (colors_ == 2 || (colors_ == 1 && pick(2) == 0))
            for (size_t i = 0; i < m.points.size(); ++i) m.colors.push_back(color());
        if (pick(2) == 0)
            for (size_t i = 0; i < m.points.size(); ++i)
                m.uvs.push_back({round(uniform(-2, 2), 0.125), round(uniform(-2, 2), 0.125)});
        if (m.faces.size() >= 2 && pick(3) == 0) m.blocks = 2 + pick(int(std::min<size_t>(m.faces.size(), 3)) - 1);
        for (int r = pick(4); r > 0; --r) m.refs.push_back({pick(m.blocks + 1), pick(materials_ + 1)});
        std::stable_sort(m.refs.begin(), m.refs.end(),
                         [](const MaterialRef& a, const MaterialRef& b) { return a.after_blocks < b.after_blocks; });
        if (pick(4) == 0)
            for (int f = 1 + pick(3); f > 0; --f) {
                MorphSample& sample = m.samples.emplace_back();
                for (const V3& p : m.points)
                    sample.points.push_back(p + V3{uniform(-0.5, 0.5), uniform(-0.5, 0.5), uniform(-0.5, 0.5)});
                for (size_t i = 0; i < m.normals.size(); ++i)
                    sample.normals.push_back(unit({uniform(-1, 1), uniform(-1, 1), uniform(-1, 1) + 0.01}));
                for (size_t i = 0; i < m.colors.size(); ++i) sample.colors.push_back(color());
            }
        if (pick(2) == 0) {
            for (int k = 1 + pick(3); k > 0; --k) {
                MaterialDef& d = m.table.emplace_back(material(""));
                d.bitmap.clear();
                d.shading = pick(3);
            }
            for (size_t f = 0; f < m.faces.size(); ++f) m.table_faces.push_back(pick(int(m.table.size()) + 2) - 1);
        }
        // Now and then the name of the object before it.
        if (!last_name_.empty() && pick(5) == 0) m.object_name = last_name_;
        last_name_ = m.ase_name();
        return m;
    }
    void add_point(Mesh& m, bool normals) {
        m.points.push_back({uniform(-3, 3), uniform(-3, 3), uniform(-3, 3)});
        if (normals) m.normals.push_back({0, 1, 0});
    }

    Node node(int depth) {
        Node n;
        n.name = "node" + std::to_string(meshes_) + "x" + std::to_string(pick(1000));
        n.srt = transform();
        const int meshes = pick(3) == 0 ? 0 : 1 + pick(2);
        for (int i = 0; i < meshes; ++i) n.meshes.push_back(mesh());
        if (depth > 1) {
            const int children = 1 + pick(2);
            for (int i = 0; i < children; ++i) n.children.push_back(node(depth - 1 - pick(2)));
        }
        if (n.meshes.empty() && n.children.empty()) n.meshes.push_back(mesh());
        return n;
    }

    std::mt19937 rng_;
    int meshes_ = 0;
    int materials_ = 0;
    int colors_ = 0;
    std::string last_name_;
};

// Every placed face stands out of its points' rounding: a face the transforms squeeze thin would
// be compared by a normal that rounding turns.
bool well_shaped(const std::vector<Node>& roots) {
    for (const PlacedMesh& m : placed_meshes(roots))
        for (const auto& face : m.faces)
            for (size_t corner = 1; corner + 1 < face.size(); ++corner) {
                const Face f = {face[0], face[corner], face[corner + 1]};
                const V3 a = m.points[size_t(f[0])], b = m.points[size_t(f[1])], c = m.points[size_t(f[2])];
                const V3 n = cross(b - a, c - a);
                const double area = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
                const auto length = [](V3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
                const double longest = std::max({length(b - a), length(c - a), length(c - b)});
                if (area < 0.05 || area < 0.05 * longest * longest) return false;
            }
    return true;
}

// A shape as lists of points and of polygons, each corner a place and a normal, and where the
// file says more its texture coordinates (compared when has_uv is set on the side wanted).
struct LooseCorner {
    V3 point, normal;
    bool has_uv = false;
    double u = 0, v = 0;
    // The colour the corner's colour index names (compared when has_color is set on the side
    // wanted); the look, a text of the face's material and the colour it is drawn in (compared
    // as text; empty where the file says neither).
    bool has_color = false;
    V3 color;
    std::string look;
};
struct LooseShape {
    std::vector<V3> points;
    std::vector<std::vector<LooseCorner>> polygons;
};

bool near(V3 a, V3 b, double tolerance) {
    const double scale = 1 + std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)});
    return std::fabs(a.x - b.x) <= tolerance * scale && std::fabs(a.y - b.y) <= tolerance * scale &&
           std::fabs(a.z - b.z) <= tolerance * scale;
}

// Whether got is the polygon want, starting at any of its corners but in the same order.
bool same_polygon(const std::vector<LooseCorner>& want, const std::vector<LooseCorner>& got) {
    if (want.size() != got.size()) return false;
    for (size_t r = 0; r < got.size(); ++r) {
        bool all = true;
        for (size_t k = 0; k < want.size() && all; ++k) {
            const LooseCorner& w = want[k];
            const LooseCorner& g = got[(k + r) % got.size()];
            all = near(w.point, g.point, 1e-4) && near(w.normal, unit(g.normal), 2e-3) && w.look == g.look &&
                  (!w.has_uv || (std::fabs(w.u - g.u) <= 1e-5 && std::fabs(w.v - g.v) <= 1e-5)) &&
                  (!w.has_color || near(w.color, g.color, 1e-4));
        }
        if (all) return true;
    }
    return false;
}

std::string corner_text(const LooseCorner& c) {
    const auto text = [](V3 v) { return "(" + num(v.x) + " " + num(v.y) + " " + num(v.z) + ")"; };
    std::string s = text(c.point) + "n" + text(c.normal);
    if (c.has_uv) s += "uv(" + num(c.u) + " " + num(c.v) + ")";
    if (c.has_color) s += "c" + text(c.color);
    if (!c.look.empty()) s += "[" + c.look + "]";
    return s;
}

// What is missing from got, told in words; empty when got is want.
std::string loose_differences(const LooseShape& want, const LooseShape& got) {
    std::string out;
    const auto text = [](V3 v) { return "(" + num(v.x) + " " + num(v.y) + " " + num(v.z) + ")"; };
    if (want.points.size() != got.points.size())
        out += "  " + std::to_string(got.points.size()) + " points instead of " + std::to_string(want.points.size()) + "\n";
    std::vector<bool> taken(got.points.size(), false);
    for (const V3& p : want.points) {
        size_t i = 0;
        while (i < got.points.size() && (taken[i] || !near(p, got.points[i], 1e-4))) ++i;
        if (i == got.points.size()) out += "  missing point " + text(p) + "\n";
        else taken[i] = true;
    }
    std::vector<bool> used(got.polygons.size(), false);
    for (const auto& polygon : want.polygons) {
        size_t i = 0;
        while (i < got.polygons.size() && (used[i] || !same_polygon(polygon, got.polygons[i]))) ++i;
        if (i < got.polygons.size()) {
            used[i] = true;
            continue;
        }
        out += "  missing polygon";
        for (const LooseCorner& c : polygon) out += " " + corner_text(c);
        out += "\n";
    }
    for (size_t i = 0; i < got.polygons.size(); ++i) {
        if (used[i]) continue;
        out += "  extra polygon";
        for (const LooseCorner& c : got.polygons[i]) out += " " + corner_text(c);
        out += "\n";
    }
    return out;
}

// A colour as text, to 3 decimals.
std::string color_text(double r, double g, double b) { return key(r, g, b, 3); }

// What a material of the list becomes: a plain one its colours, a mapped one a white diffuse and
// the mean of its ambient colour; told as text.
std::string material_text(const MaterialDef* d) {
    if (!d) return "no material";
    if (d->bitmap.empty())
        return "d" + color_text(d->diffuse.x, d->diffuse.y, d->diffuse.z) + "a" +
               color_text(d->ambient.x, d->ambient.y, d->ambient.z);
    const double mean = float(float(float(d->ambient.x) + float(d->ambient.y)) + float(d->ambient.z)) / 3.0f;
    return "d" + color_text(1, 1, 1) + "a" + color_text(mean, mean, mean);
}

// The material of each face: each reference gives its material to the faces of the blocks
// before it, over what an earlier one gave; a multi-material gives a face the sub-material of
// its id where it has one, and nothing otherwise.
std::vector<const MaterialDef*> face_materials(const Mesh& m, const std::vector<MaterialDef>& materials) {
    std::vector<const MaterialDef*> out(m.faces.size(), nullptr);
    for (const MaterialRef& r : m.refs) {
        if (r.material < 0 || size_t(r.material) >= materials.size()) continue;
        const MaterialDef& d = materials[size_t(r.material)];
        for (size_t f = 0; f < m.block_start(r.after_blocks); ++f)
            if (d.subs.empty())
                out[f] = &d;
            else if (size_t(m.mtlids[f]) < d.subs.size())
                out[f] = &d.subs[size_t(m.mtlids[f])];
    }
    return out;
}

// What the ASE file says beyond the shape: its materials, and whether the materials made show
// the vertex colours (every object has them) or are lit.
struct LookModel {
    // The ASE material list; none: looks are not compared, or (with tables) come from the dotXSI
    // 2 meshes' own material lists.
    const std::vector<MaterialDef>* materials = nullptr;
    bool vertex_colors = false;
    // Texture coordinates: 0 not said, 1 as ASE (made up in a shape where no object gives
    // them), 2 as dotXSI (0, 0 where the mesh gives none).
    int uvs = 0;
    // The format says vertex colours: the corners of meshes with colours name them.
    bool colors = false;
    bool tables = false;
};

// The material of each face of a dotXSI 2 mesh: its entry of the mesh's list, none for an index
// outside it.
std::vector<const MaterialDef*> table_materials(const Mesh& m) {
    std::vector<const MaterialDef*> out(m.faces.size(), nullptr);
    for (size_t f = 0; f < m.table_faces.size() && f < out.size(); ++f)
        if (m.table_faces[f] >= 0 && size_t(m.table_faces[f]) < m.table.size()) out[f] = &m.table[size_t(m.table_faces[f])];
    return out;
}

LooseShape loose_expected(const std::vector<const PlacedMesh*>& meshes, const LookModel& look = {}) {
    LooseShape out;
    // Texture coordinates: in a shape where some object gives them, an object without them has
    // 0, 0 at every corner; in a shape without any they are made up and not compared.
    bool uvs = look.uvs == 2;
    for (const PlacedMesh* m : meshes) uvs |= look.uvs == 1 && !m->mesh->uvs.empty();
    for (const PlacedMesh* m : meshes) {
        std::vector<bool> used(m->points.size(), false);
        const std::vector<const MaterialDef*> materials = look.materials ? face_materials(*m->mesh, *look.materials)
                                                          : look.tables  ? table_materials(*m->mesh)
                                                                         : std::vector<const MaterialDef*>();
        for (size_t fi = 0; fi < m->faces.size(); ++fi) {
            const auto& f = m->faces[fi];
            const V3 a = m->points[size_t(f[0])], b = m->points[size_t(f[1])], c = m->points[size_t(f[2])];
            const V3 face = unit(cross(c - a, b - a));
            std::vector<LooseCorner>& polygon = out.polygons.emplace_back();
            for (int k : f) {
                used[size_t(k)] = true;
                LooseCorner& corner = polygon.emplace_back();
                corner.point = m->points[size_t(k)];
                corner.normal = m->normals.empty() ? face : m->normals[size_t(k)];
                if (uvs) {
                    corner.has_uv = true;
                    if (!m->mesh->uvs.empty()) {
                        corner.u = m->mesh->uvs[size_t(k)][0];
                        corner.v = -m->mesh->uvs[size_t(k)][1];
                    }
                }
                if (look.colors && !m->mesh->colors.empty()) {
                    corner.has_color = true;
                    corner.color = m->mesh->colors[size_t(k)];
                }
                if (look.tables) {
                    const MaterialDef* d = materials[fi];
                    corner.look = material_text(d);
                    if (d) corner.look += d->shading ? " lit" : " flat";
                } else if (look.materials) {
                    corner.look = material_text(materials[fi]);
                    if (materials[fi] && look.vertex_colors) {
                        const V3 c = m->mesh->colors[size_t(k)];
                        corner.look += " vertex colour " + color_text(c.x, c.y, c.z);
                    } else if (materials[fi]) {
                        corner.look += " lit";
                    }
                }
            }
        }
        for (size_t i = 0; i < used.size(); ++i)
            if (used[i]) out.points.push_back(m->points[i]);
    }
    return out;
}

class ModelSceneHunter : public ModelCrossFormat {
protected:
    // Templates a dotXSI file carries beside the scene (given the version, 2 or 3, and the scene's
    // text), and the check of what the import made of them (given the version and conv_flags).
    std::function<std::string(int, const std::string&)> xsi_extras;
    std::function<void(int, uint16_t)> check_xsi_extras;

    // The shapes of the import; every corner's normal must be of unit length. With looks, each
    // corner's material and the colour it is drawn in as text.
    std::vector<LooseShape> imported_loose(bool looks) {
        std::vector<LooseShape> out;
        for (Vemo3DShape* s : all<Vemo3DShape>()) {
            LooseShape& shape = out.emplace_back();
            for (const Vemo3DPoint& p : s->points) shape.points.push_back({p.x, p.y, p.z});
            for (const Vemo3DPolygon& polygon : s->polygons) {
                std::vector<LooseCorner>& corners = shape.polygons.emplace_back();
                const Vemo3DMaterial* material = polygon.get_material();
                for (const Vemo3DPolygonVertex& v : polygon.vertices) {
                    const Vemo3DPoint& p = s->points.at(v.point);
                    const Vemo3DVector n = v.normal < s->normals.size() ? s->normals[v.normal] : Vemo3DVector(9, 9, 9, 0);
                    const double length = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
                    EXPECT_NEAR(length, 1.0, 1e-3) << "a corner's normal at (" << p.x << " " << p.y << " " << p.z << ")";
                    LooseCorner& corner = corners.emplace_back();
                    corner.point = {p.x, p.y, p.z};
                    corner.normal = {n.x, n.y, n.z};
                    corner.u = v.u;
                    corner.v = v.v;
                    if (v.color < s->colors.size())
                        corner.color = {s->colors[v.color].red, s->colors[v.color].green, s->colors[v.color].blue};
                    else
                        corner.color = {-1, -1, -1};
                    if (!looks) continue;
                    if (!material) {
                        corner.look = "no material";
                        continue;
                    }
                    corner.look = "d" + color_text(material->diffuse.red, material->diffuse.green, material->diffuse.blue) +
                                  "a" + color_text(material->ambient.red, material->ambient.green, material->ambient.blue);
                    if (material->light_mode == 1) {
                        // The renderers draw white where the shape has no colour of the index.
                        const VemoFARGBColor c = v.color < s->colors.size() ? s->colors[v.color]
                                                                           : VemoFARGBColor{{1, 1, 1}, 1};
                        corner.look += " vertex colour " + color_text(c.red, c.green, c.blue);
                    } else {
                        corner.look += material->light_mode == 2 ? " lit" : " flat";
                    }
                }
            }
        }
        return out;
    }

    // The list of one kind a morph frame is drawn with: its own laid over the shape's where it
    // fits it (a frame of a shape of several objects holds only its object's part), the shape's
    // otherwise.
    template <class T>
    static std::vector<T> played(const std::vector<T>& frame, const Vemo3DMorphAnimFrame::Part& part,
                                 const std::vector<T>& shape) {
        if (!part.fits(frame.size(), shape.size())) return shape;
        std::vector<T> out;
        vrf_morph_lay(shape, frame, part.whole() ? 0 : size_t(part.first), out);
        return out;
    }

    // Each animated object's frames, played on its shape: its own corners where each sample puts
    // them, with the sample's normals and colours where the file gives them (the shape's
    // otherwise), and the corners of other objects in the shape standing still.
    std::string frame_differences(const std::vector<PlacedMesh>& placed) {
        std::vector<const PlacedMesh*> animated;
        for (const PlacedMesh& m : placed)
            if (!m.samples.empty()) animated.push_back(&m);
        const auto& pairs = Vemo3DShapeConverter::related_morphdefs;
        if (pairs.size() != animated.size())
            return std::to_string(pairs.size()) + " animations instead of " + std::to_string(animated.size()) + "\n";
        // Every point a face uses, by its place at rest: its mesh and index.
        struct Rest {
            V3 point;
            const PlacedMesh* mesh;
            size_t k;
        };
        std::vector<Rest> rests;
        for (const PlacedMesh& m : placed)
            for (const auto& f : m.faces)
                for (int k : f) rests.push_back({m.points[size_t(k)], &m, size_t(k)});
        const auto at_rest = [&rests](V3 p) -> const Rest* {
            for (const Rest& r : rests)
                if (near(r.point, p, 1e-4)) return &r;
            return nullptr;
        };
        std::string out;
        std::set<const PlacedMesh*> seen;
        std::set<VemoLong> definitions;
        for (const auto& [def_id, shape_id] : pairs) {
            VemoDBLockGuard<Vemo3DMorphAnimDef> def(get<Vemo3DMorphAnimDef>(def_id));
            VemoDBLockGuard<Vemo3DShape> shape(get<Vemo3DShape>(shape_id));
            if (!def || !shape || shape->polygons.empty()) {
                out += "an animation without its definition or shape\n";
                continue;
            }
            // Each point of the shape found at rest once; the object: the animated one whose
            // points the shape holds.
            std::vector<const Rest*> rest_of_point;
            std::set<const PlacedMesh*> moving;
            for (const Vemo3DPoint& p : shape->points) {
                rest_of_point.push_back(at_rest({p.x, p.y, p.z}));
                if (rest_of_point.back() && !rest_of_point.back()->mesh->samples.empty())
                    moving.insert(rest_of_point.back()->mesh);
            }
            // In one shape, the frames of two objects follow each other in one definition.
            if (moving.size() > 1) continue;
            if (!definitions.insert(def_id).second) out += "two objects share the definition " + name_of(def.get()) + "\n";
            const PlacedMesh* object = moving.empty() ? nullptr : *moving.begin();
            if (!object || !seen.insert(object).second) {
                out += "the animation of " + name_of(def.get()) + " is no animated object's own\n";
                continue;
            }
            const size_t frames = def->sequences.empty() ? 0 : def->sequences[0]->size();
            if (frames != object->samples.size()) {
                out += name_of(def.get()) + ": " + std::to_string(frames) + " frames instead of " +
                       std::to_string(object->samples.size()) + "\n";
                continue;
            }
            for (size_t f = 0; f < frames; ++f) {
                auto* frame = dynamic_cast<Vemo3DMorphAnimFrame*>(def->frame_at(0, VemoLong(f)));
                if (!frame) {
                    out += "frame " + std::to_string(f) + " is no morph frame\n";
                    break;
                }
                const MorphSample& sample = object->samples[f];
                const auto points = played(frame->vertices, frame->vertex_part, shape->points);
                const auto normals = played(frame->normals, frame->normal_part, shape->normals);
                const auto colors = played(frame->colors, frame->color_part, shape->colors);
                for (const Vemo3DPolygon& polygon : shape->polygons)
                    for (const Vemo3DPolygonVertex& v : polygon.vertices) {
                        const V3 rest = point_of(*shape, v);
                        const Rest* found = rest_of_point[v.point];
                        if (!found) {
                            out += "a corner at " + point_key(rest) + " of no object\n";
                            continue;
                        }
                        const bool own = found->mesh == object;
                        const size_t k = found->k;
                        const std::string where = "frame " + std::to_string(f) + ", corner at rest " + point_key(rest);
                        const V3 want_point = own ? sample.points[k] : rest;
                        if (v.point >= points.size() ||
                            !near(want_point, {points[v.point].x, points[v.point].y, points[v.point].z}, 1e-4)) {
                            out += where + ": point not at " + point_key(want_point) + "\n";
                            continue;
                        }
                        if (v.normal < shape->normals.size()) {
                            const Vemo3DVector& n = shape->normals[v.normal];
                            const V3 want = own && !sample.normals.empty() ? sample.normals[k] : V3{n.x, n.y, n.z};
                            const Vemo3DVector got = v.normal < normals.size() ? normals[v.normal] : Vemo3DVector(9, 9, 9, 0);
                            if (!near(unit(want), unit({got.x, got.y, got.z}), 2e-3))
                                out += where + ": normal " + normal_key({got.x, got.y, got.z}) + " instead of " +
                                       normal_key(want) + "\n";
                        }
                        // A corner of an object without colours names no colour of its own.
                        if (!found->mesh->mesh->colors.empty() && v.color < shape->colors.size()) {
                            const VemoFARGBColor& c = shape->colors[v.color];
                            const V3 want = own && !sample.colors.empty() ? sample.colors[k] : V3{c.red, c.green, c.blue};
                            const VemoFARGBColor got =
                                v.color < colors.size() ? colors[v.color] : VemoFARGBColor{{9, 9, 9}, 1};
                            if (color_text(want.x, want.y, want.z) != color_text(got.red, got.green, got.blue))
                                out += where + ": colour " + color_text(got.red, got.green, got.blue) + " instead of " +
                                       color_text(want.x, want.y, want.z) + "\n";
                        }
                    }
            }
        }
        return out;
    }
    static V3 point_of(const Vemo3DShape& s, const Vemo3DPolygonVertex& v) {
        const Vemo3DPoint& p = s.points.at(v.point);
        return {p.x, p.y, p.z};
    }

    // Checks the first `scenes` well-shaped scenes drawn from seeds 1, 2, ..., stopping at the
    // first that fails.
    void check_random_scenes(int scenes) {
        int drawn = 0;
        for (uint32_t seed = 1; drawn < scenes; ++seed) {
            SceneDraw draw(seed);
            const Scene scene = draw.scene();
            if (!well_shaped(scene.roots)) continue;
            ++drawn;
            if (!check_scene(scene, "seed " + std::to_string(seed))) break;
        }
    }

    // One scene in every format, object mode and conv_flags bit (for ASE with a morph animation
    // also with animations read); false after the first failure.
    bool check_scene(const Scene& drawn, const std::string& what) {
        bool normals = false, animated = false, all_colors = true;
        for (const PlacedMesh& m : placed_meshes(drawn.roots)) {
            normals |= !m.normals.empty();
            animated |= !m.samples.empty();
            all_colors &= !m.mesh->colors.empty();
        }
        const Scene& scene = drawn;
        // The maps of the file's plain materials, each listed once.
        std::vector<std::string> maps;
        const auto add_maps = [&maps](const MaterialDef& d) {
            if (d.subs.empty() && !d.bitmap.empty()) maps.push_back(d.bitmap);
        };
        for (const MaterialDef& d : scene.materials) {
            add_maps(d);
            for (const MaterialDef& sub : d.subs) add_maps(sub);
        }
        std::sort(maps.begin(), maps.end());
        for (const Format& format : formats) {
            // DXF says no normals.
            if (normals && !format.normals) continue;
            // The scene as the format can say it: polygons of more corners cut into triangles.
            Scene split = drawn;
            if (format.most_corners) split_polygons(split.roots, format.most_corners);
            const std::vector<Node>& roots = split.roots;
            const std::vector<PlacedMesh> placed = placed_meshes(roots);
            // Materials, colours, texture coordinates and animations as the ASE files here say them.
            const bool rich = format.write == &ase;
            const bool xsi = format.write == &xsi2 || format.write == &xsi3;
            const int xsi_version = format.write == &xsi2 ? 2 : 3;
            std::string text = rich ? ase_scene(split) : format.write(roots, false);
            if (xsi && xsi_extras) text = xsi_extras(xsi_version, text);
            const LookModel look{rich ? &split.materials : nullptr, all_colors, rich ? 1 : xsi ? 2 : 0,
                                 rich || format.write == &xsi3, format.write == &xsi2};
            for (const VemoLong animations : {0, 1}) {
                if (animations && !(rich && animated)) continue;
                for (const VemoLong mode : {0, 1, 2})
                    for (const uint16_t flags : {0, 1, 2, 4, 8}) {
                        // Bit 2 is the ASE importer's alone, and only ASE files here name
                        // materials, whose merging bits 4 and 8 ask for; animations are not
                        // touched by the merging of materials.
                        if ((flags == 2 || flags == 8) && !rich) continue;
                        if (flags >= 4 && animations) continue;
                        SCOPED_TRACE(testing::Message() << what << ", " << format.name << ", object mode " << mode
                                                        << ", conv_flags " << flags
                                                        << (animations ? ", animations replaced" : ""));
                        close_database();
                        open_database();
                        Vemo3DShapeConverter::obj_conv_mode = mode;
                        Vemo3DShapeConverter::conv_flags = flags;
                        Vemo3DShapeConverter::anim_conv_mode = animations;
                        import(text);
                        // The shapes: one in object mode 0, one per mesh in mode 1 and, in
                        // mode 2, one per group of the ASE file (a mesh outside groups its own).
                        std::vector<size_t> shape_of;
                        for (size_t r = 0; r < roots.size(); ++r)
                            for (size_t k = placed_meshes({roots[r]}).size(); k > 0; --k)
                                shape_of.push_back(mode == 0 ? 0 : mode == 2 && rich && split.groups ? r : shape_of.size());
                        std::vector<LooseShape> want;
                        std::vector<const PlacedMesh*> group;
                        for (size_t i = 0; i < placed.size(); ++i) {
                            group.push_back(&placed[i]);
                            if (i + 1 == placed.size() || shape_of[i + 1] != shape_of[i]) {
                                want.push_back(loose_expected(group, look));
                                group.clear();
                            }
                        }
                        std::vector<LooseShape> got = imported_loose(rich || look.tables);
                        if (got.size() != want.size()) {
                            ADD_FAILURE() << got.size() << " shapes instead of " << want.size() << "\n" << text;
                            return false;
                        }
                        // Each shape wanted against the shape that came with the fewest differences.
                        std::vector<bool> matched(got.size(), false);
                        for (const LooseShape& w : want) {
                            size_t best = got.size();
                            std::string best_text;
                            for (size_t i = 0; i < got.size(); ++i) {
                                if (matched[i]) continue;
                                const std::string d = loose_differences(w, got[i]);
                                if (best == got.size() || d.size() < best_text.size()) {
                                    best = i;
                                    best_text = d;
                                }
                                if (d.empty()) break;
                            }
                            matched[best] = true;
                            if (!best_text.empty()) {
                                ADD_FAILURE() << "a shape differs:\n" << best_text << text;
                                return false;
                            }
                        }
                        if (rich) {
                            std::vector<std::string> listed;
                            for (const auto& t : Vemo3DShapeConverter::related_texturefile) listed.push_back(t.name);
                            std::sort(listed.begin(), listed.end());
                            EXPECT_EQ(listed, maps) << "the texture maps listed\n" << text;
                        }
                        if (xsi && check_xsi_extras) check_xsi_extras(xsi_version, flags);
                        if (animations) {
                            const std::string d = frame_differences(placed);
                            if (!d.empty()) ADD_FAILURE() << "the animations differ:\n" << d << text;
                        }
                        expect_sound_database();
                        if (HasFailure()) return false;
                    }
            }
        }
        return true;
    }
};

// 25 scenes (a few seconds) in the test command; VEMO_MODEL_HUNTER_SCENES sets how many.
TEST_F(ModelSceneHunter, RandomScenesMatchTheirModelInEveryFormat) {
    int scenes = 25;
    if (const char* env = std::getenv("VEMO_MODEL_HUNTER_SCENES")) scenes = std::max(1, std::atoi(env));
    check_random_scenes(scenes);
}

// ---- the dotXSI census ----
//
// Every template the two dotXSI readers know, from the formats' own template lists: version 2
// (the ".xsi" 1.x text format): Frame, FrameTransformMatrix, Mesh, SI_MeshNormals,
// SI_MeshTextureCoords, MeshMaterialList, SI_Material, SI_Texture2D, and the scene's other
// templates (SI_CoordinateSystem, SI_Angle, SI_Camera, SI_Light, SI_Ambience, SI_Fog, AnimationSet)
// passed over; version 3 (dotXSI 3.0): SI_Model, SI_Transform, SI_Mesh, SI_Shape with POSITION,
// NORMAL, COLOR and TEX_COORD_UV arrays, SI_PolygonList and SI_TriangleList, XSI_ImageLibrary with
// XSI_Image, SI_MaterialLibrary with XSI_Material and XSI_Shader (with every parameter of the
// Phong and constant shaders the reader takes, and the "tex" connection), XSI_CurveList with
// SI_NurbsCurve, and other templates of a model and of the scene passed over. The scene generator
// writes the geometry; the templates beside it are laid into its text alone or in random mixes,
// and the import is checked against the model of both.

const std::vector<std::string> xsi2_other_templates = {"SI_CoordinateSystem", "SI_Angle", "SI_Camera", "SI_Light",
                                                        "SI_Ambience",         "SI_Fog",   "AnimationSet"};
const std::vector<std::string> xsi3_other_templates = {"SI_FileInfo", "SI_Scene", "SI_CoordinateSystem", "SI_Angle",
                                                        "SI_Ambience", "SI_Fog"};
const std::vector<std::string> xsi3_model_templates = {"SI_Visibility", "SI_GlobalMaterial", "SI_Envelope"};
const std::vector<std::string> shader_floats = {
    "color.red",         "color.green",       "color.blue",          "color.alpha",        "diffuse.red",
    "diffuse.green",     "diffuse.blue",      "diffuse.alpha",       "ambience.red",       "ambience.green",
    "ambience.blue",     "ambience.alpha",    "specular.red",        "specular.green",     "specular.blue",
    "specular.alpha",    "incandescence.red", "incandescence.green", "incandescence.blue", "incandescence.alpha",
    "shiny"};
const std::vector<std::string> shader_flags = {"diffuse_inuse", "specular_inuse", "incand_inuse"};

// A material as the model says it: emission, diffuse, specular and ambient (red, green, blue,
// alpha each), shininess and light mode.
struct MaterialModel {
    std::array<float, 16> colors{};
    float shininess = 0;
    VemoLong light_mode = 0;
    static MaterialModel of(const Vemo3DMaterial& m) {
        MaterialModel out;
        const VemoFARGBColor* kinds[4] = {&m.emission, &m.diffuse, &m.specular, &m.ambient};
        for (size_t k = 0; k < 4; ++k) {
            out.colors[4 * k] = kinds[k]->red;
            out.colors[4 * k + 1] = kinds[k]->green;
            out.colors[4 * k + 2] = kinds[k]->blue;
            out.colors[4 * k + 3] = kinds[k]->alpha;
        }
        out.shininess = m.shininess;
        out.light_mode = m.light_mode;
        return out;
    }
    std::string text() const {
        std::string t = "light " + std::to_string(light_mode) + " shiny " + num(shininess) + " colours";
        for (float c : colors) t += " " + num(c);
        return t;
    }
};

class XSICensusHunter : public ModelSceneHunter {
protected:
    std::mt19937 rng_{7};
    import_test::Census census_[2];  // dotXSI 2, dotXSI 3
    // What the last extras of each version must give.
    std::map<std::string, MaterialModel> materials_[2];
    std::vector<std::string> texture_files_[2];
    std::map<std::string, std::vector<std::array<float, 4>>> curves_;
    std::string text_[2];  // the last file of each version
    // The material the dotXSI 3 polygon lists name (none: they name none, as 3.0 files do).
    std::string list_material_;

    int pick(int n) { return int(rng_() % uint32_t(n)); }
    // A value of the shader's or the curve's: a few eighths, exact in any precision.
    float value() { return float(pick(33) - 8) / 8.0f; }
    template <class T>
    const T& any(const std::vector<T>& list) {
        return list[size_t(pick(int(list.size())))];
    }

    // A template the reader passes over, with numbers, a string and a template inside.
    std::string other_template(int version, const std::string& keyword, const char* indent) {
        census_[version - 2].reach("other template " + keyword);
        return std::string(indent) + keyword + " other" + std::to_string(pick(100)) + " {\n" + indent + "  " +
               std::to_string(pick(9)) + ", 2.5, \"a { b }\",\n" + indent + "  SI_Nested in { 1, 2, }\n" + indent + "}\n";
    }

    // Which extras a file carries: one alone in a third of the files, a random mix otherwise.
    std::vector<bool> chosen(size_t kinds) {
        std::vector<bool> on(kinds, false);
        if (pick(3) == 0) {
            on[size_t(pick(int(kinds)))] = true;
            return on;
        }
        for (size_t k = 0; k < kinds; ++k) on[k] = pick(2) == 0;
        return on;
    }

    std::string xsi2_extras(const std::string& scene) {
        // 0: other templates at the top; 1: a texture for materials of the meshes' lists.
        const std::vector<bool> on = chosen(2);
        texture_files_[0].clear();
        std::string text = scene;
        int textures = 0;
        if (on[1]) {
            // Every material of the lists is filled and its map listed: into a fresh database,
            // and one named as an earlier mesh's of the same name made here gets a name of its own.
            for (size_t at = text.find("SI_Material {"); at != std::string::npos; at = text.find("SI_Material {", at + 1)) {
                if (pick(2) == 0) continue;
                const size_t end = text.find("\n      }\n", at);
                const std::string file = (pick(2) ? "maps/" : "") + std::string("t") + std::to_string(pick(1000)) + ".png";
                text.insert(end, "\n        SI_Texture2D {\n          \"" + file + "\";\n          0;\n        }");
                census_[0].reach("SI_Texture2D");
                ++textures;
                texture_files_[0].push_back(file);
            }
        }
        if (on[0]) {
            const size_t body = text.find("\n\n") + 2;
            std::string before, after;
            for (int k = pick(3) + 1; k > 0; --k) (pick(2) ? before : after) += other_template(2, any(xsi2_other_templates), "");
            text = text.substr(0, body) + before + text.substr(body) + after;
        }
        for (const char* keyword : {"Frame ", "FrameTransformMatrix {", "  Mesh ", "SI_MeshNormals {",
                                    "SI_MeshTextureCoords {", "MeshMaterialList {", "SI_Material {"})
            if (text.find(keyword) != std::string::npos) census_[0].reach(keyword);
        if (std::count(on.begin(), on.end(), true) == 1 && (on[0] || textures))
            census_[0].reach(on[0] ? "alone: other templates" : "alone: SI_Texture2D");
        return text;
    }

    // One shader of a material, and what it does to the material's model.
    std::string shader(MaterialModel& m, const std::map<std::string, std::string>& images) {
        m.light_mode = 2;
        bool in_use[3] = {true, true, true};
        std::vector<std::string> entries;
        for (int k = pick(12); k > 0; --k) {
            const int kind = pick(10);
            if (kind < 7) {
                const std::string& name = any(shader_floats);
                const float v = value();
                entries.push_back("\"" + name + "\", \"FLOAT\", " + num(v));
                census_[1].reach("XSI_Shader " + name);
                const size_t at = size_t(std::find(shader_floats.begin(), shader_floats.end(), name) - shader_floats.begin());
                if (name == "shiny") {
                    m.shininess = v;
                } else {
                    // color.* is the diffuse colour, and makes the material show it unlit.
                    const size_t channel = at % 4, kind_of = at < 4 ? 1 : at / 4;
                    static const size_t slot[5] = {1, 1, 3, 2, 0};
                    m.colors[4 * slot[kind_of] + channel] = v;
                    if (name == "color.red") m.light_mode = 0;
                }
            } else if (kind < 9) {
                const size_t flag = size_t(pick(3));
                const int v = pick(2);
                entries.push_back("\"" + shader_flags[flag] + "\", \"" + (pick(2) ? "BOOLEAN" : "INTEGER") + "\", " +
                                  std::to_string(v));
                census_[1].reach("XSI_Shader " + shader_flags[flag]);
                in_use[flag] = v != 0;
            } else {
                // The connection of a map: its type names the image.
                const bool known = !images.empty() && pick(4) != 0;
                std::string image = "missing" + std::to_string(pick(10));
                if (known) {
                    auto it = images.begin();
                    std::advance(it, pick(int(images.size())));
                    image = it->first;
                }
                entries.push_back("\"tex\", \"" + image + "\", \"" + image + ".map\"");
                census_[1].reach(known ? "XSI_Shader tex" : "XSI_Shader tex of no image");
                pending_files_.push_back(known ? images.at(image) : "");
            }
        }
        // Entries the reader passes over.
        if (pick(2)) entries.push_back("\"Name\", \"STRING\", \"Phong\"");
        if (pick(2)) entries.push_back("\"refract_inuse\", \"BOOLEAN\", 1");
        const int connections = entries.empty() ? 0 : pick(2);
        // Colours whose flag is off are black, alpha 1.
        static const size_t flagged[3] = {1, 2, 0};
        for (size_t f = 0; f < 3; ++f)
            if (!in_use[f]) m.colors[4 * flagged[f]] = m.colors[4 * flagged[f] + 1] = m.colors[4 * flagged[f] + 2] = 0,
                            m.colors[4 * flagged[f] + 3] = 1;
        census_[1].reach("XSI_Shader");
        std::string s = "    XSI_Shader Shader" + std::to_string(pick(100)) + " {\n      \"Softimage.material-phong.1\", 0, " +
                        std::to_string(int(entries.size()) - connections) + ", " + std::to_string(connections) + ",\n";
        for (const std::string& e : entries) s += "      " + e + ",\n";
        return s + "    }\n";
    }
    std::vector<std::string> pending_files_;

    std::string xsi3_extras(const std::string& scene) {
        // 0: other templates at the top; 1: images; 2: materials; 3: curves; 4: other templates
        // of a model.
        const std::vector<bool> on = chosen(5);
        materials_[1].clear();
        texture_files_[1].clear();
        pending_files_.clear();
        curves_.clear();
        std::string text = scene;
        const size_t body = text.find("\n\n") + 2;
        std::string top;
        std::map<std::string, std::string> images;
        if (on[1]) {
            const int n = pick(4) + 1;
            top += "XSI_ImageLibrary {\n  " + std::to_string(n) + ",\n";
            for (int k = 0; k < n; ++k) {
                const std::string name = "Image" + std::to_string(k), file = "pics/i" + std::to_string(pick(100)) + ".pic";
                images[name] = file;
                top += "  XSI_Image " + name + " {\n    \"" + file + "\",\n    \"other\", 64, 64,\n  }\n";
                census_[1].reach("XSI_Image");
            }
            top += "}\n";
            census_[1].reach("XSI_ImageLibrary");
        }
        if (on[2]) {
            const int n = pick(4) + 1;
            top += "SI_MaterialLibrary {\n  " + std::to_string(n) + ",\n";
            for (int k = 0; k < n; ++k) {
                const std::string name = "Lib" + std::to_string(k);
                MaterialModel m = MaterialModel::of(Vemo3DMaterial());
                top += "  XSI_Material " + name + " {\n";
                for (int shaders = pick(3); shaders >= 0; --shaders) top += shader(m, images);
                top += "  }\n";
                materials_[1][name] = m;
                census_[1].reach("XSI_Material");
            }
            top += "}\n";
            census_[1].reach("SI_MaterialLibrary");
            texture_files_[1] = pending_files_;
        }
        // The polygon lists name a material of the library, or one it does not hold, after their
        // kinds of corner lists.
        list_material_.clear();
        if (on[2] && pick(2)) {
            const bool known = pick(4) != 0;
            list_material_ = known ? "Lib" + std::to_string(pick(int(materials_[1].size()))) : "Unlisted";
            for (size_t at = text.find("List {\n"); at != std::string::npos; at = text.find("List {\n", at + 1)) {
                const size_t after_kinds = text.find("\",\n", at) + 3;
                text.insert(after_kinds, "      \"" + list_material_ + "\",\n");
                census_[1].reach(known ? "polygon list of a library material" : "polygon list of no library material");
            }
        }
        if (on[0])
            for (int k = pick(3) + 1; k > 0; --k) top += other_template(3, any(xsi3_other_templates), "");
        text.insert(body, top);
        if (on[3] || on[4]) {
            // After the opening line of random models.
            std::vector<size_t> models;
            for (size_t at = text.find("SI_Model "); at != std::string::npos; at = text.find("SI_Model ", at + 1))
                models.push_back(text.find('\n', at) + 1);
            // Written in file order (curves of one name gather their points in that order),
            // laid in from the end.
            std::vector<std::string> insides(models.size());
            for (size_t i = 0; i < models.size(); ++i) {
                if (i != 0 && pick(2)) continue;
                std::string& inside = insides[i];
                if (on[4]) inside += other_template(3, any(xsi3_model_templates), "  ");
                if (on[3]) {
                    inside += "  XSI_CurveList crv {\n";
                    for (int c = pick(2) + 1; c > 0; --c) {
                        const std::string name = "Curve" + std::to_string(pick(4));
                        const int knots = pick(5), points = pick(4);
                        inside += "    SI_NurbsCurve " + name + " {\n      3, 0, 1,\n      " + std::to_string(knots) + ",";
                        for (int k = 0; k < knots; ++k) inside += " " + num(k);
                        inside += "\n      " + std::to_string(points) + ",\n";
                        std::vector<std::array<float, 4>>& list = curves_[name];
                        for (int p = 0; p < points; ++p) {
                            const float x = value(), y = value(), z = value(), w = value();
                            list.push_back({x, y, -z, w});
                            inside += "      " + num(x) + ", " + num(y) + ", " + num(z) + ", " + num(w) + ",\n";
                        }
                        inside += "    }\n";
                        census_[1].reach("SI_NurbsCurve");
                    }
                    inside += "  }\n";
                    census_[1].reach("XSI_CurveList");
                }
            }
            for (size_t i = models.size(); i-- > 0;) text.insert(models[i], insides[i]);
        }
        for (const char* keyword : {"SI_Model ", "SI_Transform ", "SI_Mesh ", "SI_Shape ", "\"POSITION\"", "\"NORMAL\"",
                                    "\"COLOR\"", "\"TEX_COORD_UV\"", "SI_PolygonList {", "SI_TriangleList {"})
            if (text.find(keyword) != std::string::npos) census_[1].reach(keyword);
        static const char* names[5] = {"other templates", "XSI_ImageLibrary", "SI_MaterialLibrary", "XSI_CurveList",
                                       "other templates of a model"};
        if (std::count(on.begin(), on.end(), true) == 1)
            census_[1].reach(std::string("alone: ") + names[std::find(on.begin(), on.end(), true) - on.begin()]);
        return text;
    }

    void check(int version, uint16_t flags) {
        std::vector<std::string> listed;
        for (const auto& t : Vemo3DShapeConverter::related_texturefile) listed.push_back(t.name);
        const size_t v = size_t(version - 2);
        EXPECT_EQ(listed, texture_files_[v]) << "the texture files listed\n" << text_[v];
        if (version == 2) return;
        // Merging may fold equal materials together.
        for (const auto& [name, want] : flags < 4 ? materials_[1] : std::map<std::string, MaterialModel>()) {
            Vemo3DMaterial* m = get<Vemo3DMaterial>(name);
            ASSERT_NE(m, nullptr) << name;
            EXPECT_EQ(MaterialModel::of(*m).text(), want.text()) << "the material " << name << "\n" << text_[1];
            m->db_unlock();
        }
        if (!list_material_.empty() && flags < 4) {
            Vemo3DMaterial* want = materials_[1].count(list_material_) ? get<Vemo3DMaterial>(list_material_) : nullptr;
            for (Vemo3DShape* shape : all<Vemo3DShape>())
                for (const Vemo3DPolygon& polygon : shape->polygons)
                    EXPECT_EQ(polygon.get_material(), want) << "a polygon of the lists naming " << list_material_ << "\n"
                                                            << text_[1];
            if (want) want->db_unlock();
        }
        std::vector<std::string> curve_names;
        for (VemoLong id : Vemo3DShapeConverter::created_curves) {
            VemoCurve* c = get<VemoCurve>(id);
            ASSERT_NE(c, nullptr);
            curve_names.push_back(name_of(c));
            const auto found = curves_.find(name_of(c));
            if (found == curves_.end()) {
                ADD_FAILURE() << "a curve " << name_of(c) << " the file does not hold";
            } else {
                ASSERT_EQ(c->points.size(), found->second.size()) << name_of(c);
                for (size_t i = 0; i < c->points.size(); ++i) {
                    const auto& p = c->points[i];
                    EXPECT_EQ((std::array<float, 4>{p.x, p.y, p.z, p.w}), found->second[i]) << name_of(c) << " point " << i;
                }
            }
            c->db_unlock();
        }
        // The list grows import after import; each import here is checked alone.
        Vemo3DShapeConverter::created_curves.clear();
        std::sort(curve_names.begin(), curve_names.end());
        curve_names.erase(std::unique(curve_names.begin(), curve_names.end()), curve_names.end());
        EXPECT_EQ(curve_names.size(), curves_.size()) << "the curves made";
    }
};

// 40 scenes in the test command; VEMO_XSI_HUNTER_SCENES sets how many.
TEST_F(XSICensusHunter, EveryTemplateOfBothVersionsAloneAndMixed) {
    Vemo3DShapeConverter::curve_conv_mode = 1;
    xsi_extras = [this](int version, const std::string& text) {
        text_[version - 2] = version == 2 ? xsi2_extras(text) : xsi3_extras(text);
        return text_[version - 2];
    };
    check_xsi_extras = [this](int version, uint16_t flags) { check(version, flags); };
    const int scenes = import_test::rounds_from_env("VEMO_XSI_HUNTER_SCENES", 40);
    check_random_scenes(scenes);
    std::vector<std::string> v2 = {"Frame ", "FrameTransformMatrix {", "  Mesh ", "SI_MeshNormals {",
                                   "SI_MeshTextureCoords {", "MeshMaterialList {", "SI_Material {", "SI_Texture2D",
                                   "alone: other templates", "alone: SI_Texture2D"};
    for (const std::string& t : xsi2_other_templates) v2.push_back("other template " + t);
    census_[0].report("dotXSI 2", v2);
    std::vector<std::string> v3 = {"SI_Model ",         "SI_Transform ",       "SI_Mesh ",           "SI_Shape ",
                                   "\"POSITION\"",      "\"NORMAL\"",          "\"COLOR\"",          "\"TEX_COORD_UV\"",
                                   "SI_PolygonList {",  "SI_TriangleList {",   "XSI_ImageLibrary",   "XSI_Image",
                                   "SI_MaterialLibrary", "XSI_Material",       "XSI_Shader",         "XSI_Shader tex",
                                   "XSI_Shader tex of no image", "XSI_CurveList", "SI_NurbsCurve",
                                   "polygon list of a library material", "polygon list of no library material"};
    for (const std::string& e : shader_floats) v3.push_back("XSI_Shader " + e);
    for (const std::string& e : shader_flags) v3.push_back("XSI_Shader " + e);
    for (const std::string& t : xsi3_other_templates) v3.push_back("other template " + t);
    for (const std::string& t : xsi3_model_templates) v3.push_back("other template " + t);
    for (const char* a : {"other templates", "XSI_ImageLibrary", "SI_MaterialLibrary", "XSI_CurveList",
                          "other templates of a model"})
        v3.push_back(std::string("alone: ") + a);
    census_[1].report("dotXSI 3", v3);
}

}  // namespace
