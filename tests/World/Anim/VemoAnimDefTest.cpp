/*
 * Tests the animation definitions and their frames. Frames are made into numbered sequences, moved
 * between sequences and definitions, and deleted together with the locks they hold on canvases and
 * shapes. Records are written with record_bytes and read with read_record, and are checked byte
 * for byte against golden bytes built with AnimBytes in both byte orders. That covers the morph
 * frame's big-endian block, its optional parts and damaged input. A fixture then registers the
 * builders and clears the database cache, so that definitions and the objects they link to can be
 * saved to a file and loaded again.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ErrorIdOf.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/Formatted/VemoFSChunk.h"
#include "World/Anim/AnimTestTools.h"
#include "World/Anim/Vemo3DMorphAnimDef.h"
#include "World/Anim/Vemo3DMorphAnimFrame.h"
#include "World/Anim/Vemo3DShapeAnimDef.h"
#include "World/Anim/Vemo3DShapeAnimFrame.h"
#include "World/Anim/VemoCanvasAnimDef.h"
#include "World/Anim/VemoCanvasAnimFrame.h"
#include "fakes/PosixFileStream.h"

namespace {

// Copies sequence i into a vector so a test can compare frame order with ==; at() throws when the
// definition has no sequence i.
std::vector<VemoAnimFrame*> frames_of(VemoAnimDef& def, size_t i) {
    return {def.sequences.at(i)->begin(), def.sequences.at(i)->end()};
}

// ---- sequences and frames ----

TEST(AnimDef, CreateFrameMakesTheSequencesUpToItsIndex) {
    VemoAnimDef def;
    // On an empty definition, asking for index 3 grows the list to four sequences and leaves the
    // first three empty.
    VemoAnimFrame* f = def.create_frame(3);
    ASSERT_EQ(def.sequences.size(), 4u);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(def.sequences[i]->empty()) << i;
    EXPECT_EQ(frames_of(def, 3), std::vector<VemoAnimFrame*>{f});
    EXPECT_EQ(f->animdef, &def);
    EXPECT_EQ(f->sequence_index, 3);
    // sequence_node is the frame's place in its sequence, so dereferencing it must give the frame
    // itself back.
    EXPECT_EQ(*f->sequence_node, f);
}

TEST(AnimDef, EachKindMakesItsOwnFramesAndNamesItsChunk) {
    VemoAnimDef plain;
    VemoCanvasAnimDef canvas;
    Vemo3DShapeAnimDef shape;
    Vemo3DMorphAnimDef morph;
    VemoAnimFrame* f = plain.create_frame(0);
    // typeid on the dereferenced pointer gives the dynamic type, so this checks for exactly the
    // base frame class and not for some subclass of it.
    EXPECT_EQ(typeid(*f), typeid(VemoAnimFrame));
    EXPECT_NE(dynamic_cast<VemoCanvasAnimFrame*>(canvas.create_frame(0)), nullptr);
    EXPECT_NE(dynamic_cast<Vemo3DShapeAnimFrame*>(shape.create_frame(0)), nullptr);
    EXPECT_NE(dynamic_cast<Vemo3DMorphAnimFrame*>(morph.create_frame(0)), nullptr);
    EXPECT_EQ(plain.db_get_type(), vrf_fourcc("Aabs"));
    EXPECT_EQ(canvas.db_get_type(), vrf_fourcc("Acnv"));
    EXPECT_EQ(shape.db_get_type(), vrf_fourcc("A3ds"));
    EXPECT_EQ(morph.db_get_type(), vrf_fourcc("A3dm"));
    EXPECT_EQ(plain.compression_level, 0);
    // Only the morph kind starts with a nonzero compression level; the database test below relies
    // on that level reaching the stored chunk.
    EXPECT_EQ(morph.compression_level, 6);
    // A plain definition counts itself; the others add every frame.
    EXPECT_EQ(plain.get_approximate_size(), VemoLong(sizeof(VemoAnimDef)));
    // Each definition got one frame above, so the canvas size is the definition plus one canvas
    // frame. The morph check uses >= because a morph frame may count its lists on top.
    EXPECT_EQ(canvas.get_approximate_size(),
              VemoLong(sizeof(VemoCanvasAnimDef) + sizeof(VemoCanvasAnimFrame)));
    EXPECT_GE(morph.get_approximate_size(),
              VemoLong(sizeof(Vemo3DMorphAnimDef) + sizeof(Vemo3DMorphAnimFrame)));
}

// Three sequences of two frames each all point at the same canvas, and each frame holds one lock
// on it, so the count reaches 6.
TEST(AnimDef, FewerSequencesDeleteTheFramesOfTheOthers) {
    VemoCanvas canvas;
    VemoCanvasAnimDef def;
    for (VemoLong i = 0; i < 3; ++i)
        for (int k = 0; k < 2; ++k)
            static_cast<VemoCanvasAnimFrame*>(def.create_frame(i))->set_canvas(&canvas);
    EXPECT_EQ(canvas.db_locked_count, 6);
    // Shrinking to one sequence deletes the frames of sequences 1 and 2; purge then deletes the
    // rest.
    def.setnsequences(1);
    ASSERT_EQ(def.sequences.size(), 1u);
    EXPECT_EQ(def.sequences[0]->size(), 2u);
    EXPECT_EQ(canvas.db_locked_count, 2) << "the four frames of sequences 1 and 2 went with their locks";
    def.purge();
    EXPECT_TRUE(def.sequences.empty());
    EXPECT_EQ(canvas.db_locked_count, 0);
}

// A new frame lasts 40 ms and one tick. Setting a speed sets ms to 1000 / fps, so 20 fps gives 50
// ms and 25 fps gives 40 ms; 0 fps gives 0 ms instead of a division by zero.
TEST(AnimDef, FrameSpeedSetsTheDuration) {
    VemoAnimFrame f;
    EXPECT_EQ(f.frame_ms, 40.0f);
    EXPECT_EQ(f.frame_ticks, 1);
    f.setframespeed_tb(20.0f);
    EXPECT_EQ(f.frame_ms, 50.0f);
    EXPECT_EQ(f.frame_fps, 20.0f);
    f.setframespeed_tb(25.0f);
    EXPECT_EQ(f.frame_ms, 40.0f);
    f.setframespeed_tb(0.0f);
    EXPECT_EQ(f.frame_ms, 0.0f);
    EXPECT_EQ(f.frame_fps, 0.0f);
}

TEST(AnimDef, LinkingMovesAFrameToTheEndOfItsNewSequence) {
    VemoAnimDef def, other;
    VemoAnimFrame* a = def.create_frame(0);
    VemoAnimFrame* b = def.create_frame(1);
    VemoAnimFrame* c = def.create_frame(1);
    // Linking puts the frame after the frames already there, so a lands behind b and c.
    a->link(&def, 1);
    EXPECT_TRUE(def.sequences[0]->empty());
    EXPECT_EQ(frames_of(def, 1), (std::vector<VemoAnimFrame*>{b, c, a}));
    EXPECT_EQ(a->sequence_index, 1);
    b->link(&other, 0);  // to another definition, which owns it from now on
    EXPECT_EQ(frames_of(def, 1), (std::vector<VemoAnimFrame*>{c, a}));
    EXPECT_EQ(frames_of(other, 0), std::vector<VemoAnimFrame*>{b});
    EXPECT_EQ(b->animdef, &other);
    // An unlinked frame belongs to no definition, so the test must delete c itself; a is still
    // linked when deleted.
    c->unlink();
    EXPECT_EQ(c->animdef, nullptr);
    EXPECT_EQ(frames_of(def, 1), std::vector<VemoAnimFrame*>{a});
    delete c;
    delete a;  // a frame deleted by hand leaves its sequence
    EXPECT_TRUE(def.sequences[1]->empty());
}

TEST(AnimDef, NegativeSequenceIndexIsRefused) {
    VemoAnimDef def;
    VemoAnimFrame* f = def.create_frame(0);
    // error_id_of runs the lambda and returns the id of the error it raised; 318 shows it returns
    // -1 when nothing was raised.
    EXPECT_EQ(error_id_of([&] { def.create_frame(-1); }), vrx_Err_InvalidParameter);
    EXPECT_EQ(error_id_of([&] { f->link(&def, -2); }), vrx_Err_InvalidParameter);
    EXPECT_EQ(f->animdef, &def) << "the frame stays where it was";
    EXPECT_EQ(frames_of(def, 0), std::vector<VemoAnimFrame*>{f});
    // The refused link neither moved the frame nor lost it: the definition still holds exactly one
    // frame.
    EXPECT_EQ(def.frame_count(), 1u);
}

// ---- records ----

// Four sequences: two frames, none, one frame, none.
void fill_plain(VemoAnimDef& def) {
    // a gets ticks 2 and 25 fps, which gives 40 ms; b keeps 1 tick and 0 fps with a hand-set 10.5
    // ms; c sits in sequence 2 with a negative tick count.
    VemoAnimFrame* a = def.create_frame(0);
    a->setoffset(1.0f, 2.0f, 3.0f);
    a->frame_ticks = 2;
    a->setframespeed_tb(25.0f);
    VemoAnimFrame* b = def.create_frame(0);
    b->frame_ms = 10.5f;
    VemoAnimFrame* c = def.create_frame(2);
    c->setoffset(-1.0f, 0.0f, 0.5f);
    c->frame_ticks = -3;
    def.setnsequences(4);  // an empty one at the end
}

AnimBytes plain_golden(bool le) {
    AnimBytes g;
    g.le = le;
    // A leading zero, then the sequence count 4. Each sequence then has its frame count followed
    // by its frames, written as x, y, z offsets, ticks, ms and fps. a gives 1, 2, 3, 2, 40, 25.
    g.l(0).l(4);
    g.l(2).frame(1, 2, 3, 2, 40, 25).frame(0, 0, 0, 1, 10.5f, 0);
    g.l(0);
    g.l(1).frame(-1, 0, 0.5f, -3, 40, 0);
    g.l(0);
    return g;
}

TEST(AnimDefRecord, PlainGoldenBytesAndBack) {
    // reverse picks the other byte order, and the golden bytes are built in that same order.
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse);
        VemoAnimDef def;
        fill_plain(def);
        const std::vector<uint8_t> golden = plain_golden(reverse).b;
        ASSERT_EQ(record_bytes(def, reverse), golden);
        VemoAnimDef back;
        // A frame at sequence 5 before reading shows that the record replaces all contents: only
        // four sequences remain.
        back.create_frame(5);  // replaced by the record
        read_record(back, golden, reverse);
        ASSERT_EQ(back.sequences.size(), 4u);
        EXPECT_EQ(back.sequences[0]->size(), 2u);
        EXPECT_EQ(back.sequences[1]->size(), 0u);
        EXPECT_EQ(back.sequences[2]->size(), 1u);
        EXPECT_EQ(back.sequences[3]->size(), 0u);
        const VemoAnimFrame* a = back.frame_at(0, 0);
        EXPECT_EQ(a->offset_y, 2.0f);
        EXPECT_EQ(a->frame_ticks, 2);
        EXPECT_EQ(a->frame_fps, 25.0f);
        EXPECT_EQ(back.frame_at(2, 0)->frame_ticks, -3);
        EXPECT_EQ(back.frame_at(2, 0)->sequence_index, 2);
        // Writing what was read must give the identical bytes, so no field is lost or rounded on
        // the way.
        EXPECT_EQ(record_bytes(back, reverse), golden);
    }
}

TEST(AnimDefRecord, CanvasAndShapeFramesWithoutADatabaseStoreEmptyLinks) {
    VemoCanvas canvas;
    VemoCanvasAnimDef cdef;
    auto* cf = static_cast<VemoCanvasAnimFrame*>(cdef.create_frame(0));
    cf->set_canvas(&canvas);
    cf->frame_ticks = 7;
    AnimBytes g;
    // One sequence with one frame; with no database the canvas link is written as an empty link.
    g.l(0).l(1).l(1).frame(0, 0, 0, 7, 40, 0).no_link();
    EXPECT_EQ(record_bytes(cdef), g.b);

    Vemo3DShape shape;
    Vemo3DShapeAnimDef sdef;
    static_cast<Vemo3DShapeAnimFrame*>(sdef.create_frame(1))->set_shape(&shape);
    AnimBytes h;
    // Two sequences, the first empty and the second with one frame and an empty shape link.
    h.l(0).l(2).l(0).l(1).frame(0, 0, 0, 1, 40, 0).no_link();
    EXPECT_EQ(record_bytes(sdef), h.b);
    // set_shape took one lock, and writing the record does not change it.
    EXPECT_EQ(shape.db_locked_count, 1);

    Vemo3DShapeAnimDef back;
    read_record(back, h.b);
    // An empty link reads back as a frame with no shape.
    EXPECT_EQ(static_cast<Vemo3DShapeAnimFrame*>(back.frame_at(1, 0))->shape, nullptr);
    EXPECT_EQ(record_bytes(back), h.b);
}

// One morph frame of 4 vertices, no normals and 4 colours.
void fill_morph(Vemo3DMorphAnimDef& def) {
    // Four vertices, no normals and four colours make the block sized in 232.
    auto* f = static_cast<Vemo3DMorphAnimFrame*>(def.create_frame(0));
    f->setoffset(0.0f, 1.0f, 0.0f);
    f->vertices = {{1, 2, 3}, {-4, 5, 6}, {7, 8.5f, 9}, {0, 0, -1}};
    f->colors = {{{1, 0, 0}, 1}, {{0, 1, 0}, 0.5f}, {{0, 0, 1}, 0.25f}, {{0.5f, 0.5f, 0.5f}, 0}};
}

AnimBytes morph_golden(bool le) {
    AnimBytes g;
    g.le = le;
    // Header and frame in the stream's order; only the morph block after them is fixed big-endian.
    g.l(0).l(1).l(1).frame(0, 1, 0, 1, 40, 0);
    // The block: big-endian whatever the stream's order; colours alpha first.
    g.be_l(4);
    // Vertices are written as x, y, z only; the w of each vertex is not stored.
    for (float v : {1.f, 2.f, 3.f, -4.f, 5.f, 6.f, 7.f, 8.5f, 9.f, 0.f, 0.f, -1.f}) g.be_f(v);
    g.be_l(0);
    // Colour count 4, then alpha, red, green, blue for each colour: the first colour {1, 0, 0}
    // with alpha 1 gives 1, 1, 0, 0.
    g.be_l(4);
    for (float v : {1.f, 1.f, 0.f, 0.f, 0.5f, 0.f, 1.f, 0.f, 0.25f, 0.f, 0.f, 1.f, 0.f, 0.5f, 0.5f, 0.5f})
        g.be_f(v);
    return g;
}

TEST(AnimDefRecord, MorphGoldenBytesAndBackInBothByteOrders) {
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse);
        Vemo3DMorphAnimDef def;
        fill_morph(def);
        const std::vector<uint8_t> golden = morph_golden(reverse).b;
        // 12 bytes for the three leading longs, 24 for the frame's six values, and 124 for 4 + 48
        // vertex bytes + 4 + 4 + 64 colour bytes.
        ASSERT_EQ(golden.size(), 12u + 24u + 124u);
        ASSERT_EQ(record_bytes(def, reverse), golden);

        Vemo3DMorphAnimDef back;
        read_record(back, golden, reverse);
        auto* f = static_cast<Vemo3DMorphAnimFrame*>(back.frame_at(0, 0));
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->vertices.size(), 4u);
        // Vertices read back get w 1, though the record holds only three floats each.
        EXPECT_EQ(f->vertices[1], Vemo3DPoint(-4, 5, 6, 1));
        EXPECT_EQ(f->vertices[3].w, 1.0f);
        EXPECT_TRUE(f->normals.empty());
        ASSERT_EQ(f->colors.size(), 4u);
        EXPECT_EQ(f->colors[1].green, 1.0f);
        EXPECT_EQ(f->colors[1].alpha, 0.5f);
        EXPECT_EQ(f->colors[2].blue, 1.0f);
        EXPECT_EQ(record_bytes(back, reverse), golden);
    }
}

TEST(AnimDefRecord, MorphNormalsReadBackWithWZero) {
    Vemo3DMorphAnimDef def;
    auto* f = static_cast<Vemo3DMorphAnimFrame*>(def.create_frame(0));
    f->normals = {{0, 0, 1, 7}, {1, 0, 0, 7}};
    const std::vector<uint8_t> bytes = record_bytes(def);
    // Three counts (0, 2, 0) and two normals of three floats each: 36 bytes before them plus 9 ×
    // 4.
    EXPECT_EQ(bytes.size(), 12u + 24u + (2 * 3 + 3) * 4u);
    Vemo3DMorphAnimDef back;
    read_record(back, bytes);
    auto* g = static_cast<Vemo3DMorphAnimFrame*>(back.frame_at(0, 0));
    ASSERT_EQ(g->normals.size(), 2u);
    // Normals lose their w of 7 when written and come back with w 0, unlike vertices.
    EXPECT_EQ(g->normals[0], Vemo3DVector(0, 0, 1, 0));
    EXPECT_EQ(g->normals[1], Vemo3DVector(1, 0, 0, 0));
}

// Every cut of a good record, and counts that the bytes cannot hold, raise 4.
TEST(AnimDefRecord, DamagedRecordsRaiseBadFormat) {
    // Each prefix from empty up to one byte short must fail with BadFormat rather than reading
    // past the end.
    const std::vector<uint8_t> morph = morph_golden(false).b;
    for (size_t cut = 0; cut < morph.size(); ++cut) {
        Vemo3DMorphAnimDef def;
        ASSERT_EQ(error_id_of([&] {
                      read_record(def, {morph.begin(), morph.begin() + cut});
                  }),
                  vrx_Err_BadFormat)
            << cut;
    }
    const std::vector<uint8_t> plain = plain_golden(false).b;
    for (size_t cut = 0; cut < plain.size(); ++cut) {
        VemoAnimDef def;
        ASSERT_EQ(error_id_of([&] {
                      read_record(def, {plain.begin(), plain.begin() + cut});
                  }),
                  vrx_Err_BadFormat)
            << cut;
    }

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Floats follow only when 0 < nv < 4, so the larger vertex counts below have no data behind
    // them. 0x55555556 normals × 3 floats is 0x100000002, which wraps to 2 in 32 bits.
    auto morph_with_counts = [](int32_t nv, int32_t nn, int32_t nc) {
        AnimBytes g;
        g.l(0).l(1).l(1).frame(0, 0, 0, 1, 40, 0).be_l(nv);
        for (int i = 0; i < (nv > 0 && nv < 4 ? nv * 3 : 0); ++i) g.be_f(0);
        g.be_l(nn).be_l(nc);
        return g.b;
    };
    // Two vertices followed by a colour count of 1 leave the colour's four floats missing.
    const std::vector<Case> cases = {
        {"negative sequence count", AnimBytes().l(0).l(-1).b},
        {"sequence count beyond the bytes", AnimBytes().l(0).l(3).l(0).l(0).b},
        {"huge sequence count", AnimBytes().l(0).l(0x7FFFFFFF).l(0).b},
        {"negative frame count", AnimBytes().l(0).l(1).l(-5).b},
        {"frame count beyond the bytes", AnimBytes().l(0).l(1).l(2).frame(0, 0, 0, 1, 40, 0).b},
        {"huge frame count", AnimBytes().l(0).l(1).l(0x7FFFFFFF).frame(0, 0, 0, 1, 40, 0).b},
        {"negative vertex count", morph_with_counts(-1, 0, 0)},
        {"vertex count beyond the bytes", morph_with_counts(1000, 0, 0)},
        {"huge vertex count", morph_with_counts(0x7FFFFFFF, 0, 0)},
        {"negative normal count", morph_with_counts(1, -2, 0)},
        {"huge normal count", morph_with_counts(0, 0x55555556, 0)},
        {"negative colour count", morph_with_counts(0, 0, INT32_MIN)},
        {"colour count beyond the bytes", morph_with_counts(2, 0, 1)},
    };
    for (const Case& c : cases) {
        Vemo3DMorphAnimDef def;
        EXPECT_EQ(error_id_of([&] { read_record(def, c.bytes); }), vrx_Err_BadFormat) << c.what;
    }
    // The well-formed neighbour of the last cases reads.
    Vemo3DMorphAnimDef good;
    // Two vertices with zero normals and zero colours are exactly what the bytes hold, so this one
    // reads.
    EXPECT_EQ(error_id_of([&] { read_record(good, morph_with_counts(2, 0, 0)); }), -1);
}

// A frame that holds parts of the shape's lists: three vertices from the shape's point 2 of 10,
// no normals, one colour from the shape's colour 0 of 5.
void fill_morph_parts(Vemo3DMorphAnimDef& def) {
    // The three vertices are the shape's points 2 to 4 of 10; the one colour is colour 0 of 5.
    auto* f = static_cast<Vemo3DMorphAnimFrame*>(def.create_frame(0));
    f->vertices = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    f->vertex_part = {2, 10};
    f->colors = {{{1, 0.5f, 0}, 0.25f}};
    f->color_part = {0, 5};
}

AnimBytes morph_parts_golden(bool le) {
    AnimBytes g;
    g.le = le;
    g.l(0).l(1).l(1).frame(0, 0, 0, 1, 40, 0);
    // -1 in place of the vertex count, then first and total of each kind (a whole list 0, -1).
    g.be_l(-1).be_l(2).be_l(10).be_l(0).be_l(-1).be_l(0).be_l(5);
    g.be_l(3);
    for (float v : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f, 9.f}) g.be_f(v);
    g.be_l(0);
    g.be_l(1);
    // The colour {1, 0.5, 0} with alpha 0.25 is written alpha first: 0.25, 1, 0.5, 0.
    for (float v : {0.25f, 1.f, 0.5f, 0.f}) g.be_f(v);
    return g;
}

TEST(AnimDefRecord, MorphPartsGoldenBytesAndBack) {
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse);
        Vemo3DMorphAnimDef def;
        fill_morph_parts(def);
        const std::vector<uint8_t> golden = morph_parts_golden(reverse).b;
        // Seven longs for the -1 marker and three parts, three counts, nine vertex floats and four
        // colour floats.
        ASSERT_EQ(golden.size(), 12u + 24u + (7 + 3 + 9 + 4) * 4u);
        ASSERT_EQ(record_bytes(def, reverse), golden);
        Vemo3DMorphAnimDef back;
        read_record(back, golden, reverse);
        auto* f = static_cast<Vemo3DMorphAnimFrame*>(back.frame_at(0, 0));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->vertex_part, (Vemo3DMorphAnimFrame::Part{2, 10}));
        EXPECT_TRUE(f->normal_part.whole());
        EXPECT_EQ(f->color_part, (Vemo3DMorphAnimFrame::Part{0, 5}));
        ASSERT_EQ(f->vertices.size(), 3u);
        EXPECT_EQ(f->vertices[2], Vemo3DPoint(7, 8, 9, 1));
        ASSERT_EQ(f->colors.size(), 1u);
        EXPECT_EQ(f->colors[0].green, 0.5f);
        EXPECT_EQ(record_bytes(back, reverse), golden);
        // Read again into a frame of whole lists, the parts go: a record without parts makes them whole.
        read_record(back, morph_golden(reverse).b, reverse);
        f = static_cast<Vemo3DMorphAnimFrame*>(back.frame_at(0, 0));
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->vertex_part.whole() && f->normal_part.whole() && f->color_part.whole());
    }
}

// Parts that do not hold their lists, and every cut of a record with parts, raise 4 when read; a
// part that does not hold its list is not written.
TEST(AnimDefRecord, DamagedPartsRaiseBadFormat) {
    const std::vector<uint8_t> good = morph_parts_golden(false).b;
    // Cutting starts at 36, past the 12-byte header and the 24-byte frame, so each cut falls
    // inside the morph block; shorter cuts were covered above.
    for (size_t cut = 36; cut < good.size(); ++cut) {
        Vemo3DMorphAnimDef def;
        ASSERT_EQ(error_id_of([&] {
                      read_record(def, {good.begin(), good.begin() + cut});
                  }),
                  vrx_Err_BadFormat)
            << cut;
    }
    // The vertex part's first index and total, three vertices following.
    auto with_vertex_part = [](int32_t first, int32_t total) {
        AnimBytes g;
        g.l(0).l(1).l(1).frame(0, 0, 0, 1, 40, 0);
        // Only the vertex part varies; the normal and colour parts are whole (0, -1), and three
        // zero vertices follow.
        g.be_l(-1).be_l(first).be_l(total).be_l(0).be_l(-1).be_l(0).be_l(-1).be_l(3);
        for (int i = 0; i < 9; ++i) g.be_f(0);
        g.be_l(0).be_l(0);
        return g.b;
    };
    struct Case {
        const char* what;
        int32_t first, total;
    };
    // With three vertices a part fits only when first + 3 <= total: 8 + 3 = 11 > 10 fails, while 7
    // + 3 = 10 at 412 reads.
    const Case cases[] = {
        {"total below -1", 0, -2},
        {"negative first index", -1, 10},
        {"first index beyond the total", 11, 10},
        {"list beyond the total", 8, 10},
        {"list longer than the total", 0, 2},
        {"whole list with a first index", 3, -1},
    };
    for (const Case& c : cases) {
        Vemo3DMorphAnimDef def;
        EXPECT_EQ(error_id_of([&] { read_record(def, with_vertex_part(c.first, c.total)); }), vrx_Err_BadFormat)
            << c.what;
    }
    Vemo3DMorphAnimDef fits;
    EXPECT_EQ(error_id_of([&] { read_record(fits, with_vertex_part(7, 10)); }), -1);
    // A whole list (0, -1) reads whatever the vertex count.
    EXPECT_EQ(error_id_of([&] { read_record(fits, with_vertex_part(0, -1)); }), -1);

    Vemo3DMorphAnimDef def;
    fill_morph_parts(def);
    static_cast<Vemo3DMorphAnimFrame*>(def.frame_at(0, 0))->vertex_part = {8, 10};
    // Writing checks the same rule as reading: 8 + 3 exceeds 10, so the record is refused with
    // OutOfRange instead of written.
    EXPECT_EQ(error_id_of([&] { record_bytes(def); }), vrx_Err_OutOfRange);
}

// ---- a file-backed database ----

class AnimDefDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        // Definitions refer to canvases and shapes: they let go first.
        VemoDataBase::register_object(VemoAnimDef::chunk_type_id, &VemoAnimDef::db_builder, 5);
        VemoDataBase::register_object(VemoCanvasAnimDef::chunk_type_id, &VemoCanvasAnimDef::db_builder, 5);
        VemoDataBase::register_object(Vemo3DShapeAnimDef::chunk_type_id, &Vemo3DShapeAnimDef::db_builder, 5);
        VemoDataBase::register_object(Vemo3DMorphAnimDef::chunk_type_id, &Vemo3DMorphAnimDef::db_builder, 5);
        VemoDataBase::register_object(Vemo3DShape::chunk_type_id, &Vemo3DShape::db_builder, 10);
        VemoDataBase::register_object(VemoCanvas::chunk_type_id, &VemoCanvas::db_builder, 30);
        // The cache size is saved and set to 0 for the test; TearDown puts the saved value back.
        saved_cache_ = VemoDataBase::get_cache_size();
        VemoDataBase::set_cache_size(0);
        // The process id in the name keeps concurrent runs from sharing one file, and the file is
        // removed both before and after.
        file_ =
            std::filesystem::temp_directory_path() / ("vemo_animdef_" + std::to_string(::getpid()) + ".vfs");
        std::filesystem::remove(file_);
    }
    void TearDown() override {
        VemoDataBase::set_cache_size(saved_cache_);
        std::filesystem::remove(file_);
    }
    template <class T>
    static T* get(VemoDataBase& db, VemoLong id) {
        // dynamic_cast gives null if the chunk type builds some other class.
        return dynamic_cast<T*>(db.get_object(T::chunk_type_id, id));
    }
    static std::vector<uint8_t> chunk_bytes(VemoDataBase& db, VemoULong type, VemoLong id) {
        VemoMemStream out;
        // Exports the chunk's record into a memory stream so the bytes can be compared with a
        // golden record.
        db.export_chunk(type, id, &out);
        return stream_bytes(out);
    }

    std::filesystem::path file_;
    VemoULong saved_cache_ = 0;
};

TEST_F(AnimDefDatabase, RoundTripWithLinksAndACompressedMorphChunk) {
    {
        PosixFileStream file(file_.string(), true);
        VemoDataBase db(&file);
        VemoCanvas* canvas = get<VemoCanvas>(db, 1);
        canvas->create(2, 2, nullptr);
        canvas->modified = true;
        Vemo3DShape* shape = get<Vemo3DShape>(db, 4);
        shape->points = {{0, 0, 0}};
        shape->modified = true;

        VemoCanvasAnimDef* cdef = get<VemoCanvasAnimDef>(db, 2);
        static_cast<VemoCanvasAnimFrame*>(cdef->create_frame(0))->set_canvas(canvas);
        // This frame gets no canvas, so it must come back with an empty link.
        cdef->create_frame(0)->frame_ms = 20.0f;  // no canvas
        cdef->modified = true;
        Vemo3DShapeAnimDef* sdef = get<Vemo3DShapeAnimDef>(db, 3);
        static_cast<Vemo3DShapeAnimFrame*>(sdef->create_frame(1))->set_shape(shape);
        sdef->modified = true;
        Vemo3DMorphAnimDef* mdef = get<Vemo3DMorphAnimDef>(db, 5);
        // A definition linked to a new chunk takes the chunk's level; the morph chunk is kept compressed.
        mdef->compression_level = 6;
        fill_morph(*mdef);
        mdef->modified = true;
        // Each object is locked once by get and once by the frame that links it.
        EXPECT_EQ(canvas->db_locked_count, 2);
        EXPECT_EQ(shape->db_locked_count, 2);
        // Each object is unlocked once, for the lock that get took, before the database is closed.
        for (VemoDBObject* o : std::vector<VemoDBObject*>{mdef, sdef, cdef, shape, canvas}) o->db_unlock();
        db.close();
    }
    // The same file, reopened with a new database and stream.
    PosixFileStream file(file_.string());
    VemoDataBase db(&file);
    VemoFSChunk* chunk = db.get_chunk(db.get_chunk_type_node(Vemo3DMorphAnimDef::chunk_type_id), 5);
    ASSERT_NE(chunk, nullptr);
    // The stored chunk kept level 6, yet its export below equals the plain record bytes.
    EXPECT_EQ(chunk->compression_level, 6);
    EXPECT_EQ(chunk_bytes(db, Vemo3DMorphAnimDef::chunk_type_id, 5), morph_golden(false).b);

    AnimBytes cgold;
    // The first frame links to canvas 1 under its chunk type; the second frame, with 20 ms, has an
    // empty link.
    cgold.l(0).l(1).l(2).frame(0, 0, 0, 1, 40, 0).link("Canv", 1).frame(0, 0, 0, 1, 20, 0).no_link();
    EXPECT_EQ(chunk_bytes(db, VemoCanvasAnimDef::chunk_type_id, 2), cgold.b);
    AnimBytes sgold;
    sgold.l(0).l(2).l(0).l(1).frame(0, 0, 0, 1, 40, 0).link("3DSh", 4);
    EXPECT_EQ(chunk_bytes(db, Vemo3DShapeAnimDef::chunk_type_id, 3), sgold.b);

    VemoCanvasAnimDef* cdef = get<VemoCanvasAnimDef>(db, 2);
    VemoCanvas* canvas = get<VemoCanvas>(db, 1);
    EXPECT_EQ(static_cast<VemoCanvasAnimFrame*>(cdef->frame_at(0, 0))->canvas, canvas);
    EXPECT_EQ(static_cast<VemoCanvasAnimFrame*>(cdef->frame_at(0, 1))->canvas, nullptr);
    EXPECT_EQ(cdef->frame_at(0, 1)->frame_ms, 20.0f);
    EXPECT_EQ(canvas->width, 2);
    // After loading, the canvas is locked again by the test's get and by the frame that links it.
    EXPECT_EQ(canvas->db_locked_count, 2);
    Vemo3DShapeAnimDef* sdef = get<Vemo3DShapeAnimDef>(db, 3);
    Vemo3DShape* shape = get<Vemo3DShape>(db, 4);
    EXPECT_TRUE(sdef->sequences[0]->empty());
    EXPECT_EQ(static_cast<Vemo3DShapeAnimFrame*>(sdef->frame_at(1, 0))->shape, shape);
    EXPECT_EQ(shape->points.size(), 1u);
    Vemo3DMorphAnimDef* mdef = get<Vemo3DMorphAnimDef>(db, 5);
    EXPECT_EQ(mdef->compression_level, 6);
    EXPECT_EQ(record_bytes(*mdef), morph_golden(false).b);
    for (VemoDBObject* o : std::vector<VemoDBObject*>{mdef, sdef, cdef, shape, canvas}) o->db_unlock();
    // Deleting a definition lets its canvas go.
    db.delete_object(VemoCanvasAnimDef::chunk_type_id, 2);
    EXPECT_FALSE(db.object_exists(VemoCanvasAnimDef::chunk_type_id, 2));
}

// A database that goes while a definition and its canvas are both still locked frees them in
// whatever order: the definition lets its frames' canvases go first.
TEST_F(AnimDefDatabase, LockedDefinitionsLetTheirCanvasesAndShapesGoAtTheEnd) {
    // The canvas and the shape would be destroyed before the definitions that point at them.
    VemoDataBase::register_object(VemoCanvas::chunk_type_id, &VemoCanvas::db_builder, 1);
    VemoDataBase::register_object(Vemo3DShape::chunk_type_id, &Vemo3DShape::db_builder, 1);
    VemoDataBase::register_object(VemoCanvasAnimDef::chunk_type_id, &VemoCanvasAnimDef::db_builder, 30);
    VemoDataBase::register_object(Vemo3DShapeAnimDef::chunk_type_id, &Vemo3DShapeAnimDef::db_builder, 30);
    VemoMemStream file;
    {
        // A memory stream is enough here, because nothing is read back from it.
        VemoDataBase db(&file);
        VemoCanvas* canvas = get<VemoCanvas>(db, 1);
        Vemo3DShape* shape = get<Vemo3DShape>(db, 1);
        VemoCanvasAnimDef* cdef = get<VemoCanvasAnimDef>(db, 1);
        Vemo3DShapeAnimDef* sdef = get<Vemo3DShapeAnimDef>(db, 1);
        static_cast<VemoCanvasAnimFrame*>(cdef->create_frame(0))->set_canvas(canvas);
        static_cast<Vemo3DShapeAnimFrame*>(sdef->create_frame(0))->set_shape(shape);
        // Releasing links clears each frame's canvas pointer and its lock, leaving only the test's
        // own lock.
        cdef->db_release_links();
        EXPECT_EQ(canvas->db_locked_count, 1);
        EXPECT_EQ(static_cast<VemoCanvasAnimFrame*>(cdef->frame_at(0, 0))->canvas, nullptr);
        // The link is set again, so the frame's lock is also still held when the database goes.
        static_cast<VemoCanvasAnimFrame*>(cdef->frame_at(0, 0))->set_canvas(canvas);
        // All four stay locked by the test when the database goes.
    }
}

}  // namespace
