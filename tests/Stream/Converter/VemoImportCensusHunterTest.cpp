// Hunters whose census comes from the formats' own lists rather than from the importers' code.
//
// DXF: the entities and groups the importer reads (3DFACE with its corner groups 10-13, 20-23,
// 30-33; POLYLINE with VERTEX point records, flags 192, and face records, flags 128, groups 71-74,
// a negative index marking a hidden edge; SEQEND; EOF) together with the structure real drawings
// give them, from the DXF reference's section and entity lists: SECTION/ENDSEC with HEADER,
// BLOCKS and ENTITIES, BLOCK (name 2, layer 8, flags 70, base point 10/20/30) ... ENDBLK, and
// INSERT (block 2, point 10/20/30, scales 41/42/43, turn 50), inserts inside blocks, layers (8).
// Random drawings of these are written beside their model (every face in the drawing's axes where
// each INSERT puts it) and the import must hold the model's faces, corner by corner.
//
// ASE: the material classes of the exporting program's material browser ("Standard",
// "Multi/Sub-Object", "Double Sided", "Blend", "Composite", "Matte/Shadow", "Morpher",
// "Raytrace", "Shell Material", "Shellac", "Top/Bottom", "Architectural", "Ink 'n Paint"), each
// at the top of the list and as a sub-material; the keywords a material writes without a value
// ("MATERIAL_TWOSIDED", "MATERIAL_WIRE", "MATERIAL_WIREUNITS", "MATERIAL_FACEMAP",
// "MATERIAL_SOFTEN"), on lines indented or not; MESH_MTLID within and beyond a multi-material's
// list; and mesh animation samples full and sparse (of every count of vertices up to the
// object's). Random scenes of these are checked for the material and colour of every polygon and
// for what each frame holds and plays.
//
// dotXSI: the templates of both versions are written by the scene generator's writers, and their
// hunter stands beside it (VemoModelCrossFormatTest.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Stream/Converter/ASEImportSupport.h"
#include "Stream/Converter/ImportCensus.h"
#include "Stream/Converter/ImportFixture.h"
#include "World/Anim/Vemo3DMorphAnimFrame.h"
#include "World/Anim/VemoMorphBlend.h"

namespace {

using import_test::Census;
using import_test::rounds_from_env;

// ---- DXF ----

using P3 = std::array<double, 3>;

// An affine placement of the drawing's axes: p' = m p + t, and whether it mirrors.
struct Place {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    P3 t{0, 0, 0};
    bool mirrored = false;
    P3 apply(const P3& p) const {
        P3 out;
        for (int i = 0; i < 3; ++i) out[size_t(i)] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + t[size_t(i)];
        return out;
    }
    // This placement after inner.
    Place after(const Place& inner) const {
        Place out;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) out.m[i][j] = m[i][0] * inner.m[0][j] + m[i][1] * inner.m[1][j] + m[i][2] * inner.m[2][j];
            out.t[size_t(i)] = m[i][0] * inner.t[0] + m[i][1] * inner.t[1] + m[i][2] * inner.t[2] + t[size_t(i)];
        }
        out.mirrored = mirrored != inner.mirrored;
        return out;
    }
};

struct Insert {
    int block;
    P3 at;
    P3 scale;
    double turn;  // degrees

    Place place(const P3& base) const {
        const double a = turn * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
        Place p;
        const double l[3][3] = {{c * scale[0], -s * scale[1], 0}, {s * scale[0], c * scale[1], 0}, {0, 0, scale[2]}};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) p.m[i][j] = l[i][j];
            p.t[size_t(i)] = at[size_t(i)] - (l[i][0] * base[0] + l[i][1] * base[1] + l[i][2] * base[2]);
        }
        p.mirrored = scale[0] * scale[1] * scale[2] < 0;
        return p;
    }
};

// What a block or the entities section holds.
struct Content {
    std::vector<std::vector<P3>> faces;   // 3DFACE, three or four corners
    std::vector<std::vector<P3>> meshes;  // a polyface mesh of one triangle each, for brevity
    std::vector<Insert> inserts;
};

struct Drawing {
    std::vector<Content> blocks;
    std::vector<P3> bases;
    Content entities;
    bool blocks_last = false;  // the BLOCKS section after the ENTITIES section
};

std::string dxf_number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

std::string dxf_content(const Content& c) {
    std::string s;
    for (const auto& f : c.faces) {
        s += "0\n3DFACE\n8\nFaces\n";
        for (size_t k = 0; k < f.size(); ++k)
            for (int a = 0; a < 3; ++a) s += std::to_string(10 * (a + 1) + int(k)) + "\n" + dxf_number(f[k][size_t(a)]) + "\n";
    }
    for (const auto& m : c.meshes) {
        s += "0\nPOLYLINE\n8\nMesh\n66\n1\n70\n64\n71\n3\n72\n1\n";
        for (const P3& p : m)
            s += "0\nVERTEX\n8\nMesh\n10\n" + dxf_number(p[0]) + "\n20\n" + dxf_number(p[1]) + "\n30\n" + dxf_number(p[2]) +
                 "\n70\n192\n";
        s += "0\nVERTEX\n8\nMesh\n10\n0\n20\n0\n30\n0\n70\n128\n71\n1\n72\n-2\n73\n3\n0\nSEQEND\n";
    }
    for (const Insert& i : c.inserts)
        s += "0\nINSERT\n8\nPlaced\n2\nB" + std::to_string(i.block) + "\n10\n" + dxf_number(i.at[0]) + "\n20\n" +
             dxf_number(i.at[1]) + "\n30\n" + dxf_number(i.at[2]) + "\n41\n" + dxf_number(i.scale[0]) + "\n42\n" +
             dxf_number(i.scale[1]) + "\n43\n" + dxf_number(i.scale[2]) + "\n50\n" + dxf_number(i.turn) + "\n";
    return s;
}

std::string dxf_text(const Drawing& d) {
    std::string blocks = "0\nSECTION\n2\nBLOCKS\n";
    for (size_t b = 0; b < d.blocks.size(); ++b)
        blocks += "0\nBLOCK\n8\n0\n2\nB" + std::to_string(b) + "\n70\n0\n10\n" + dxf_number(d.bases[b][0]) + "\n20\n" +
                  dxf_number(d.bases[b][1]) + "\n30\n" + dxf_number(d.bases[b][2]) + "\n3\nB" + std::to_string(b) + "\n" +
                  dxf_content(d.blocks[b]) + "0\nENDBLK\n8\n0\n";
    blocks += "0\nENDSEC\n";
    const std::string entities = "0\nSECTION\n2\nENTITIES\n" + dxf_content(d.entities) + "0\nENDSEC\n";
    const std::string header = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n";
    return header + (d.blocks_last ? entities + blocks : blocks + entities) + "0\nEOF\n";
}

// The faces of the content as placed, corner by corner; a mirrored placement turns each round
// from its second corner.
void placed_faces(const Drawing& d, const Content& c, const Place& place, std::vector<std::vector<P3>>& out) {
    const auto add = [&](const std::vector<P3>& corners) {
        std::vector<P3> f;
        for (const P3& p : corners) f.push_back(place.apply(p));
        if (place.mirrored) std::reverse(f.begin() + 1, f.end());
        out.push_back(f);
    };
    for (const auto& f : c.faces) add(f);
    for (const auto& m : c.meshes) add(m);
    for (const Insert& i : c.inserts)
        placed_faces(d, d.blocks[size_t(i.block)], place.after(i.place(d.bases[size_t(i.block)])), out);
}

// A face of distinct corners that do not lie in one line: small whole numbers.
std::vector<P3> random_face(std::mt19937& random, size_t corners) {
    for (;;) {
        std::vector<P3> f;
        for (size_t k = 0; k < corners; ++k)
            f.push_back({double(int(random() % 9) - 4), double(int(random() % 9) - 4), double(int(random() % 3))});
        const P3 a = f[0], b = f[1], c = f[2];
        const P3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double n = std::abs(u[1] * v[2] - u[2] * v[1]) + std::abs(u[2] * v[0] - u[0] * v[2]) + std::abs(u[0] * v[1] - u[1] * v[0]);
        bool distinct = true;
        for (size_t i = 0; i < f.size(); ++i)
            for (size_t j = i + 1; j < f.size(); ++j) distinct &= f[i] != f[j];
        if (n > 0 && distinct && (corners == 3 || f[3] != f[2])) return f;
    }
}

Content random_content(std::mt19937& random, int blocks_before) {
    Content c;
    const int faces = int(random() % 3), meshes = int(random() % 2);
    for (int i = 0; i < faces; ++i) c.faces.push_back(random_face(random, random() % 3 ? 3 : 4));
    for (int i = 0; i < meshes; ++i) c.meshes.push_back(random_face(random, 3));
    const int inserts = blocks_before ? int(random() % 3) : 0;
    static const double scales[] = {1, 1, 2, 0.5, -1, 3, -0.25};
    static const double turns[] = {0, 90, 180, 270, -90, 30, 45, 123.5, 450};
    for (int i = 0; i < inserts; ++i) {
        Insert in;
        in.block = int(random() % unsigned(blocks_before));
        in.at = {double(int(random() % 21) - 10), double(int(random() % 21) - 10), double(int(random() % 5))};
        for (double& s : in.scale) s = scales[random() % std::size(scales)];
        in.turn = turns[random() % std::size(turns)];
        c.inserts.push_back(in);
    }
    return c;
}

// Each expected face matched with an imported one of the same corners in the same turn order,
// within tolerance; what is left over on either side is reported.
std::string face_differences(std::vector<std::vector<P3>> want, const Vemo3DShape& s) {
    std::vector<std::vector<P3>> got;
    for (const Vemo3DPolygon& p : s.polygons) {
        auto& f = got.emplace_back();
        for (const Vemo3DPolygonVertex& v : p.vertices) {
            const Vemo3DPoint& q = s.points.at(v.point);
            f.push_back({q.x, -q.y, q.z});  // the engine's y is the drawing's -y
        }
    }
    const auto same = [](const std::vector<P3>& a, const std::vector<P3>& b) {
        if (a.size() != b.size()) return false;
        for (size_t k = 0; k < a.size(); ++k)
            for (int i = 0; i < 3; ++i)
                if (std::abs(a[k][size_t(i)] - b[k][size_t(i)]) > 1e-3 * (1 + std::abs(a[k][size_t(i)]))) return false;
        return true;
    };
    std::string out;
    std::vector<bool> taken(got.size(), false);
    const auto text = [](const std::vector<P3>& f) {
        std::string t;
        for (const P3& p : f) t += "(" + dxf_number(p[0]) + " " + dxf_number(p[1]) + " " + dxf_number(p[2]) + ")";
        return t;
    };
    for (const auto& w : want) {
        size_t found = got.size();
        for (size_t g = 0; g < got.size() && found == got.size(); ++g)
            if (!taken[g] && same(w, got[g])) found = g;
        if (found == got.size()) {
            out += "missing " + text(w) + "\n";
        } else {
            taken[found] = true;
        }
    }
    for (size_t g = 0; g < got.size(); ++g)
        if (!taken[g]) out += "extra " + text(got[g]) + "\n";
    return out;
}

class DXFCensusHunter : public import_test::ImportTest {};

// Random drawings of blocks, blocks placed in blocks, and faces and meshes placed directly: the
// import holds each face where the drawing's INSERT entities put it, and nothing of a block where
// it is only defined.
TEST_F(DXFCensusHunter, RandomDrawingsOfBlocksHoldTheirFacesWhereTheyArePlaced) {
    const int drawings = rounds_from_env("VEMO_DXF_HUNTER_DRAWINGS", 1500);
    int failures = 0;
    Census census;
    for (int seed = 1; seed <= drawings && failures < 5; ++seed) {
        std::mt19937 random(uint32_t(seed) * 7919u);
        Drawing d;
        const int blocks = int(random() % 5);
        for (int b = 0; b < blocks; ++b) {
            d.blocks.push_back(random_content(random, b));
            d.bases.push_back({double(int(random() % 3)), double(int(random() % 3) - 1), 0});
        }
        d.entities = random_content(random, blocks);
        d.blocks_last = random() % 5 == 0;
        census.reach("SECTION");
        census.reach(d.blocks_last ? "BLOCKS after ENTITIES" : "BLOCKS before ENTITIES");
        std::vector<int> placed(size_t(blocks), 0);
        const auto tally = [&](const Content& c, bool in_block) {
            if (!c.faces.empty()) census.reach(in_block ? "3DFACE in a block" : "3DFACE");
            for (const auto& f : c.faces) census.reach(f.size() == 4 ? "3DFACE of 4 corners" : "3DFACE of 3 corners");
            if (!c.meshes.empty()) census.reach(in_block ? "POLYLINE in a block" : "POLYLINE");
            for (const Insert& i : c.inserts) {
                census.reach(in_block ? "INSERT in a block" : "INSERT");
                census.reach(i.scale[0] * i.scale[1] * i.scale[2] < 0 ? "INSERT mirroring" : "INSERT scaled");
                census.reach(std::fmod(i.turn, 90) == 0 ? "INSERT quarter turn" : "INSERT other turn");
                ++placed[size_t(i.block)];
            }
        };
        for (const Content& c : d.blocks) tally(c, true);
        tally(d.entities, false);
        for (int b = 0; b < blocks; ++b) census.reach(placed[size_t(b)] ? "BLOCK placed" : "BLOCK never placed");
        std::vector<std::vector<P3>> want;
        placed_faces(d, d.entities, Place{}, want);
        if (want.empty()) continue;  // a drawing without a face is refused
        Vemo3DShape shape;
        const std::string text = dxf_text(d);
        const int error = import_into(shape, text);
        const std::string differences = error ? "error " + std::to_string(error) : face_differences(want, shape);
        if (!differences.empty()) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << ":\n" << differences << "drawing:\n" << text;
        }
    }
    census.report("DXF", {"SECTION", "BLOCKS before ENTITIES", "BLOCKS after ENTITIES", "3DFACE", "3DFACE in a block",
                          "3DFACE of 3 corners", "3DFACE of 4 corners", "POLYLINE", "POLYLINE in a block", "INSERT",
                          "INSERT in a block", "INSERT scaled", "INSERT mirroring", "INSERT quarter turn",
                          "INSERT other turn", "BLOCK placed", "BLOCK never placed"});
}

// ---- ASE ----

const char* const material_classes[] = {"Standard",  "Multi/Sub-Object", "Double Sided", "Blend",
                                        "Composite", "Matte/Shadow",     "Morpher",      "Raytrace",
                                        "Shell Material", "Shellac",     "Top/Bottom",   "Architectural",
                                        "Ink 'n Paint"};
const char* const bare_keywords[] = {"MATERIAL_TWOSIDED", "MATERIAL_WIRE", "MATERIAL_WIREUNITS", "MATERIAL_FACEMAP",
                                     "MATERIAL_SOFTEN"};

struct AseMaterial {
    std::string name;
    std::string cls;
    float red = 0;  // the diffuse colour's red, unique per material
    std::vector<AseMaterial> subs;
};

// The name and red of the material a polygon of MESH_MTLID id takes from top (none: "").
std::pair<std::string, float> expected_material(const AseMaterial& top, int id) {
    if (top.cls == "Standard") return {top.name, top.red};
    if (top.cls == "Double Sided") return top.subs.empty() ? std::pair<std::string, float>{"", 0} : std::pair{top.name, top.subs[0].red};
    if (top.cls == "Multi/Sub-Object") {
        if (id < 0 || size_t(id) >= top.subs.size()) return {"", 0};
        return {top.subs[size_t(id)].name, top.subs[size_t(id)].red};
    }
    return {"", 0};
}

class ASECensusHunter : public ASEImport {};

// Random material lists of every class, at the top and as sub-materials, with keywords without a
// value on lines indented or not, and one object whose triangles take every id: each triangle
// has the material, and the colour, its reference and id give it.
TEST_F(ASECensusHunter, RandomMaterialsOfEveryClassGiveEachPolygonItsMaterial) {
    const int scenes = rounds_from_env("VEMO_ASE_HUNTER_SCENES", 600);
    int failures = 0;
    Census census;
    for (int seed = 1; seed <= scenes && failures < 5; ++seed) {
        TearDown();
        SetUp();
        std::mt19937 random(uint32_t(seed) * 104729u);
        int colour = 0;
        const auto next_red = [&colour] { return float(++colour) / 64.0f; };
        const auto bare = [&random, &census](const std::string& tabs) {
            // A keyword without a value, its line and the next one's indented or not.
            const char* keyword = bare_keywords[random() % std::size(bare_keywords)];
            census.reach(keyword);
            std::string s = (random() % 2 ? tabs : "") + "*" + keyword + "\n";
            const bool indented = random() % 2;
            census.reach(indented ? "next line indented" : "next line not indented");
            return s + (indented ? tabs : "");
        };
        std::vector<AseMaterial> list(1 + random() % 4);
        std::string text = "*MATERIAL_LIST {\n\t*MATERIAL_COUNT " + std::to_string(list.size()) + "\n";
        for (size_t m = 0; m < list.size(); ++m) {
            AseMaterial& top = list[m];
            top.name = "T" + std::to_string(seed) + "_" + std::to_string(m);
            top.cls = material_classes[random() % std::size(material_classes)];
            census.reach(top.cls);
            top.red = next_red();
            text += "\t*MATERIAL " + std::to_string(m) + " {\n\t\t*MATERIAL_NAME \"" + top.name + "\"\n\t\t*MATERIAL_CLASS \"" +
                    top.cls + "\"\n" + bare("\t\t") + "*MATERIAL_DIFFUSE " + std::to_string(top.red) + "\t0.5\t0.5\n";
            const size_t subs = top.cls == "Multi/Sub-Object" ? random() % 5 : top.cls == "Double Sided" ? 2 : 0;
            for (size_t k = 0; k < subs; ++k) {
                AseMaterial& sub = top.subs.emplace_back();
                sub.name = top.name + "_S" + std::to_string(k);
                sub.cls = material_classes[random() % std::size(material_classes)];
                census.reach(std::string("sub-material ") + sub.cls);
                sub.red = next_red();
                text += "\t\t*SUBMATERIAL " + std::to_string(k) + " {\n\t\t\t*MATERIAL_NAME \"" + sub.name +
                        "\"\n\t\t\t*MATERIAL_CLASS \"" + sub.cls + "\"\n" + bare("\t\t\t") + "*MATERIAL_DIFFUSE " +
                        std::to_string(sub.red) + "\t0.5\t0.5\n";
                // A sub-material of a sub-material is passed over whole.
                if (random() % 3 == 0)
                    text += "\t\t\t*SUBMATERIAL 0 {\n\t\t\t\t*MATERIAL_NAME \"Deep\"\n\t\t\t\t*MATERIAL_CLASS \"Standard\"\n\t\t\t}\n";
                text += "\t\t}\n";
            }
            text += "\t}\n";
        }
        text += "}\n";
        const size_t triangles = 1 + random() % 6;
        std::vector<int> ids;
        for (size_t t = 0; t < triangles; ++t) ids.push_back(int(random() % 6));
        const int ref = int(random() % list.size());
        for (const int id : ids)
            if (list[size_t(ref)].cls == "Multi/Sub-Object")
                census.reach(size_t(id) < list[size_t(ref)].subs.size() ? "MESH_MTLID within" : "MESH_MTLID beyond");
        text += triangles_object("Obj", triangles, ids, "\t*MATERIAL_REF " + std::to_string(ref) + "\n");
        import_into(target("Target"), ase(text));
        const Vemo3DShape* s = created().at(0);
        std::string differences;
        if (s->polygons.size() != triangles) differences += std::to_string(s->polygons.size()) + " polygons\n";
        for (size_t t = 0; t < triangles && differences.empty(); ++t) {
            const auto [name, red] = expected_material(list[size_t(ref)], ids[t]);
            const Vemo3DPolygon* p = polygon_at(s, float(10 * t));
            if (!p) {
                differences += "triangle " + std::to_string(t) + " missing\n";
                continue;
            }
            const Vemo3DMaterial* m = p->get_material();
            if (name_of(m) != name)
                differences += "triangle " + std::to_string(t) + " (id " + std::to_string(ids[t]) + "): material \"" +
                               name_of(m) + "\" instead of \"" + name + "\"\n";
            else if (m && std::abs(m->diffuse.red - red) > 1e-4f)
                differences += "triangle " + std::to_string(t) + ": red " + std::to_string(m->diffuse.red) +
                               " instead of " + std::to_string(red) + "\n";
        }
        if (!differences.empty()) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << ":\n" << differences << "text:\n" << text;
        }
        expect_sound_database("seed " + std::to_string(seed));
    }
    std::vector<std::string> entries(std::begin(material_classes), std::end(material_classes));
    for (const char* c : material_classes) entries.push_back(std::string("sub-material ") + c);
    entries.insert(entries.end(), std::begin(bare_keywords), std::end(bare_keywords));
    for (const char* e : {"next line indented", "next line not indented", "MESH_MTLID within", "MESH_MTLID beyond"})
        entries.push_back(e);
    census.report("ASE materials", entries);
}

// Random animated objects whose samples give any number of vertices up to the object's, and
// normals for some of them: each frame holds no more vertices than its sample gave, and played it
// puts the sample's vertices where the sample says and leaves every other point where it is.
TEST_F(ASECensusHunter, RandomSparseSamplesHoldAndPlayWhatTheyGive) {
    const int scenes = rounds_from_env("VEMO_ASE_HUNTER_SCENES", 600) / 4 + 1;
    int failures = 0;
    Census census;
    for (int seed = 1; seed <= scenes && failures < 5; ++seed) {
        TearDown();
        SetUp();
        Vemo3DShapeConverter::anim_conv_mode = 1;
        std::mt19937 random(uint32_t(seed) * 15485863u);
        const size_t triangles = 1 + random() % 20, points = 3 * triangles;
        std::string object = triangles_object("Anim", triangles);
        object.resize(object.size() - 2);
        object += "\t*MESH_ANIMATION {\n";
        std::vector<size_t> given;
        const size_t samples = 1 + random() % 6;
        for (size_t i = 0; i < samples; ++i) {
            const size_t count = random() % 3 == 0 ? points : random() % (points + 1);
            census.reach(count == points ? "sample full" : count == 0 ? "sample empty" : "sample sparse");
            given.push_back(count);
            object += "\t\t*MESH {\n\t\t\t*TIMEVALUE " + std::to_string(160 * i) + "\n\t\t\t*MESH_VERTEX_LIST {\n";
            for (size_t v = 0; v < count; ++v)
                object += "\t\t\t\t*MESH_VERTEX " + std::to_string(v) + "\t" + std::to_string(1000 + v) + "\t" +
                          std::to_string(i) + "\t7\n";
            object += "\t\t\t}\n";
            if (count && random() % 2) {
                census.reach("sample normals");
                object += "\t\t\t*MESH_NORMALS {\n\t\t\t\t*MESH_FACENORMAL 0\t0\t0\t1\n\t\t\t\t*MESH_VERTEXNORMAL 0\t0\t0\t1\n\t\t\t}\n";
            }
            object += "\t\t}\n";
        }
        object += "\t}\n}\n";
        import_into(target("Target"), ase(object));
        const Vemo3DShape* s = created().at(0);
        std::string differences;
        auto* def = get<Vemo3DMorphAnimDef>(morph_type, "Target");
        if (s->points.size() != points || !def || def->sequences.size() != 1 || def->sequences[0]->size() != samples) {
            differences += "shape or frames not as written\n";
        } else {
            size_t i = 0;
            for (const VemoAnimFrame* f : *def->sequences[0]) {
                const auto* frame = dynamic_cast<const Vemo3DMorphAnimFrame*>(f);
                const std::string at = "frame " + std::to_string(i) + ": ";
                if (frame->vertices.size() > given[i])
                    differences += at + std::to_string(frame->vertices.size()) + " vertices for " + std::to_string(given[i]) + " given\n";
                if (!frame->vertex_part.fits(frame->vertices.size(), s->points.size())) {
                    differences += at + "its vertices do not fit the shape\n";
                    ++i;
                    continue;
                }
                std::vector<Vemo3DPoint> played;
                vrf_morph_lay(s->points, frame->vertices, frame->vertex_part.whole() ? 0 : size_t(frame->vertex_part.first),
                              played);
                for (size_t p = 0; p < points; ++p) {
                    // The file's (x, y, z) is the engine's (x, z, y).
                    const Vemo3DPoint want = p < given[i] ? Vemo3DPoint(float(1000 + p), 7.0f, float(i), 1.0f) : s->points[p];
                    if (!(played[p] == want)) {
                        differences += at + "point " + std::to_string(p) + " misplaced\n";
                        break;
                    }
                }
                ++i;
            }
        }
        if (!differences.empty()) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << ":\n" << differences << "text:\n" << object;
        }
        expect_sound_database("seed " + std::to_string(seed));
    }
    census.report("ASE samples", {"sample full", "sample sparse", "sample empty", "sample normals"});
}

}  // namespace
