// ASE objects that share a shape or a name: vertex colours of some objects only, morph frames
// beside objects without normals or with colours, two animated objects of one name, the file's
// normals under "merge equal normals", and the texture maps that shapes list.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Stream/Converter/ASEImportSupport.h"
#include "World/Anim/Vemo3DMorphAnim.h"
#include "World/Anim/Vemo3DMorphAnimDef.h"
#include "World/Anim/Vemo3DMorphAnimFrame.h"
#include "World/Anim/VemoMorphBlend.h"

namespace {

std::string vertex_list(const std::vector<std::array<double, 3>>& points) {
    std::string s = "\t\t*MESH_VERTEX_LIST {\n";
    for (size_t i = 0; i < points.size(); ++i)
        s += "\t\t\t*MESH_VERTEX " + std::to_string(i) + "\t" + std::to_string(points[i][0]) + "\t" +
             std::to_string(points[i][1]) + "\t" + std::to_string(points[i][2]) + "\n";
    return s + "\t\t}\n";
}

// A vertex colour list of count colours, colour i being (red, i / 10, 0).
std::string color_list(size_t count, double red) {
    std::string s = "\t\t*MESH_CVERTLIST {\n";
    for (size_t i = 0; i < count; ++i)
        s += "\t\t\t*MESH_VERTCOL " + std::to_string(i) + "\t" + std::to_string(red) + "\t" + std::to_string(double(i) / 10) +
             "\t0\n";
    return s + "\t\t}\n";
}

// A triangle at x (file axes, in the plane z = 0), with colours and normals when asked: vertex
// normals leaning towards x + 1, so that they differ from the face's.
std::string triangle_mesh(double x, double z, bool colors, bool normals, double red = 1) {
    std::string s = "\t*MESH {\n\t\t*TIMEVALUE 0\n" + vertex_list({{x, 0, z}, {x + 1, 0, z}, {x, 1, z}}) +
                    "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0:\tA: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1\t*MESH_SMOOTHING 1\t"
                    "*MESH_MTLID 0\n\t\t}\n";
    if (colors) s += color_list(3, red) + "\t\t*MESH_CFACELIST {\n\t\t\t*MESH_CFACE 0\t0\t1\t2\n\t\t}\n";
    if (normals)
        s += "\t\t*MESH_NORMALS {\n\t\t\t*MESH_FACENORMAL 0\t0\t0\t1\n\t\t\t\t*MESH_VERTEXNORMAL 0\t0\t0\t1\n"
             "\t\t\t\t*MESH_VERTEXNORMAL 1\t0.6\t0\t0.8\n\t\t\t\t*MESH_VERTEXNORMAL 2\t0\t0.6\t0.8\n\t\t}\n";
    return s + "\t}\n";
}

// Frames of the triangle at x: frame f lifts it to z = lift + f, with its own colours (red 0.5)
// and normals when asked.
std::string animation(double x, double lift, bool colors, bool normals, int frames = 2) {
    std::string s = "\t*MESH_ANIMATION {\n";
    for (int f = 0; f < frames; ++f) {
        std::string mesh = triangle_mesh(x, lift + f, false, normals);
        // A frame's mesh: no faces, its vertices, colours and normals.
        const size_t faces = mesh.find("\t\t*MESH_FACE_LIST");
        const size_t end = mesh.find("\t\t}\n", faces) + 4;
        mesh.erase(faces, end - faces);
        mesh.replace(mesh.find("*TIMEVALUE 0"), 12, "*TIMEVALUE " + std::to_string(160 * f));
        if (colors) mesh.insert(mesh.rfind("\t}\n"), color_list(3, 0.5));
        s += mesh;
    }
    return s + "\t}\n";
}

std::string object(const std::string& name, const std::string& body, const std::string& extra = "") {
    return "*GEOMOBJECT {\n\t*NODE_NAME \"" + name + "\"\n" + body + extra + "}\n";
}

// A frame's list of one kind laid over the shape's list of that kind, as the player draws it
// unblended; the shape's own list where the frame's does not fit it.
template <class T>
std::vector<T> laid_over(const std::vector<T>& shape, const std::vector<T>& frame, const Vemo3DMorphAnimFrame::Part& part) {
    EXPECT_TRUE(part.fits(frame.size(), shape.size())) << frame.size() << " entries from " << part.first << " of "
                                                       << part.total << " for a list of " << shape.size();
    if (!part.fits(frame.size(), shape.size())) return shape;
    std::vector<T> out;
    vrf_morph_lay(shape, frame, part.whole() ? 0 : size_t(part.first), out);
    return out;
}

// The entries of a shape's normal list (or of a frame's list of as many) that its polygons name,
// in list order.
std::vector<Vemo3DVector> used_normals(const Vemo3DShape& s, const std::vector<Vemo3DVector>& list) {
    std::vector<bool> used(s.normals.size(), false);
    for (const Vemo3DPolygon& p : s.polygons)
        for (const Vemo3DPolygonVertex& v : p.vertices)
            if (v.normal < used.size()) used[v.normal] = true;
    std::vector<Vemo3DVector> out;
    EXPECT_EQ(list.size(), used.size());
    for (size_t k = 0; k < used.size() && k < list.size(); ++k)
        if (used[k]) out.push_back(list[k]);
    return out;
}

class ASEObjects : public ASEImport {
protected:
    Vemo3DMaterial* material_named(const std::string& name) { return get<Vemo3DMaterial>(material_type, name); }
};

// One shape of two objects, one with vertex colours: the other would be drawn in the first one's
// colour 0 if the materials took their colour from the vertices.
TEST_F(ASEObjects, ObjectWithoutColoursKeepsItsMaterialColour) {
    const std::string materials = material_list(standard_material(0, "Paint"));
    for (const bool both : {false, true}) {
        SCOPED_TRACE(both ? "both with colours" : "one without colours");
        TearDown();
        SetUp();
        const std::string text = ase(materials + object("Coloured", triangle_mesh(0, 0, true, false), "\t*MATERIAL_REF 0\n") +
                                     object("Plain", triangle_mesh(5, 0, both, false), "\t*MATERIAL_REF 0\n"));
        import_into(target("Target"), text);
        Vemo3DMaterial* paint = material_named("Paint");
        ASSERT_NE(paint, nullptr);
        // Light mode 1 lights a material by its vertices' colours.
        if (both)
            EXPECT_EQ(paint->light_mode, 1);
        else
            EXPECT_NE(paint->light_mode, 1);
        expect_sound_database("colours");
    }
}

// Under "merge equal normals" the file's smooth normals stay; only equal ones become one.
TEST_F(ASEObjects, MergeEqualNormalsKeepsTheFileNormals) {
    Settings settings;
    settings.flags = 1;
    settings.apply();
    import_into(target("Target"), ase(object("Tri", triangle_mesh(0, 0, false, true))));
    Vemo3DShape* s = target();
    ASSERT_EQ(s->polygons.size(), 1u);
    // The file's (x, y, z) is the engine's (x, z, y).
    std::set<std::array<int, 3>> seen;
    for (const Vemo3DPolygonVertex& v : s->polygons[0].vertices) {
        ASSERT_LT(v.normal, s->normals.size());
        const Vemo3DVector& n = s->normals[v.normal];
        seen.insert({int(std::lround(n.x * 10)), int(std::lround(n.y * 10)), int(std::lround(n.z * 10))});
    }
    const std::set<std::array<int, 3>> want = {{0, 10, 0}, {6, 8, 0}, {0, 8, 6}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(s->normals.size(), 3u);
    expect_sound_database("normals");
}

// Object mode 0: an animated object shares its shape with objects without normals (read after
// it, so that the shape's normals are numbered anew) and with colours (read before it): every
// frame's normal and colour lists follow the shape's.
TEST_F(ASEObjects, FrameNormalsAndColoursFollowTheSharedShape) {
    Settings settings;
    settings.anim = 1;
    settings.apply();
    const std::string text = ase(object("Before", triangle_mesh(-5, 0, true, true, 0.25)) +
                                 object("Moving", triangle_mesh(0, 0, true, true) + animation(0, 3, true, true)) +
                                 object("After", triangle_mesh(5, 0, false, false)));
    import_into(target("Target"), text);
    ASSERT_EQ(Vemo3DShapeConverter::related_morphdefs.size(), 1u);
    Vemo3DShape* s = target();
    auto* def = get<Vemo3DMorphAnimDef>(morph_type, Vemo3DShapeConverter::related_morphdefs[0].first);
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->sequences.size(), 1u);
    ASSERT_EQ(def->sequences[0]->size(), 2u);
    for (VemoLong f = 0; f < 2; ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        auto* frame = dynamic_cast<Vemo3DMorphAnimFrame*>(def->frame_at(0, f));
        ASSERT_NE(frame, nullptr);
        const std::vector<Vemo3DVector> frame_normals = laid_over(s->normals, frame->normals, frame->normal_part);
        const std::vector<VemoFARGBColor> frame_colors = laid_over(s->colors, frame->colors, frame->color_part);
        for (const Vemo3DPolygon& p : s->polygons)
            for (const Vemo3DPolygonVertex& v : p.vertices) {
                // The moving object's points lie at x 0 to 1; its frames' normals are its own.
                const Vemo3DPoint& at = s->points.at(v.point);
                const bool moving = at.x > -1 && at.x < 2;
                const Vemo3DVector& a = frame_normals.at(v.normal);
                const Vemo3DVector& b = s->normals.at(v.normal);
                EXPECT_NEAR(a.x, b.x, 1e-6) << at.x << " " << at.z;
                EXPECT_NEAR(a.y, b.y, 1e-6) << at.x << " " << at.z;
                EXPECT_NEAR(a.z, b.z, 1e-6) << at.x << " " << at.z;
                const VemoFARGBColor& c = frame_colors.at(v.color);
                const VemoFARGBColor& d = s->colors.at(v.color);
                // The moving object's frames give red 0.5; the shape's colours stand elsewhere.
                EXPECT_FLOAT_EQ(c.red, moving ? 0.5f : d.red) << at.x;
                EXPECT_FLOAT_EQ(c.green, d.green) << at.x;
            }
    }
    expect_sound_database("frames");
}

// An animated object whose faces come in two MESH blocks, each with its own normals, a vertex of
// both blocks' faces with another normal in each; its frames give every corner's normal in one
// block, vertex after vertex. Each corner of each frame has the normal the frame gives it.
TEST_F(ASEObjects, FrameNormalsFollowTheCornersOfAnObjectInSeveralBlocks) {
    // The normal of face f at vertex v, in the file's axes; frame 1 turns it round.
    const auto normal = [](int f, int v, int frame) {
        const double x = 0.2 * (f + 1), y = 0.1 * (v + 1), z = 1.0, l = std::sqrt(x * x + y * y + z * z);
        const double sign = frame == 1 ? -1 : 1;
        return std::array<double, 3>{sign * x / l, sign * y / l, z / l};
    };
    const auto normal_line = [&](int f, int v, int frame) {
        const auto n = normal(f, v, frame);
        return "\t\t\t\t*MESH_VERTEXNORMAL " + std::to_string(v) + "\t" + std::to_string(n[0]) + "\t" +
               std::to_string(n[1]) + "\t" + std::to_string(n[2]) + "\n";
    };
    const int faces[2][3] = {{0, 1, 2}, {0, 2, 3}};
    const auto normals = [&](const std::vector<int>& which, int frame) {
        std::string s = "\t\t*MESH_NORMALS {\n";
        for (const int f : which) {
            s += "\t\t\t*MESH_FACENORMAL " + std::to_string(f) + "\t0\t0\t1\n";
            for (const int v : faces[f]) s += normal_line(f, v, frame);
        }
        return s + "\t\t}\n";
    };
    const auto face = [&](int f) {
        return "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE " + std::to_string(f) + ":\tA: " + std::to_string(faces[f][0]) +
               " B: " + std::to_string(faces[f][1]) + " C: " + std::to_string(faces[f][2]) + "\t*MESH_MTLID 0\n\t\t}\n";
    };
    const std::string square = vertex_list({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    std::string body = "\t*MESH {\n" + square + face(0) + normals({0}, 0) + "\t}\n\t*MESH {\n" + face(1) +
                       normals({1}, 0) + "\t}\n\t*MESH_ANIMATION {\n";
    for (int frame = 0; frame < 2; ++frame)
        body += "\t*MESH {\n\t\t*TIMEVALUE " + std::to_string(160 * frame) + "\n" + square + normals({0, 1}, frame) +
                "\t}\n";
    body += "\t}\n";
    // In object mode 0 also between two still objects with normals of their own, in one shape:
    // the frames then hold the square's part of the shape's lists.
    for (const auto& [mode, between] : {std::pair<VemoLong, bool>{0, false}, {1, false}, {0, true}}) {
        SCOPED_TRACE(testing::Message() << "object mode " << mode << (between ? ", between two still objects" : ""));
        TearDown();
        SetUp();
        Settings settings;
        settings.anim = 1;
        settings.obj = mode;
        settings.apply();
        std::string text = object("Square", body);
        if (between) text = object("Before", triangle_mesh(-5, 0, false, true)) + text + object("After", triangle_mesh(-8, 0, false, true));
        import_into(target("Target"), ase(text));
        ASSERT_EQ(Vemo3DShapeConverter::related_morphdefs.size(), 1u);
        auto* def = get<Vemo3DMorphAnimDef>(morph_type, Vemo3DShapeConverter::related_morphdefs[0].first);
        auto* s = get<Vemo3DShape>(shape_type, Vemo3DShapeConverter::related_morphdefs[0].second);
        ASSERT_NE(def, nullptr);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->polygons.size(), between ? 4u : 2u);
        ASSERT_EQ(def->sequences.at(0)->size(), 2u);
        for (VemoLong frame = 0; frame < 2; ++frame) {
            auto* f = dynamic_cast<Vemo3DMorphAnimFrame*>(def->frame_at(0, frame));
            ASSERT_NE(f, nullptr);
            // The frame's normals laid over the shape's, as they are drawn.
            ASSERT_TRUE(f->normal_part.fits(f->normals.size(), s->normals.size()));
            const std::vector<Vemo3DVector> frame_normals = laid_over(s->normals, f->normals, f->normal_part);
            if (between) {
                EXPECT_FALSE(f->normal_part.whole());
            }
            for (const Vemo3DPolygon& p : s->polygons) {
                // The still objects' triangles lie at x -5 and below, drawn with the shape's
                // normals.
                if (s->points.at(p.vertices.at(0).point).x < -1) {
                    for (const Vemo3DPolygonVertex& v : p.vertices) {
                        const Vemo3DVector& got = frame_normals.at(v.normal);
                        const Vemo3DVector& rest = s->normals.at(v.normal);
                        EXPECT_TRUE(got.x == rest.x && got.y == rest.y && got.z == rest.z) << v.normal;
                    }
                    continue;
                }
                // The polygon's face: the first has the point at file (1, 0).
                bool first = false;
                for (const Vemo3DPolygonVertex& v : p.vertices) first |= s->points.at(v.point).x == 1 && s->points.at(v.point).z == 0;
                for (const Vemo3DPolygonVertex& v : p.vertices) {
                    const Vemo3DPoint& at = s->points.at(v.point);
                    const int vertex = at.x == 0 ? (at.z == 0 ? 0 : 3) : (at.z == 0 ? 1 : 2);
                    const auto want = normal(first ? 0 : 1, vertex, int(frame));
                    const Vemo3DVector& got = frame_normals.at(v.normal);
                    SCOPED_TRACE(testing::Message() << "frame " << frame << ", face " << (first ? 0 : 1) << ", vertex " << vertex);
                    // The file's (x, y, z) is the engine's (x, z, y).
                    EXPECT_NEAR(got.x, want[0], 1e-5);
                    EXPECT_NEAR(got.z, want[1], 1e-5);
                    EXPECT_NEAR(got.y, want[2], 1e-5);
                }
            }
        }
        expect_sound_database("blocks");
    }
}

// Object mode 0, several animated objects between still ones in one shape: each frame holds only
// its own object's points, normals and colours, with the part of the shape's lists they replace,
// so that the frames cost in step with the text; played, they put every point, normal and colour
// where the file says, and hold what the same object's frames hold in a shape of its own.
TEST_F(ASEObjects, SharedShapeFramesHoldOnlyTheirObjectsPart) {
    constexpr int movers = 4, frames = 3;
    std::string text = object("Still", triangle_mesh(-5, 0, true, true, 0.25));
    for (int i = 0; i < movers; ++i) {
        std::string frames_text = animation(3 * i, 10 * i, true, true, frames);
        // The frames' normal at vertex 1 leans the other way than the shape's.
        for (size_t at; (at = frames_text.find("1\t0.6\t0\t0.8")) != std::string::npos;)
            frames_text.replace(at, 11, "1\t0.8\t0\t0.6");
        text += object("Moving" + std::to_string(i), triangle_mesh(3 * i, 0, true, true), frames_text);
    }
    text += object("Tail", triangle_mesh(-10, 0, false, false));
    struct Lists {
        std::vector<Vemo3DPoint> vertices;
        std::vector<Vemo3DVector> normals;
        std::vector<VemoFARGBColor> colors;
    };
    std::vector<Lists> shared(movers * frames);
    {
        SCOPED_TRACE("object mode 0");
        Settings settings;
        settings.anim = 1;
        settings.apply();
        import_into(target("Target"), ase(text));
        ASSERT_EQ(Vemo3DShapeConverter::related_morphdefs.size(), size_t(movers));
        Vemo3DShape* s = target();
        auto* def = get<Vemo3DMorphAnimDef>(morph_type, Vemo3DShapeConverter::related_morphdefs[0].first);
        ASSERT_NE(def, nullptr);
        ASSERT_EQ(def->sequences.size(), 1u);
        ASSERT_EQ(def->sequences[0]->size(), size_t(movers * frames));
        ASSERT_EQ(s->points.size(), size_t(3 * (movers + 2)));
        auto player = std::make_unique<Vemo3DMorphAnim>();
        player->set_shape(s);
        player->set_anim_def(def);
        for (int j = 0; j < movers * frames; ++j) {
            const int i = j / frames, f = j % frames;
            SCOPED_TRACE(testing::Message() << "object " << i << ", frame " << f);
            auto* frame = dynamic_cast<Vemo3DMorphAnimFrame*>(def->frame_at(0, j));
            ASSERT_NE(frame, nullptr);
            // Its own object's three points, normals and colours, whatever the others hold.
            EXPECT_EQ(frame->vertices.size(), 3u);
            EXPECT_EQ(frame->normals.size(), 3u);
            EXPECT_EQ(frame->colors.size(), 3u);
            shared[size_t(j)] = {frame->vertices, frame->normals, frame->colors};
            // Played: the object's points lifted to the frame's height, every other one at rest.
            player->setcurrentframe(0, j);
            const std::vector<Vemo3DPoint>* drawn = player->drawn_points();
            ASSERT_NE(drawn, nullptr);
            ASSERT_EQ(drawn->size(), s->points.size());
            const std::vector<Vemo3DVector> normals = laid_over(s->normals, frame->normals, frame->normal_part);
            const std::vector<VemoFARGBColor> colors = laid_over(s->colors, frame->colors, frame->color_part);
            size_t moved = 0;
            for (const Vemo3DPolygon& p : s->polygons)
                for (const Vemo3DPolygonVertex& v : p.vertices) {
                    const Vemo3DPoint& rest = s->points.at(v.point);
                    const Vemo3DPoint& at = drawn->at(v.point);
                    const bool mine = rest.x > 3 * i - 0.5f && rest.x < 3 * i + 1.5f;
                    moved += mine;
                    EXPECT_FLOAT_EQ(at.x, rest.x);
                    EXPECT_FLOAT_EQ(at.y, mine ? float(10 * i + f) : rest.y) << rest.x;
                    EXPECT_FLOAT_EQ(at.z, rest.z);
                    // The file's (x, y, z) is the engine's (x, z, y).
                    const Vemo3DVector& n = normals.at(v.normal);
                    const Vemo3DVector& rest_normal = s->normals.at(v.normal);
                    const bool leaning = mine && rest.x > 3 * i + 0.5f;
                    EXPECT_NEAR(n.x, leaning ? 0.8f : rest_normal.x, 1e-6) << rest.x;
                    EXPECT_NEAR(n.y, leaning ? 0.6f : rest_normal.y, 1e-6) << rest.x;
                    EXPECT_NEAR(n.z, rest_normal.z, 1e-6) << rest.x;
                    if (s->colors.empty()) continue;
                    EXPECT_FLOAT_EQ(colors.at(v.color).red, mine ? 0.5f : s->colors.at(v.color).red) << rest.x;
                }
            EXPECT_EQ(moved, 3u);
        }
        player.reset();  // with its locks on the shape and the definition
        expect_sound_database("shared");
    }
    TearDown();
    SetUp();
    SCOPED_TRACE("object mode 1");
    Settings settings;
    settings.anim = 1;
    settings.obj = 1;
    settings.apply();
    import_into(target(), ase(text));
    ASSERT_EQ(Vemo3DShapeConverter::related_morphdefs.size(), size_t(movers));
    for (int i = 0; i < movers; ++i) {
        auto* def = get<Vemo3DMorphAnimDef>(morph_type, Vemo3DShapeConverter::related_morphdefs[size_t(i)].first);
        ASSERT_NE(def, nullptr);
        ASSERT_EQ(def->sequences.size(), 1u);
        ASSERT_EQ(def->sequences[0]->size(), size_t(frames));
        for (int f = 0; f < frames; ++f) {
            SCOPED_TRACE(testing::Message() << "object " << i << ", frame " << f);
            auto* frame = dynamic_cast<Vemo3DMorphAnimFrame*>(def->frame_at(0, f));
            ASSERT_NE(frame, nullptr);
            // A shape of its own: the whole lists, as they have always been stored.
            EXPECT_TRUE(frame->vertex_part.whole());
            EXPECT_TRUE(frame->normal_part.whole());
            EXPECT_TRUE(frame->color_part.whole());
            const Lists& other = shared[size_t(i * frames + f)];
            // Those of the same object in the shared shape: the shape of its own may keep normals
            // that no polygon names, which the frame's whole list holds as the shape's.
            EXPECT_EQ(frame->vertices, other.vertices);
            const std::vector<Vemo3DVector> own_normals = used_normals(*created().at(size_t(i) + 1), frame->normals);
            EXPECT_EQ(own_normals, other.normals);
            ASSERT_EQ(frame->colors.size(), other.colors.size());
            for (size_t k = 0; k < other.colors.size(); ++k) {
                const VemoFARGBColor &a = frame->colors[k], &b = other.colors[k];
                EXPECT_TRUE(a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha) << k;
            }
        }
    }
    expect_sound_database("own shapes");
}

// Object mode 0: frames with more vertices than their object move no point of the object read
// after it.
TEST_F(ASEObjects, FrameVerticesBeyondTheirObjectMoveNoOtherObject) {
    Settings settings;
    settings.anim = 1;
    settings.apply();
    std::string frames_text = animation(0, 5, false, false);
    // Two vertices after the third of each frame, far from either object.
    const std::string extra = "\t\t\t*MESH_VERTEX 3\t20\t0\t30\n\t\t\t*MESH_VERTEX 4\t21\t0\t30\n";
    for (size_t at = 0; (at = frames_text.find("*MESH_VERTEX 2", at)) != std::string::npos;) {
        at = frames_text.find('\n', at) + 1;
        frames_text.insert(at, extra);
    }
    ASSERT_NE(frames_text.find("*MESH_VERTEX 4"), std::string::npos);
    import_into(target("Target"),
                ase(object("Moving", triangle_mesh(0, 0, false, false), frames_text) + object("Next", triangle_mesh(5, 0, false, false))));
    Vemo3DShape* s = target();
    ASSERT_EQ(s->points.size(), 6u);
    ASSERT_EQ(Vemo3DShapeConverter::related_morphdefs.size(), 1u);
    auto* def = get<Vemo3DMorphAnimDef>(morph_type, Vemo3DShapeConverter::related_morphdefs[0].first);
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->frame_count(), 2u);
    for (VemoLong f = 0; f < 2; ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        auto* frame = dynamic_cast<Vemo3DMorphAnimFrame*>(def->frame_at(0, f));
        ASSERT_NE(frame, nullptr);
        const std::vector<Vemo3DPoint> points = laid_over(s->points, frame->vertices, frame->vertex_part);
        for (size_t k = 0; k < points.size(); ++k) {
            const bool mine = s->points[k].x < 2;
            EXPECT_FLOAT_EQ(points[k].y, mine ? float(5 + f) : s->points[k].y) << k;
            EXPECT_FLOAT_EQ(points[k].x, s->points[k].x) << k;
        }
    }
}

// Replace mode, an object per shape: two animated objects of one name each keep the definition
// of their own frames.
TEST_F(ASEObjects, ObjectsOfOneNameEachPlayTheirOwnFrames) {
    Settings settings;
    settings.anim = 1;
    settings.obj = 1;
    settings.apply();
    const std::string text = ase(object("Twin", triangle_mesh(0, 0, false, false) + animation(0, 0, false, false)) +
                                 object("Twin", triangle_mesh(5, 0, false, false) + animation(5, 10, false, false)));
    import_into(target(), text);
    ASSERT_EQ(Vemo3DShapeConverter::related_morphdefs.size(), 2u);
    std::set<VemoLong> definitions;
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(testing::Message() << "object " << i);
        const auto [def_id, shape_id] = Vemo3DShapeConverter::related_morphdefs[i];
        definitions.insert(def_id);
        auto* def = get<Vemo3DMorphAnimDef>(morph_type, def_id);
        auto* s = get<Vemo3DShape>(shape_type, shape_id);
        ASSERT_NE(def, nullptr);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(def->sequences.size(), 1u);
        ASSERT_EQ(def->sequences[0]->size(), 2u);
        auto* frame = dynamic_cast<Vemo3DMorphAnimFrame*>(def->frame_at(0, 1));
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->vertices.size(), s->points.size());
        // Frame 1 lifts the object to its lift + 1 (the file's z is the engine's y).
        EXPECT_FLOAT_EQ(frame->vertices[0].y, i == 0 ? 1.0f : 11.0f);
        EXPECT_FLOAT_EQ(frame->vertices[0].x, s->points[0].x);
    }
    EXPECT_EQ(definitions.size(), 2u);
    expect_sound_database("twins");
}

// A shape per object: each texture map is listed once for the import, not once per shape.
TEST_F(ASEObjects, EveryMapIsListedOnce) {
    Settings settings;
    settings.obj = 1;
    settings.apply();
    std::string materials;
    for (int m = 0; m < 3; ++m)
        materials += standard_material(m, "Mapped" + std::to_string(m),
                                       "\t\t*MAP_DIFFUSE {\n\t\t\t*MAP_NAME \"Map\"\n\t\t\t*BITMAP \"map" + std::to_string(m) +
                                           ".png\"\n\t\t}\n");
    std::string objects;
    for (int o = 0; o < 4; ++o)
        objects += object("Object" + std::to_string(o), triangle_mesh(5 * o, 0, false, false),
                          "\t*MATERIAL_REF " + std::to_string(o % 3) + "\n");
    import_into(target(), ase(material_list(materials) + objects));
    EXPECT_EQ(Vemo3DShapeConverter::created_shapes.size(), 4u);
    ASSERT_EQ(Vemo3DShapeConverter::related_texturefile.size(), 3u);
    std::set<std::string> files;
    for (const Vemo3DShapeConvTFileName& t : Vemo3DShapeConverter::related_texturefile) files.insert(t.name);
    EXPECT_EQ(files, (std::set<std::string>{"map0.png", "map1.png", "map2.png"}));
    expect_sound_database("maps");
}

// An object of several MESH blocks with MATERIAL_REF lines between them: each reference gives
// its material to the polygons of the blocks before it, a later one over an earlier one, and a
// multi-material only to the polygons whose MESH_MTLID it reaches.
TEST_F(ASEObjects, MaterialRefsBetweenMeshBlocks) {
    std::string materials = standard_material(0, "A") + standard_material(1, "B");
    materials += "\t*MATERIAL 2 {\n\t\t*MATERIAL_NAME \"Two\"\n\t\t*MATERIAL_CLASS \"Multi/Sub-Object\"\n";
    for (int i = 0; i < 2; ++i)
        materials += "\t\t*SUBMATERIAL " + std::to_string(i) + " {\n\t\t\t*MATERIAL_NAME \"S" + std::to_string(i) +
                     "\"\n\t\t\t*MATERIAL_CLASS \"Standard\"\n\t\t}\n";
    materials += "\t}\n";
    // Block k: one triangle at x = 10 k on the object's points 3 k to 3 k + 2.
    const auto block = [](int k, int mtlid) {
        const std::string x = std::to_string(10 * k), x1 = std::to_string(10 * k + 1);
        return "\t*MESH {\n\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 0\t" + x + "\t0\t0\n\t\t\t*MESH_VERTEX 1\t" + x1 +
               "\t0\t0\n\t\t\t*MESH_VERTEX 2\t" + x + "\t1\t0\n\t\t}\n\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0:\tA: " +
               std::to_string(3 * k) + " B: " + std::to_string(3 * k + 1) + " C: " + std::to_string(3 * k + 2) +
               "\t*MESH_MTLID " + std::to_string(mtlid) + "\n\t\t}\n\t}\n";
    };
    const auto ref = [](int m) { return "\t*MATERIAL_REF " + std::to_string(m) + "\n"; };
    struct Case {
        std::string body;
        std::vector<std::string> want;  // of the triangles in block order
    };
    const Case cases[] = {
        {block(0, 0) + ref(0) + block(1, 0) + ref(1) + block(2, 0), {"B", "B", ""}},
        {block(0, 0) + block(1, 1) + ref(1) + block(2, 2) + ref(2), {"S0", "S1", ""}},
        // The multi-material reaches no id 2: the first triangle keeps B.
        {block(0, 2) + ref(1) + block(1, 0) + ref(2), {"B", "S0"}},
        {block(0, 1) + ref(2) + block(1, 0) + ref(0) + ref(2) + block(2, 1) + ref(1), {"B", "B", "B"}},
        {block(0, 1) + ref(0) + block(1, 0) + ref(1) + block(2, 3) + ref(2), {"S1", "S0", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        TearDown();
        SetUp();
        import_into(target("Target"), ase(material_list(materials) + object("Blocks", c.body)));
        const Vemo3DShape* s = created().at(0);
        ASSERT_EQ(s->polygons.size(), c.want.size());
        for (size_t k = 0; k < c.want.size(); ++k) {
            const Vemo3DPolygon* p = polygon_at(s, float(10 * k));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(name_of(p->get_material()), c.want[k]) << "triangle " << k;
        }
        expect_sound_database("blocks");
    }
}

}  // namespace

namespace {

// A memory stream that counts the bytes read from it, and may refuse to lend them in place.
class CountingStream : public VemoMemStream {
public:
    explicit CountingStream(bool lends) : lends_(lends) {}
    void do_read(void* buffer, VemoULong count) override {
        bytes_read += count;
        VemoMemStream::do_read(buffer, count);
    }
    const uint8_t* lock_bytes_in_place(VemoULong& count) override {
        if (lends_) return VemoMemStream::lock_bytes_in_place(count);
        count = 0;
        return nullptr;
    }
    VemoULong bytes_read = 0;

private:
    bool lends_;
};

}  // namespace

// A model in a memory stream is scanned where it lies: of its bytes only the tag and the head
// that pick the importer are read (a copy of the whole text is not made), and the stream ends behind the
// model as after a read. A stream that lends no bytes is read whole, with the same shape.
TEST_F(ASEObjects, AModelInMemoryIsScannedWhereItLies) {
    std::string text = "*3DSMAX_ASCIIEXPORT\t200\n*MATERIAL_LIST {\n\t*MATERIAL_COUNT 1\n\t*MATERIAL 0 {\n"
                       "\t\t*MATERIAL_NAME \"Red\"\n\t\t*MATERIAL_CLASS \"Standard\"\n"
                       "\t\t*MATERIAL_DIFFUSE 0.9000\t0.1000\t0.1000\n\t}\n}\n";
    for (int k = 0; k < 4; ++k)
        text += object("Tri" + std::to_string(k), triangle_mesh(2.0 * k, 0, false, true), "\t*MATERIAL_REF 0\n");
    ASSERT_GT(text.size(), 500u);
    std::vector<std::vector<float>> coordinates;
    for (const bool lends : {true, false}) {
        SCOPED_TRACE(lends ? "lent in place" : "read through");
        CountingStream in(lends);
        in.write(text.data(), VemoULong(text.size()));
        in.setposition(0, 0);
        Vemo3DShape* s = target(lends ? "InPlace" : "Copied");
        s->read_class(in);
        if (lends)
            EXPECT_LT(in.bytes_read, 64u);  // the reader's tag and the importer's head
        else
            EXPECT_GE(in.bytes_read, VemoULong(text.size()));
        EXPECT_EQ(in.getposition(), VemoLong(text.size()));
        ASSERT_EQ(s->polygons.size(), 4u);
        std::vector<float> xyz;
        for (const auto& p : s->points) xyz.insert(xyz.end(), {p.x, p.y, p.z});
        EXPECT_EQ(xyz.size(), 36u);
        for (const Vemo3DPolygon& p : s->polygons) {
            ASSERT_NE(p.get_material(), nullptr);
            EXPECT_FLOAT_EQ(p.get_material()->diffuse.red, 0.9f);
        }
        coordinates.push_back(xyz);
        expect_sound_database(lends ? "in place" : "read through");
    }
    EXPECT_EQ(coordinates[0], coordinates[1]);
}
