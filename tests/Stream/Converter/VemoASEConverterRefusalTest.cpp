// The ASE importer on texts it must refuse or mend: values that are no numbers, indices that
// would reach another object, UTF-16 text, a definition a player still uses, meshes without
// normals and vertices with many normal lines.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "ErrorIdOf.h"
#include "Stream/Converter/ASEImportSupport.h"
#include "World/Anim/Vemo3DMorphAnim.h"
#include "World/Anim/Vemo3DMorphAnimFrame.h"

namespace {

// The error an import raises (-1 for none) and its message.
struct Outcome {
    int id = -1;
    std::string message;
};

template <class F>
Outcome outcome_of(F&& f) {
    try {
        f();
    } catch (const VemoError& e) {
        return {int(e.error_id), e.message};
    }
    return {};
}

// One triangle whose first vertex line reads first_vertex, and a texture vertex and a normal
// line given whole.
std::string one_triangle(const std::string& first_vertex, const std::string& tvert = "0\t0.5\t0.5\t0",
                         const std::string& normal = "0\t0\t0\t1", const std::string& face = "0: A: 0 B: 1 C: 2") {
    return "*GEOMOBJECT {\n*NODE_NAME \"T\"\n*MESH {\n*MESH_VERTEX_LIST {\n*MESH_VERTEX " + first_vertex +
           "\n*MESH_VERTEX 1\t1\t0\t0\n*MESH_VERTEX 2\t0\t1\t0\n}\n*MESH_FACE_LIST {\n*MESH_FACE " + face +
           "\n}\n*MESH_TVERTLIST {\n*MESH_TVERT " + tvert + "\n}\n*MESH_NORMALS {\n*MESH_FACENORMAL 0\t0\t0\t1\n"
           "*MESH_VERTEXNORMAL " + normal + "\n}\n}\n}\n";
}

std::string utf16(const std::string& text, bool big_endian, bool mark) {
    std::string out;
    if (mark) out += big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : text) {
        out += big_endian ? '\0' : c;
        out += big_endian ? c : '\0';
    }
    return out;
}

}  // namespace

// A value written as "nan" or "inf" (as printf and some runtimes write them) or a whole number
// beyond 32 bits refuses the import with "Bad format" naming ASE: read on, the numbers after it
// would land in the wrong coordinates, or the rest of the object's faces would go unseen.
TEST_F(ASEImport, ValuesThatAreNoNumbersRefuseTheImport) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"nan coordinate", one_triangle("0\tnan\t1\t2")},
        {"-nan coordinate", one_triangle("0\t-nan\t1\t2")},
        {"INF coordinate", one_triangle("0\t1\tINF\t2")},
        {"+inf coordinate", one_triangle("0\t1\t+inf\t2")},
        {"infinity coordinate", one_triangle("0\t1\t2\t-Infinity")},
        {"1.#QNAN coordinate", one_triangle("0\t1.#QNAN0\t1\t2")},
        {"-1.#IND texture coordinate", one_triangle("0\t0\t0\t0", "0\t-1.#IND00\t0.5\t0")},
        {"nan normal", one_triangle("0\t0\t0\t0", "0\t0.5\t0.5\t0", "0\tnan\t0\t1")},
        {"oversized corner", one_triangle("0\t0\t0\t0", "0\t0.5\t0.5\t0", "0\t0\t0\t1", "0: A: 0 B: 99999999999 C: 2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const Outcome o = outcome_of([&] { import_into(target("Target"), ase(c.text)); });
        EXPECT_EQ(o.id, int(vrx_Err_BadFormat));
        EXPECT_NE(o.message.find("ASE"), std::string::npos) << o.message;
        expect_sound_database(c.what);
    }
    // Words that stand for no value are passed over as before.
    TearDown();
    SetUp();
    import_into(target("Target"), ase(one_triangle("0\t4\t5\t6 info")));
    ASSERT_EQ(created().at(0)->polygons.size(), 1u);
    EXPECT_EQ(created().at(0)->points[0].x, 4.0f);
}

// A negative corner index of the second object would name a point of the first: the face goes,
// like one whose index passes the object's points.
TEST_F(ASEImport, NegativeCornerNeverReachesAnotherObject) {
    const std::string second = "*GEOMOBJECT {\n*NODE_NAME \"B\"\n*MESH {\n*MESH_VERTEX_LIST {\n"
                               "*MESH_VERTEX 0\t5\t0\t0\n*MESH_VERTEX 1\t6\t0\t0\n*MESH_VERTEX 2\t5\t1\t0\n}\n"
                               "*MESH_FACE_LIST {\n*MESH_FACE 0: A: -1 B: 1 C: 2\n*MESH_FACE 1: A: 0 B: 1 C: 2\n}\n}\n}\n";
    import_into(target("Target"), ase(triangles_object("A", 1) + second));
    Vemo3DShape* s = created().at(0);
    ASSERT_EQ(s->polygons.size(), 2u);
    for (const Vemo3DPolygon& p : s->polygons) {
        // Each face lies within one object: all its points left of x = 5, or none.
        int in_b = 0;
        for (const Vemo3DPolygonVertex& v : p.vertices) in_b += s->points[v.point].x >= 5.0f ? 1 : 0;
        EXPECT_TRUE(in_b == 0 || in_b == 3) << in_b;
    }
    expect_sound_database("negative corner");
}

// A corner index past the object's own points would name a point of the object read after it
// into the same shape: the face goes and is counted, whether or not the object's normals have
// added copies of its points behind them by the end of the object.
TEST_F(ASEImport, CornerPastTheObjectsPointsNeverReachesAnotherObject) {
    const std::string normals = "*MESH_NORMALS {\n*MESH_FACENORMAL 0\t0\t0\t1\n*MESH_VERTEXNORMAL 0\t0\t0\t1\n"
                                "*MESH_VERTEXNORMAL 1\t0\t0\t1\n*MESH_VERTEXNORMAL 2\t0\t0\t1\n"
                                "*MESH_FACENORMAL 1\t0\t0\t1\n*MESH_VERTEXNORMAL 0\t0\t0\t1\n"
                                "*MESH_VERTEXNORMAL 1\t0\t0\t1\n*MESH_VERTEXNORMAL 2\t0\t1\t0\n}\n";
    auto object = [](const std::string& name, const std::string& x, const std::string& faces, const std::string& extra) {
        return "*GEOMOBJECT {\n*NODE_NAME \"" + name + "\"\n*MESH {\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0\t" + x +
               "\t0\t0\n*MESH_VERTEX 1\t" + x + ".5\t0\t0\n*MESH_VERTEX 2\t" + x + "\t1\t0\n}\n*MESH_FACE_LIST {\n" +
               faces + "}\n" + extra + "}\n}\n";
    };
    const std::string b = object("B", "5", "*MESH_FACE 0: A: 0 B: 1 C: 2\n", "");
    for (const bool with_normals : {false, true}) {
        SCOPED_TRACE(with_normals ? "with normals" : "without normals");
        TearDown();
        SetUp();
        // Corner 3 of A's second face is past A's three points: B's first point.
        const std::string a =
            object("A", "0", "*MESH_FACE 0: A: 0 B: 1 C: 2\n*MESH_FACE 1: A: 0 B: 1 C: 3\n", with_normals ? normals : "");
        import_into(target("Target"), ase(a + b));
        Vemo3DShape* s = created().at(0);
        ASSERT_EQ(s->polygons.size(), 2u);
        for (const Vemo3DPolygon& p : s->polygons) {
            int in_b = 0;
            for (const Vemo3DPolygonVertex& v : p.vertices) in_b += s->points.at(v.point).x >= 5.0f ? 1 : 0;
            EXPECT_TRUE(in_b == 0 || in_b == 3) << in_b;
        }
        ASSERT_EQ(Vemo3DShapeConverter::import_warnings.size(), 1u);
        EXPECT_EQ(Vemo3DShapeConverter::import_warnings[0],
                  "ASE: 1 polygons with a corner index outside their object were skipped");
        expect_sound_database("corner past the object's points");
    }
}

// A colour index past the object's own vertex colours would name a colour of the object read
// after it into the same shape: the index is dropped (the corner takes colour 0, as a corner
// without a colour does) and counted in the import warnings; the face stays.
TEST_F(ASEImport, ColourIndexNeverReachesAnotherObjectsColours) {
    auto object = [](const std::string& name, const std::string& x, const std::string& colour,
                     const std::string& corner_colours) {
        return "*GEOMOBJECT {\n*NODE_NAME \"" + name + "\"\n*MESH {\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0\t" + x +
               "\t0\t0\n*MESH_VERTEX 1\t" + x + ".5\t0\t0\n*MESH_VERTEX 2\t" + x +
               "\t1\t0\n}\n*MESH_FACE_LIST {\n*MESH_FACE 0: A: 0 B: 1 C: 2\n}\n*MESH_NUMCVERTEX 1\n"
               "*MESH_CVERTLIST {\n*MESH_VERTCOL 0\t" + colour + "\n}\n*MESH_NUMCVFACES 1\n"
               "*MESH_CFACELIST {\n*MESH_CFACE 0\t" + corner_colours + "\n}\n}\n}\n";
    };
    // Red, with corner colours 0, 1 (past its one colour: the blue of B) and -1.
    import_into(target("Target"), ase(object("A", "0", "1\t0\t0", "0\t1\t-1") + object("B", "5", "0\t0\t1", "0\t0\t0")));
    Vemo3DShape* s = created().at(0);
    ASSERT_EQ(s->polygons.size(), 2u);
    ASSERT_EQ(s->colors.size(), 2u);
    for (const Vemo3DPolygon& p : s->polygons) {
        const bool in_b = s->points[p.vertices[0].point].x >= 5.0f;
        for (const Vemo3DPolygonVertex& v : p.vertices) {
            ASSERT_LT(v.color, s->colors.size());
            // A's corners are red, or colour 0 (red too); B's are all blue.
            EXPECT_FLOAT_EQ(s->colors[v.color].blue, in_b ? 1.0f : 0.0f) << (in_b ? "B" : "A");
        }
    }
    ASSERT_EQ(Vemo3DShapeConverter::import_warnings.size(), 1u);
    EXPECT_EQ(Vemo3DShapeConverter::import_warnings[0], "ASE: 2 colour indices outside their object were dropped");
    expect_sound_database("colour index past the object");
}

// An ASE text saved as UTF-16 is refused by the ASE importer, in its own name.
TEST_F(ASEImport, UTF16TextIsRefusedAsASE) {
    for (const bool big_endian : {false, true})
        for (const bool mark : {false, true}) {
            SCOPED_TRACE(std::string(big_endian ? "big" : "little") + (mark ? " with mark" : ""));
            TearDown();
            SetUp();
            const std::string text = utf16(ase(triangles_object("A", 1)), big_endian, mark);
            const Outcome o = outcome_of([&] { import_into(target("Target"), text); });
            EXPECT_EQ(o.id, int(vrx_Err_BadFormat));
            EXPECT_NE(o.message.find("ASE"), std::string::npos) << o.message;
            EXPECT_EQ(o.message.find("DXF"), std::string::npos) << o.message;
        }
    // A UTF-8 byte order mark before the header is read as ASE.
    TearDown();
    SetUp();
    import_into(target("Target"), "\xEF\xBB\xBF" + ase(triangles_object("A", 2)));
    EXPECT_EQ(created().at(0)->polygons.size(), 2u);
}

// Replacing the animation of a shape while a player shows it: the definition keeps its frames
// under the player and the import is refused with "Can't replace locked object". Once the player
// lets go, the same import replaces it.
TEST_F(ASEImport, ReplacingAnAnimationInUseIsRefusedAndKeepsItsFrames) {
    Vemo3DShapeConverter::anim_conv_mode = 1;
    import_into(target("Target"), ase(animated_object({0, 160, 320})));
    auto* def = dynamic_cast<Vemo3DMorphAnimDef*>(db_->get_object(morph_type, "Target"));
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->sequences.at(0)->size(), 3u);
    auto player = std::make_unique<Vemo3DMorphAnim>();
    player->set_anim_def(def);
    def->db_unlock();  // the player's lock is the only one
    player->setcurrentframe(0, 1);
    auto* frame = static_cast<Vemo3DMorphAnimFrame*>(player->current_frame);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->vertices.size(), 3u);
    release_held();

    const Outcome o = outcome_of([&] { import_into(target("Target"), ase(animated_object({0, 80}))); });
    EXPECT_EQ(o.id, int(vrx_Err_CantReplaceLockedObject));
    EXPECT_NE(o.message.find("Target"), std::string::npos) << o.message;
    // The frames the player shows are still there, with their values.
    EXPECT_EQ(player->animdef, def);
    EXPECT_EQ(def->sequences.at(0)->size(), 3u);
    EXPECT_EQ(static_cast<Vemo3DMorphAnimFrame*>(player->current_frame), frame);
    ASSERT_EQ(frame->vertices.size(), 3u);
    EXPECT_EQ(frame->vertices[0].y, 1.0f);  // the second sample lies at z = 1

    player.reset();
    release_held();
    import_into(target("Target"), ase(animated_object({0, 80})));
    auto* replaced = get<Vemo3DMorphAnimDef>(morph_type, "Target");
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->sequences.at(0)->size(), 2u);
    expect_sound_database("replaced after release");
}

// A mesh without normals is lit: each vertex gets the unit normal of its faces, computed by the
// shape, not (0, 0, 0).
TEST_F(ASEImport, MeshesWithoutNormalsGetComputedNormals) {
    import_into(target("Target"), ase(triangles_object("A", 3)));
    Vemo3DShape* s = created().at(0);
    ASSERT_EQ(s->polygons.size(), 3u);
    for (const Vemo3DPolygon& p : s->polygons) {
        const float face = std::sqrt(p.normal.x * p.normal.x + p.normal.y * p.normal.y + p.normal.z * p.normal.z);
        EXPECT_NEAR(face, 1.0f, 1e-5f);
        for (const Vemo3DPolygonVertex& v : p.vertices) {
            ASSERT_LT(v.normal, s->normals.size());
            const Vemo3DVector& n = s->normals[v.normal];
            EXPECT_NEAR(n.x * p.normal.x + n.y * p.normal.y + n.z * p.normal.z, 1.0f, 1e-5f);
        }
    }
    expect_sound_database("computed normals");
}

// Many normal lines on one vertex, shared under flag bit 1: each distinct normal once, equal
// ones (0 and -0 alike) on one copy, every face with the normal its line gave.
TEST_F(ASEImport, ManyNormalLinesOnOneVertexShareEqualNormals) {
    Vemo3DShapeConverter::conv_flags = 2;
    constexpr int fan = 3000;
    struct Normal {
        const char* text;
        float x, y, z;  // as the file gives them
    };
    const Normal normals[] = {{"0.0000\t0.0000\t1.0000", 0.0f, 0.0f, 1.0f},
                              {"0.6000\t0.0000\t0.8000", 0.6f, 0.0f, 0.8f},
                              {"-0.0000\t0.0000\t1.0000", -0.0f, 0.0f, 1.0f},
                              {"0.0000\t0.6000\t0.8000", 0.0f, 0.6f, 0.8f},
                              {"0.8000\t0.6000\t0.0000", 0.8f, 0.6f, 0.0f}};
    std::string text = "*GEOMOBJECT {\n*NODE_NAME \"Fan\"\n*MESH {\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0\t0\t0\t0\n";
    for (int k = 0; k <= fan; ++k)
        text += "*MESH_VERTEX " + std::to_string(k + 1) + "\t" + std::to_string(std::cos(k * 0.002)) + "\t" +
                std::to_string(std::sin(k * 0.002)) + "\t0\n";
    text += "}\n*MESH_FACE_LIST {\n";
    for (int k = 0; k < fan; ++k)
        text += "*MESH_FACE " + std::to_string(k) + ": A: 0 B: " + std::to_string(k + 1) + " C: " + std::to_string(k + 2) + "\n";
    text += "}\n*MESH_NORMALS {\n";
    for (int k = 0; k < fan; ++k) {
        text += "*MESH_FACENORMAL " + std::to_string(k) + "\t0\t0\t1\n";
        text += "*MESH_VERTEXNORMAL 0\t" + std::string(normals[k % 5].text) + "\n";
        text += "*MESH_VERTEXNORMAL " + std::to_string(k + 1) + "\t0\t0\t1\n";
        text += "*MESH_VERTEXNORMAL " + std::to_string(k + 2) + "\t0\t0\t1\n";
    }
    text += "}\n}\n}\n";
    import_into(target("Target"), ase(text));
    Vemo3DShape* s = created().at(0);
    ASSERT_EQ(s->polygons.size(), size_t(fan));
    std::set<VemoULong> centre_normals;
    for (const Vemo3DPolygon& p : s->polygons) {
        const Vemo3DPolygonVertex& centre = p.vertices[0];
        ASSERT_EQ(s->points[centre.point].x, 0.0f);
        centre_normals.insert(centre.normal);
    }
    // Four distinct normals: the third line equals the first.
    EXPECT_EQ(centre_normals.size(), 4u);
    // Face k got the normal of its line (file x, y, z turned to the engine's x, z, y); its second
    // corner lies at angle 0.002 k on the unit circle.
    for (int k = 0; k < 10; ++k) {
        const Vemo3DPolygon* p = nullptr;
        for (const Vemo3DPolygon& q : s->polygons) {
            const Vemo3DPoint& b = s->points[q.vertices[1].point];
            if (std::fabs(b.x - std::cos(k * 0.002)) < 1e-5 && std::fabs(b.z - std::sin(k * 0.002)) < 1e-5) p = &q;
        }
        ASSERT_NE(p, nullptr) << k;
        const Vemo3DVector& n = s->normals[p->vertices[0].normal];
        const Normal& want = normals[k % 5];
        EXPECT_EQ(n.x, want.x) << k;
        EXPECT_EQ(n.y, want.z) << k;
        EXPECT_EQ(n.z, want.y) << k;
    }
    expect_sound_database("many normal lines");
}
