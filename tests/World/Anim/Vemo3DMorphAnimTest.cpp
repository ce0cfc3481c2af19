#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "ErrorIdOf.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/StreamBytes.h"
#include "World/Anim/AnimTestTools.h"
#include "World/Anim/Vemo3DMorphAnim.h"
#include "World/Anim/Vemo3DMorphAnimDef.h"
#include "World/Anim/Vemo3DMorphAnimFrame.h"
#include "World/Anim/VemoAnimDef.h"
#include "World/Vemo3DShapeElement.h"
#include "World/VemoPickRequest.h"
#include "World/WorldFixtures.h"
#include "fakes/RecordingRenderer.h"

namespace {
using M4 = VemoMatrix_4x4;

std::vector<Vemo3DPoint> points_at(float base) {
    return {{base, 0, 0}, {0, base, 0}, {0, 0, base}, {base, base, base}};
}
std::vector<Vemo3DVector> normals_at(int k) {
    if (k == 0) return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}};
    return {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, -1}};
}
std::vector<VemoFARGBColor> colors_at(float v) {
    return {{{v, 0, 0}, 1}, {{0, v, 0}, 1}, {{0, 0, v}, 1}, {{v, v, v}, 1 - v}};
}

// A shape of 4 points, normals and colours, and a morph definition of three 40 ms frames whose
// lists hold 4 entries each: frame k has points at 4k, normals of set k % 2 and colours of k / 2.
struct MorphScene {
    Vemo3DShape shape;
    Vemo3DMorphAnimDef def;
    std::unique_ptr<VemoWorld> world = world_with_layers(1);
    Vemo3DMorphAnim* e = nullptr;

    MorphScene() {
        shape.points = points_at(1);
        shape.normals = normals_at(0);
        shape.colors = colors_at(1);
        shape.bsphere.radius = 10.0f;
        frame(2);
        e = new_linked<Vemo3DMorphAnim>(world.get());
        e->set_shape(&shape);
        e->set_anim_def(&def);
    }
    Vemo3DMorphAnimFrame* frame(int k) {
        while (def.frame_count() <= size_t(k)) {
            auto* f = static_cast<Vemo3DMorphAnimFrame*>(def.create_frame(0));
            const int i = int(def.frame_count()) - 1;
            f->vertices = points_at(4.0f * float(i));
            f->normals = normals_at(i % 2);
            f->colors = colors_at(float(i) / 2.0f);
        }
        return static_cast<Vemo3DMorphAnimFrame*>(def.frame_at(0, k));
    }
    // The draw_shape call of one first-pass draw.
    RecordedCall draw() {
        RecordingRenderer rec;
        VemoRenderHTransform h;
        e->compute_hxform(h, h);
        e->render(&rec, h, M4::identity(), M4::identity(), VemoLightList{}, nullptr, 0);
        for (const auto& c : rec.log)
            if (c.op == "draw_shape") return c;
        ADD_FAILURE() << "no draw_shape";
        return {};
    }
};

std::vector<Vemo3DPoint> lerp(const std::vector<Vemo3DPoint>& c, const std::vector<Vemo3DPoint>& n, float f) {
    std::vector<Vemo3DPoint> out;
    for (size_t i = 0; i < c.size(); ++i)
        out.emplace_back(c[i].x + (n[i].x - c[i].x) * f, c[i].y + (n[i].y - c[i].y) * f,
                         c[i].z + (n[i].z - c[i].z) * f, 1.0f);
    return out;
}

TEST(MorphAnim, VertexFactorsAfterTenMillisecondUpdates) {
    MorphScene m;
    m.e->morph_flags = vrx_Morph_Vertices;
    const float factors[] = {0.0f, 0.25f, 0.5f, 0.75f};
    for (float expected : factors) {
        SCOPED_TRACE(expected);
        m.e->update_logic(10);
        EXPECT_EQ(m.e->morph_factor, expected);
        const RecordedCall d = m.draw();
        EXPECT_EQ(d.objects, std::vector<const void*>{&m.shape});
        ASSERT_TRUE(d.override_list.has_value());
        const RecordedOverride& o = *d.override_list;
        ASSERT_TRUE(o.has_points);
        EXPECT_EQ(o.points, lerp(m.frame(0)->vertices, m.frame(1)->vertices, expected));
        // Kinds whose bit is clear show the current frame's lists.
        EXPECT_TRUE(o.has_normals);
        EXPECT_EQ(o.normals, m.frame(0)->normals);
        EXPECT_TRUE(o.has_colors);
        EXPECT_EQ(o.colors.size(), 4u);
        EXPECT_EQ(o.colors[3].alpha, m.frame(0)->colors[3].alpha);
    }
    // The blended lists live in the class-wide scratch list, reused from draw to draw.
    const Vemo3DPoint* scratch = Vemo3DMorphAnim::ivertex_buffer().data();
    m.draw();
    EXPECT_EQ(Vemo3DMorphAnim::ivertex_buffer().data(), scratch);
    m.e->update_logic(10);  // on to the second frame, blended toward the third
    EXPECT_EQ(m.e->morph_factor, 0.0f);
    EXPECT_EQ(m.draw().override_list->points, m.frame(1)->vertices);
    m.e->update_logic(20);
    EXPECT_EQ(m.draw().override_list->points, lerp(m.frame(1)->vertices, m.frame(2)->vertices, 0.5f));
    EXPECT_EQ(m.shape.points, points_at(1)) << "the shape itself never changes";
    EXPECT_EQ(m.shape.lock_count, 0);
}

TEST(MorphAnim, NormalsAndColoursBlendToo) {
    MorphScene m;
    m.e->morph_flags = vrx_Morph_Normals | vrx_Morph_Colors;
    m.e->update_logic(10);
    m.e->update_logic(20);  // half way
    const RecordedOverride o = *m.draw().override_list;
    EXPECT_EQ(o.points, m.frame(0)->vertices);
    ASSERT_EQ(o.normals.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        const Vemo3DVector& v = o.normals[i];
        EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1.0, 1e-6) << i;
        EXPECT_EQ(v.w, 0.0f);
    }
    EXPECT_NEAR(o.normals[0].x, std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(o.normals[0].y, std::sqrt(0.5), 1e-6);
    // Opposite normals half way have no direction and stay as they are.
    EXPECT_EQ(o.normals[3], Vemo3DVector(0, 0, 0, 0));
    ASSERT_EQ(o.colors.size(), 4u);
    EXPECT_EQ(o.colors[0].red, 0.25f);  // 0 toward 0.5
    EXPECT_EQ(o.colors[3].alpha, 0.75f);
}

TEST(MorphAnim, AListOfAnotherCountGivesWayToTheShapesOwn) {
    MorphScene m;
    m.e->morph_flags = vrx_Morph_Vertices | vrx_Morph_Normals | vrx_Morph_Colors;
    m.frame(0)->vertices.pop_back();           // current frame: 3 vertices
    m.frame(1)->normals.push_back({1, 0, 0});  // next frame: 5 normals
    m.e->update_logic(10);
    m.e->update_logic(10);
    RecordedOverride o = *m.draw().override_list;
    EXPECT_FALSE(o.has_points);
    EXPECT_FALSE(o.has_normals) << "blended, but the next frame's count differs";
    ASSERT_TRUE(o.has_colors);
    EXPECT_EQ(o.colors[0].red, 0.125f);
    // Unblended, a next frame of another count does not matter.
    m.e->morph_flags = 0;
    o = *m.draw().override_list;
    EXPECT_FALSE(o.has_points);
    EXPECT_TRUE(o.has_normals);
    EXPECT_EQ(o.normals, m.frame(0)->normals);
}

// The entries first to first + count - 1 of a list.
template <class T>
std::vector<T> slice(const std::vector<T>& list, size_t first, size_t count) {
    return std::vector<T>(list.begin() + std::ptrdiff_t(first), list.begin() + std::ptrdiff_t(first + count));
}

// Frames that hold a part of the shape's lists (entries 1 and 2 of its points and normals, the
// last two of its colours in the second frame) are drawn laid over the shape's own lists,
// blended or not, and a part made for a list of another count gives way to the shape's own.
TEST(MorphAnim, APartIsDrawnLaidOverTheShapesOwnLists) {
    MorphScene m;
    m.frame(2);
    // What each frame draws: the shape's entries, with those of the part from the frame.
    std::vector<std::vector<Vemo3DPoint>> points;
    std::vector<std::vector<Vemo3DVector>> normals;
    for (int k = 0; k < 3; ++k) {
        Vemo3DMorphAnimFrame* f = m.frame(k);
        std::vector<Vemo3DPoint> p = m.shape.points;
        std::vector<Vemo3DVector> n = m.shape.normals;
        for (size_t i = 1; i < 3; ++i) {
            p[i] = f->vertices[i];
            n[i] = f->normals[i];
        }
        points.push_back(p);
        normals.push_back(n);
        f->vertices = slice(f->vertices, 1, 2);
        f->vertex_part = {1, 4};
        f->normals = slice(f->normals, 1, 2);
        f->normal_part = {1, 4};
    }
    // Colours: the first frame's whole list, the second's last two (0.5 where the shape has 1).
    std::vector<VemoFARGBColor> colors1 = m.shape.colors;
    colors1[2] = m.frame(1)->colors[2];
    colors1[3] = m.frame(1)->colors[3];
    m.frame(1)->colors = slice(m.frame(1)->colors, 2, 2);
    m.frame(1)->color_part = {2, 4};

    m.e->update_logic(10);
    RecordedOverride o = *m.draw().override_list;
    ASSERT_TRUE(o.has_points && o.has_normals && o.has_colors);
    EXPECT_EQ(o.points, points[0]);
    EXPECT_EQ(o.normals, normals[0]);
    EXPECT_EQ(o.colors[3].alpha, m.frame(0)->colors[3].alpha);
    const std::vector<Vemo3DPoint>* drawn = m.e->drawn_points();
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(*drawn, points[0]);

    m.e->morph_flags = vrx_Morph_Vertices | vrx_Morph_Normals | vrx_Morph_Colors;
    m.e->update_logic(10);
    m.e->update_logic(10);  // half way from the first frame to the second
    ASSERT_EQ(m.e->morph_factor, 0.5f);
    o = *m.draw().override_list;
    ASSERT_TRUE(o.has_points && o.has_normals && o.has_colors);
    EXPECT_EQ(o.points, lerp(points[0], points[1], 0.5f));
    ASSERT_EQ(o.normals.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const Vemo3DVector &a = normals[0][i], &b = normals[1][i];
        Vemo3DVector h((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2, 0.0f);
        const float length = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
        if (length > 0) h = Vemo3DVector(h.x / length, h.y / length, h.z / length, 0.0f);
        EXPECT_NEAR(o.normals[i].x, h.x, 1e-6) << i;
        EXPECT_NEAR(o.normals[i].y, h.y, 1e-6) << i;
        EXPECT_NEAR(o.normals[i].z, h.z, 1e-6) << i;
    }
    ASSERT_EQ(o.colors.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const VemoFARGBColor &a = m.frame(0)->colors[i], &b = colors1[i];
        EXPECT_FLOAT_EQ(o.colors[i].red, (a.red + b.red) / 2) << i;
        EXPECT_FLOAT_EQ(o.colors[i].blue, (a.blue + b.blue) / 2) << i;
        EXPECT_FLOAT_EQ(o.colors[i].alpha, (a.alpha + b.alpha) / 2) << i;
    }
    drawn = m.e->drawn_points();
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(*drawn, o.points);
    // The sphere holds the part's points, the shape's own lie in the shape's sphere.
    m.shape.bsphere = VemoSphere{Vemo3DPoint(1, 1, 1), 1.0f};
    const VemoSphere sphere = m.e->drawn_sphere();
    for (const auto* list : {&points[0], &points[1]})
        for (const Vemo3DPoint& q : *list) {
            const float dx = q.x - 1, dy = q.y - 1, dz = q.z - 1;
            EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), sphere.radius + 1e-4f);
        }

    // A part made for lists of five entries does not fit the shape's four.
    m.frame(0)->vertex_part.total = 5;
    m.frame(1)->normal_part.total = 5;
    o = *m.draw().override_list;
    EXPECT_FALSE(o.has_points);
    EXPECT_FALSE(o.has_normals) << "blended, but the next frame's part does not fit";
    EXPECT_TRUE(o.has_colors);
    EXPECT_EQ(m.e->drawn_points(), nullptr);
    EXPECT_EQ(m.shape.points, points_at(1)) << "the shape itself never changes";
}

TEST(MorphAnim, UnblendedCases) {
    struct Case {
        const char* name;
        void (*setup)(MorphScene&);
    };
    const Case cases[] = {
        {"flags 0", [](MorphScene& m) { m.e->morph_flags = 0; }},
        {"a single-frame sequence",
         [](MorphScene& m) {
             Vemo3DMorphAnimFrame* second = m.frame(1);
             Vemo3DMorphAnimFrame* third = m.frame(2);
             second->link(&m.def, 1);
             third->link(&m.def, 1);
         }},
        {"a frame of 0 ms", [](MorphScene& m) { m.frame(0)->frame_ms = 0.0f; }},
        {"a frame of NaN ms",
         [](MorphScene& m) { m.frame(0)->frame_ms = std::numeric_limits<float>::quiet_NaN(); }},
        {"play by ticks", [](MorphScene& m) { m.e->setplay_timebased(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorphScene m;
        m.e->morph_flags = vrx_Morph_Vertices | vrx_Morph_Normals | vrx_Morph_Colors;
        c.setup(m);
        m.e->update_logic(10);
        m.e->update_logic(20);
        ASSERT_NE(m.e->current_frame, nullptr);
        auto* current = static_cast<Vemo3DMorphAnimFrame*>(m.e->current_frame);
        const RecordedOverride o = *m.draw().override_list;
        EXPECT_EQ(o.points, current->vertices);
        EXPECT_EQ(o.normals, current->normals);
        ASSERT_EQ(o.colors.size(), 4u);
        EXPECT_EQ(o.colors[1].green, current->colors[1].green);
    }
    // By ticks the frames step without blending.
    MorphScene m;
    m.e->morph_flags = vrx_Morph_Vertices;
    m.e->setplay_timebased(false);
    m.e->update_logic(10);
    EXPECT_EQ(m.draw().override_list->points, m.frame(0)->vertices);
    m.e->update_logic(10);
    EXPECT_EQ(m.draw().override_list->points, m.frame(1)->vertices);
}

TEST(MorphAnim, WithoutFramesTheShapeDrawsWithItsOwnLists) {
    MorphScene m;
    m.e->set_anim_def(static_cast<Vemo3DMorphAnimDef*>(nullptr));
    m.e->update_logic(10);
    const RecordedCall d = m.draw();
    EXPECT_FALSE(d.override_list.has_value());
    EXPECT_EQ(m.def.db_locked_count, 0);
}

TEST(MorphAnim, MovesByTheFrameOffsetPausesAndDropsItsDefinition) {
    MorphScene m;
    m.frame(0)->setoffset(1, 2, 3);
    m.e->update_logic(10);
    float dx = 0, dy = 0, dz = 0;
    m.e->get_dynamic_offset(dx, dy, dz);
    EXPECT_EQ((std::vector<float>{dx, dy, dz}), (std::vector<float>{1, 2, 3}));
    m.e->pause(true);
    EXPECT_EQ(m.e->pause_count, 1);
    EXPECT_EQ(m.e->anim_pause_count, 1);
    m.e->update_logic(100);
    EXPECT_EQ(m.e->current_frame, m.frame(0));
    m.e->pause(false);
    VemoAnimDef other;
    m.e->unlink_animdef_from_structure(&other);
    EXPECT_EQ(m.e->animdef, &m.def);
    m.e->unlink_animdef_from_structure(&m.def);
    EXPECT_EQ(m.e->animdef, nullptr);
    EXPECT_EQ(m.def.db_locked_count, 0);
}

// Frames deleted from the definition between an update and the next draw: the draw blends
// between frames that are still there.
TEST(MorphAnim, FramesDeletedBeforeTheDrawAreNotDrawn) {
    MorphScene m;
    m.e->morph_flags = vrx_Morph_Vertices;
    m.frame(3);
    Vemo3DMorphAnimFrame* const first = m.frame(0);
    Vemo3DMorphAnimFrame* const third = m.frame(2);
    Vemo3DMorphAnimFrame* const fourth = m.frame(3);
    m.e->update_logic(10);
    m.e->update_logic(10);  // a quarter of the first frame, toward the second
    delete m.frame(1);
    EXPECT_EQ(m.draw().override_list->points, lerp(first->vertices, third->vertices, 0.25f));
    delete first;  // the current frame: on from the one after it, not yet started
    const RecordedCall d = m.draw();
    ASSERT_TRUE(d.override_list.has_value());
    EXPECT_EQ(d.override_list->points, lerp(third->vertices, fourth->vertices, m.e->morph_factor));
    m.e->update_logic(10);
    EXPECT_EQ(m.e->morph_factor, 0.0f);
    EXPECT_EQ(m.draw().override_list->points, third->vertices);
    m.def.purge();
    EXPECT_FALSE(m.draw().override_list.has_value());
}

// ---- record "E3ma" ----

class MorphAnimRecord : public ::testing::Test {
protected:
    void SetUp() override {
        VemoDataBase::register_object(Vemo3DMorphAnim::chunk_type_id, &Vemo3DMorphAnim::db_builder, 1);
        VemoDataBase::register_object(Vemo3DMorphAnimDef::chunk_type_id, &Vemo3DMorphAnimDef::db_builder, 5);
        VemoDataBase::register_object(VemoAnimDef::chunk_type_id, &VemoAnimDef::db_builder, 5);
        VemoDataBase::register_object(Vemo3DShape::chunk_type_id, &Vemo3DShape::db_builder, 10);
        saved_cache_ = VemoDataBase::get_cache_size();
        VemoDataBase::set_cache_size(0);
    }
    void TearDown() override { VemoDataBase::set_cache_size(saved_cache_); }
    template <class T>
    static T* get(VemoDataBase& db, VemoLong id) {
        return dynamic_cast<T*>(db.get_object(T::chunk_type_id, id));
    }
    static std::vector<uint8_t> chunk_bytes(VemoDataBase& db, VemoULong type, VemoLong id) {
        VemoMemStream out;
        db.export_chunk(type, id, &out);
        return stream_bytes(out);
    }
    VemoULong saved_cache_ = 0;
};

TEST_F(MorphAnimRecord, RoundTripThroughADatabase) {
    VemoMemStream file;
    VemoDataBase db(&file);
    Vemo3DShape* shape = get<Vemo3DShape>(db, 2);
    shape->points = points_at(1);
    shape->modified = true;
    Vemo3DMorphAnimDef* def = get<Vemo3DMorphAnimDef>(db, 3);
    fill_durations(*def, {{40}, {40, 40, 40}});
    def->modified = true;

    Vemo3DMorphAnim* e = get<Vemo3DMorphAnim>(db, 1);
    e->its_id = 12;
    e->set_shape(shape);
    e->set_anim_def(def);
    e->morph_flags = vrx_Morph_Vertices | vrx_Morph_Colors;
    e->setcurrentframe(1, 2);
    e->ping_pong = true;
    e->modified = true;
    e->db_update();

    // The "E3ds" record, then the flags and the player.
    Vemo3DShapeElement plain;
    plain.its_id = 12;
    plain.set_shape(shape);
    VemoMemStream m;
    m.current_object = shape;
    plain.write_class(m);
    AnimBytes tail;
    tail.b = stream_bytes(m);
    tail.b.push_back(0);
    tail.b.push_back(5);
    tail.link("A3dm", 3).l(1).l(2).l(0).boolean(true).boolean(true).boolean(false).boolean(true);
    EXPECT_EQ(chunk_bytes(db, Vemo3DMorphAnim::chunk_type_id, 1), tail.b);
    plain.set_shape(nullptr);

    e->db_unlock();
    delete e;  // already saved
    EXPECT_EQ(def->db_locked_count, 1);
    EXPECT_EQ(shape->db_locked_count, 1);
    Vemo3DMorphAnim* back = get<Vemo3DMorphAnim>(db, 1);
    EXPECT_EQ(back->its_id, 12);
    EXPECT_EQ(back->get_shape(), shape);
    EXPECT_EQ(back->animdef, def);
    EXPECT_EQ(back->morph_flags, 5);
    EXPECT_EQ(back->current_sequence, 1);
    EXPECT_EQ(back->getcurrentframe_pos(), 2);
    EXPECT_TRUE(back->ping_pong);
    back->modified = true;
    back->db_update();
    EXPECT_EQ(chunk_bytes(db, Vemo3DMorphAnim::chunk_type_id, 1), tail.b);

    // Only a morph definition is taken; every cut of the record raises 4.
    VemoAnimDef* plain_def = get<VemoAnimDef>(db, 3);
    plain_def->modified = true;
    plain_def->db_update();
    std::vector<uint8_t> other = tail.b;
    const size_t link_at = other.size() - 30;
    other[link_at + 2] = 'A';
    other[link_at + 3] = 'a';
    other[link_at + 4] = 'b';
    other[link_at + 5] = 's';
    auto s = stream_of(other);
    s->current_object = back;
    back->read_class(*s);
    EXPECT_EQ(back->animdef, nullptr);
    for (size_t cut = 0; cut < tail.b.size(); ++cut) {
        auto t = stream_of({tail.b.begin(), tail.b.begin() + cut});
        t->current_object = back;
        Vemo3DMorphAnim x;
        EXPECT_EQ(error_id_of([&] { x.read_class(*t); }), vrx_Err_BadFormat) << cut;
    }
    for (VemoDBObject* o : std::vector<VemoDBObject*>{back, plain_def, def, shape}) o->db_unlock();
}

}  // namespace

// The frame drawn lies far from the shape's rest points: the element is culled, lit and picked
// where the frame is, not where the rest shape is.
TEST(MorphAnim, CulledAndPickedWhereTheFrameIsDrawn) {
    Vemo3DShape shape;
    // At rest a quad behind the camera; every frame moves it in front, to x 0 .. 4 at depth 10.
    shape.points = {{-1, -1, -50}, {1, -1, -50}, {1, 1, -50}, {-1, 1, -50}};
    Vemo3DPolygon& p = shape.polygons.emplace_back();
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (VemoULong i = 0; i < 4; ++i) {
        Vemo3DPolygonVertex v;
        v.point = i;
        v.u = uv[i][0], v.v = uv[i][1];
        p.vertices.push_back(v);
    }
    shape.bsphere = VemoSphere{Vemo3DPoint(0, 0, -50), 1.5f};
    Vemo3DMorphAnimDef def;
    for (int k = 0; k < 2; ++k) {
        auto* f = static_cast<Vemo3DMorphAnimFrame*>(def.create_frame(0));
        f->vertices = {{0, -2, 10}, {4, -2, 10}, {4, 2, 10}, {0, 2, 10}};
    }
    auto world = world_with_layers(1);
    auto* e = new_linked<Vemo3DMorphAnim>(world.get());
    e->set_shape(&shape);
    e->set_anim_def(&def);
    e->update_logic(0.0f);

    // The sphere holds every point drawn.
    const VemoSphere s = e->drawn_sphere();
    auto* drawn = static_cast<Vemo3DMorphAnimFrame*>(def.frame_at(0, 0));
    ASSERT_NE(drawn, nullptr);
    for (const Vemo3DPoint& q : drawn->vertices) {
        const float d = std::sqrt((q.x - s.center.x) * (q.x - s.center.x) + (q.y - s.center.y) * (q.y - s.center.y) +
                                  (q.z - s.center.z) * (q.z - s.center.z));
        EXPECT_LE(d, s.radius);
    }

    // Drawn, not culled by the rest sphere behind the camera.
    RecordingRenderer rec;
    VemoRenderHTransform h;
    e->compute_hxform(h, h);
    e->render(&rec, h, M4::identity(), perspective_along_z(), VemoLightList{}, nullptr, 0);
    EXPECT_EQ(rec.ops({"draw_shape"}).size(), 1u);

    // A surface pick at the frame's point (3, 1, 10) reports the frame's (u, v) there.
    VemoPickRequest request;
    request.mode = vrx_Pick_Surface;
    request.ndc_x = 3.0f / 10.0f;
    request.ndc_y = 1.0f / 10.0f;
    RecordingRenderer picker;
    picker.pick_mode = &request;
    picker.pick_hits = {{0, 0.5f, 0.5f}};
    VemoRenderHTransform h2;
    e->compute_hxform(h2, h2);
    e->render(&picker, h2, M4::identity(), perspective_along_z(), VemoLightList{}, nullptr, 0);
    ASSERT_EQ(request.results.size(), 1u);
    ASSERT_EQ(request.results[0].sub_results.size(), 1u);
    const VemoPickSubResult& sub = request.results[0].sub_results[0];
    EXPECT_TRUE(sub.surface_hit);
    EXPECT_NEAR(sub.u, 0.75f, 1e-4f);
    EXPECT_NEAR(sub.v, 0.75f, 1e-4f);
    e->set_anim_def(static_cast<Vemo3DMorphAnimDef*>(nullptr));
}
