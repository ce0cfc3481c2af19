/*
 * Exercises shapes, materials and canvases stored through VemoDataBase. It covers exact material
 * bytes, links between chunks and the locks they take, a file written by one database and read
 * back by another, imported chunks, failing writes during destruction, and polygons written in a
 * batch against one at a time. The fixture registers the three builders, sets the cache size to 0
 * and gives each test its own temporary file, then undoes both afterwards. Each get leaves the
 * test holding a lock it must drop with db_unlock. A material's texture, a polygon's material and
 * a pass's texture each add one more lock, so lock counts are checked after each step.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Graphics/3D/Shape3DTestTools.h"
#include "Graphics/3D/Vemo3DRecordWriter.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Converter/Vemo3DShapeConverter.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/Formatted/VemoFSChunk.h"
#include "fakes/FailingMemStream.h"
#include "fakes/PosixFileStream.h"

using namespace fbits;

namespace {

// Chunk type ids for canvas, shape and material chunks in these tests, used both to address chunks
// and as the type written inside links.
constexpr uint32_t canv = 0x43616E76, shap = 0x33445368, mate = 0x33444D61;

class Shape3DDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        // Types that refer to others first, so that they release their locks first.
        VemoDataBase::register_object(Vemo3DShape::chunk_type_id, &Vemo3DShape::db_builder, 10);
        VemoDataBase::register_object(Vemo3DMaterial::chunk_type_id, &Vemo3DMaterial::db_builder, 20);
        VemoDataBase::register_object(VemoCanvas::chunk_type_id, &VemoCanvas::db_builder, 30);
        // The previous cache size is kept here and restored in TearDown, so setting 0 for these
        // tests does not carry over to later ones.
        saved_cache_ = VemoDataBase::get_cache_size();
        VemoDataBase::set_cache_size(0);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // One file per test name and process id, so concurrent runs and different tests never
        // share it; a file left over from an earlier run is removed before the test starts.
        file_ = std::filesystem::temp_directory_path() /
                (std::string("vemo_3d_") + info->name() + "_" + std::to_string(::getpid()) + ".vfs");
        std::filesystem::remove(file_);
    }
    void TearDown() override {
        VemoDataBase::set_cache_size(saved_cache_);
        std::filesystem::remove(file_);
    }

    template <class T>
    static T* get(VemoDataBase& db, VemoLong id) {
        // Loads or finds the object with this id under T's chunk type; the result is null if that
        // object is not a T. The caller holds one lock on the result, as the lock counts in the
        // tests show.
        return dynamic_cast<T*>(db.get_object(T::chunk_type_id, id));
    }
    static std::vector<uint8_t> chunk_bytes(VemoDataBase& db, VemoULong type, VemoLong id) {
        // Exports the stored chunk rather than the object in memory, so the bytes show what was
        // last saved.
        VemoMemStream out;
        db.export_chunk(type, id, &out);
        return all_bytes(out);
    }
    static void put_chunk(VemoDataBase& db, VemoULong type, VemoLong id, const Bytes& b) {
        // Replaces the chunk's content with raw bytes: the write goes to the chunk opened just
        // before, and close_chunk ends it.
        db.open_chunk(type, id);
        db.write(b.b.data(), VemoULong(b.size()));
        db.close_chunk();
    }

    std::filesystem::path file_;
    VemoULong saved_cache_ = 0;
};

Vemo3DPolygonVertex vertex(VemoULong point, float u, float v) {
    // The normal index mirrors the point index, and the single extra UV pair copies the main one,
    // so every vertex carries exactly one extra pair.
    Vemo3DPolygonVertex x;
    x.point = point;
    x.normal = point;
    x.u = u;
    x.v = v;
    x.extra_uvs = {{u, v}};
    return x;
}

// Two triangles with the material, one of them drawing the pass set; the set's pass the canvas.
void fill(Vemo3DShape& s, Vemo3DMaterial* m, VemoCanvas* c) {
    s.points = {Vemo3DPoint(0, 0, 0), Vemo3DPoint(1, 0, 0), Vemo3DPoint(0, 1, 0), Vemo3DPoint(1, 1, 0)};
    s.normals = {Vemo3DVector(0, 0, 1), Vemo3DVector(0, 0, 1), Vemo3DVector(0, 0, 1), Vemo3DVector(0, 0, 1)};
    // Both triangles use points 0 and 1; the third corner is point 2 for the first and point 3 for
    // the second. Only the first uses pass set 0, while -1 marks no set.
    for (int i = 0; i < 2; ++i) {
        Vemo3DPolygon& p = s.polygons.emplace_back();
        p.vertices = {vertex(0, 0, 0), vertex(1, 1, 0), vertex(VemoULong(2 + i), 0, 1)};
        p.normal = Vemo3DVector(0, 0, 1);
        p.set_material(m);
        p.extra_pass_set = i == 0 ? 0 : -1;
    }
    s.colors = {VemoFARGBColor{{1, 0, 0}, 1}};
    s.coll_spheres.push_back(VemoSphere{Vemo3DPoint(0.5f, 0.5f, 0), 1});
    s.bsphere = VemoSphere{Vemo3DPoint(0.5f, 0.5f, 0), 0.75f};
    s.flags = 1;
    // One pass set with one pass textured by the canvas; the pass takes its own lock on the
    // canvas.
    s.extra_pass_sets.emplace_back().passes.emplace_back().set_texture(c);
    s.extra_pass_sets[0].passes.front().color_op = 0;
}

}  // namespace

// Material 1, with canvas 3 as its texture, is saved and compared byte for byte, then read back
// into material 2. A legacy record and a record whose link names a chunk of the wrong type are
// read after that.
TEST_F(Shape3DDatabase, TexturedMaterialRecordIsExact) {
    FailingMemStream file;
    VemoDataBase db(&file);
    VemoCanvas* canvas = get<VemoCanvas>(db, 3);
    Vemo3DMaterial* m = get<Vemo3DMaterial>(db, 1);
    m->light_mode = 2;
    m->shade_mode = 1;
    m->blend_src = 6;
    m->blend_dest = 7;
    m->shininess = 2;
    m->flags = 1;
    m->set_texture(canvas);
    m->texture_color_op = 0;
    m->modified = true;
    m->db_update();
    const Bytes golden = Bytes()
                             .u16(3)
                             .halves({2, 1, 2, 6, 7})
                             .words({one, zero, zero, zero})
                             .words({one, p02, p02, p02})
                             .words({one, p08, p08, p08})
                             .words({one, zero, zero, zero})
                             .u32(two)
                             .u16(1)
                             .link(canv, 3)
                             .halves({1, 0});
    // 96 bytes against the 88 of a material without a texture: here the link takes 10 bytes
    // instead of the empty link's 2.
    ASSERT_EQ(golden.size(), 96u);
    EXPECT_EQ(chunk_bytes(db, mate, 1), golden.b);

    put_chunk(db, mate, 2, golden);
    Vemo3DMaterial* back = get<Vemo3DMaterial>(db, 2);
    // Reading the golden bytes gives an equal material, and its texture link locks the canvas
    // again, so the count is 3: the test, m and back.
    expect_same_material(*back, *m);
    EXPECT_EQ(canvas->db_locked_count, 3);

    // A legacy kind 2 record naming the canvas; a link to a chunk of another type gives none.
    Bytes legacy = Bytes().halves({1, 2}).u32(zero).u16(0);
    // Version 1, kind 2, transparency and the legacy bool come first, followed by four lit colours
    // of three halves each; then come the smooth bool, two more halves and the canvas link.
    for (int i = 0; i < 4; ++i) legacy.halves({0, 0, 65535});
    legacy.u16(1).u16(1).u16(1).link(canv, 3);
    put_chunk(db, mate, 4, legacy);
    Vemo3DMaterial* old = get<Vemo3DMaterial>(db, 4);
    EXPECT_EQ(old->get_texture(), canvas);
    EXPECT_EQ(old->light_mode, 2);
    EXPECT_EQ(old->shade_mode, 1);
    // The count rises to 4 because old now holds a lock on the canvas too.
    EXPECT_EQ(canvas->db_locked_count, 4);

    // Shape 8 is loaded first so that its lock count shows whether reading the bad link leaves a
    // lock behind.
    Vemo3DShape* shape = get<Vemo3DShape>(db, 8);
    // The link starts at byte 82 (2 + 10 + 64 + 4 + 2). After its first 2 bytes come the 4 type
    // bytes at 84 to 87 and the 4 id bytes at 88 to 91, highest byte first, so setting byte 91 to
    // 8 makes the id 8.
    Bytes wrong_type = golden;
    wrong_type.b[2 + 10 + 64 + 4 + 2 + 2 + 3] = 'h';  // the link's type becomes "3DSh"...
    wrong_type.b[2 + 10 + 64 + 4 + 2 + 2 + 2] = 'S';
    wrong_type.b[2 + 10 + 64 + 4 + 2 + 2 + 1] = 'D';
    wrong_type.b[2 + 10 + 64 + 4 + 2 + 2 + 0] = '3';
    wrong_type.b[2 + 10 + 64 + 4 + 2 + 2 + 7] = 8;  // ...id 8
    put_chunk(db, mate, 5, wrong_type);
    Vemo3DMaterial* wrong = get<Vemo3DMaterial>(db, 5);
    EXPECT_EQ(wrong->get_texture(), nullptr);
    EXPECT_EQ(shape->db_locked_count, 1) << "the link's lock on the shape was released";

    // Unlocking the three materials leaves the canvas at 4, because the texture locks belong to
    // the material objects, which still exist. Only the test's own lock is dropped next.
    for (VemoDBObject* o : std::vector<VemoDBObject*>{wrong, shape, old, back, m}) o->db_unlock();
    EXPECT_EQ(canvas->db_locked_count, 4);
    canvas->db_unlock();
}

TEST_F(Shape3DDatabase, FileDatabaseRoundTrip) {
    {
        // The first database writes to a fresh file at file_; when the block ends, db and file go
        // away, and the later stream reads what they left behind.
        PosixFileStream file(file_.string(), true);
        VemoDataBase db(&file);
        VemoCanvas* canvas = get<VemoCanvas>(db, 1);
        canvas->create(2, 2, nullptr);
        canvas->modified = true;
        Vemo3DMaterial* material = get<Vemo3DMaterial>(db, 1);
        material->light_mode = 1;
        material->set_texture(canvas);
        material->modified = true;
        Vemo3DShape* shape = get<Vemo3DShape>(db, 1);
        // A shape linked to a new chunk takes the chunk's level; the record is kept compressed.
        EXPECT_EQ(shape->compression_level, 0);
        // Level 6 set on the object must reach the stored chunk, as the reopened database checks.
        shape->compression_level = 6;
        fill(*shape, material, canvas);
        shape->modified = true;
        EXPECT_EQ(canvas->db_locked_count, 3);  // the test, the material, the pass
        EXPECT_EQ(material->db_locked_count, 3);  // the test, two polygons
        EXPECT_EQ(shape->db_locked_count, 1);
        // Once the test's locks go, the counts left (2, 2, 0) are the links between the objects.
        // The shape and material are still modified when the block ends, and the reopened file
        // shows their records.
        shape->db_unlock();
        material->db_unlock();
        canvas->db_unlock();
        EXPECT_EQ(canvas->db_locked_count, 2);
        EXPECT_EQ(material->db_locked_count, 2);
        EXPECT_EQ(shape->db_locked_count, 0);
    }
    PosixFileStream file(file_.string());
    VemoDataBase db(&file);
    VemoFSChunk* chunk = db.get_chunk(db.get_chunk_type_node(shap), 1);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->compression_level, 6);
    // Size of the stored shape record. Each polygon is 36 bytes of polygon fields with a material
    // link (the 28-byte empty record plus 8 more link bytes), plus three 32-byte vertices (24
    // bytes plus one 8-byte extra pair).
    ASSERT_EQ(chunk_bytes(db, shap, 1).size(), size_t(66 + 4 * 12 + 2 * (36 + 3 * 32) + 16 + 4 * 12 + 16 + 4 + 14));

    Vemo3DShape* shape = get<Vemo3DShape>(db, 1);
    EXPECT_EQ(shape->compression_level, 6);
    EXPECT_EQ(shape->lock_count, 0);
    Vemo3DMaterial* material = get<Vemo3DMaterial>(db, 1);
    VemoCanvas* canvas = get<VemoCanvas>(db, 1);
    EXPECT_EQ(shape->polygons[0].get_material(), material);
    EXPECT_EQ(material->get_texture(), canvas);
    EXPECT_EQ(material->light_mode, 1);
    EXPECT_EQ(canvas->width, 2);
    // Material 3: the test and the two polygons. Canvas 3: the test, the material's texture and
    // the pass.
    EXPECT_EQ(material->db_locked_count, 3);
    EXPECT_EQ(canvas->db_locked_count, 3);
    {
        Vemo3DShape expected;
        // expected takes its own locks through fill; they go with it at the end of the block, so
        // the material count is back to 3 afterwards.
        fill(expected, material, canvas);
        expect_same_shape(*shape, expected);
    }
    EXPECT_EQ(material->db_locked_count, 3);

    shape->db_unlock();
    // Deleting the shape drops its polygons' two locks on the material and its pass's lock on the
    // canvas, and removes the shape from the database.
    delete shape;
    EXPECT_FALSE(db.object_loaded(shap, 1));
    EXPECT_EQ(material->db_locked_count, 1);
    EXPECT_EQ(canvas->db_locked_count, 2);
    material->db_unlock();
    EXPECT_EQ(material->db_locked_count, 0);
    // Deleting the material drops its texture lock, leaving only the test's lock on the canvas.
    delete material;
    EXPECT_EQ(canvas->db_locked_count, 1);
    canvas->db_unlock();
    EXPECT_EQ(canvas->db_locked_count, 0);
}

// The importer path through the database: the chunk holds a model file, which the shape reads
// through its importer; saved again, the chunk holds the record at level 6.
TEST_F(Shape3DDatabase, ImportedChunkIsStoredCompressed) {
    struct Importer : Vemo3DShapeConverter {
        using Vemo3DShapeConverter::Vemo3DShapeConverter;
        // Turns each remaining byte of the chunk into a point with that byte as x, so the bytes 01
        // 02 03 04 give x = 1, 2, 3, 4.
        void convert() override {
            uint8_t byte = 0;
            while (stream->remaining() > 0) {
                *stream >> byte;
                shape->points.push_back(Vemo3DPoint(byte, 0, 0));
            }
        }
    };
    // Shape loading uses this factory while it is set; it is cleared right after the load so that
    // no other test gets this importer.
    Vemo3DShapeConverter::factory_override = [](VemoStreamOperators* s, Vemo3DShape* shape) {
        return std::unique_ptr<Vemo3DShapeConverter>(new Importer(s, shape));
    };
    FailingMemStream file;
    VemoDataBase db(&file);
    put_chunk(db, shap, 2, Bytes().halves({0x0102, 0x0304}));
    Vemo3DShape* shape = get<Vemo3DShape>(db, 2);
    Vemo3DShapeConverter::factory_override = nullptr;
    ASSERT_EQ(shape->points.size(), 4u);
    EXPECT_EQ(shape->points[3].x, 4.0f);
    // An imported shape gets level 6 even though the chunk was written raw.
    EXPECT_EQ(shape->compression_level, 6);
    shape->modified = true;
    shape->db_update();
    EXPECT_EQ(db.get_chunk(db.get_chunk_type_node(shap), 2)->compression_level, 6);
    // 114 bytes: the 66 fixed bytes of the shape record plus four 12-byte points.
    EXPECT_EQ(chunk_bytes(db, shap, 2).size(), size_t(66 + 4 * 12));
    shape->db_unlock();
}

// A chunk shorter than a tag is untagged data, never read beyond its end; the DXF importer finds
// no end of file in it, and the database keeps no object for it.
TEST_F(Shape3DDatabase, ShortChunkIsBadDXF) {
    FailingMemStream file;
    VemoDataBase db(&file);
    // Four bytes are written and then cut to three with setsize.
    put_chunk(db, shap, 3, Bytes().u16(0x3344).u16(0x3300));
    db.open_chunk(shap, 3);
    db.setsize(3);
    db.close_chunk();
    // error_id_of catches the error raised by the load and returns its id.
    EXPECT_EQ(error_id_of([&] { db.get_object(shap, 3); }), vrx_Err_BadDXFFormat);
    EXPECT_FALSE(db.object_loaded(shap, 3));
}

// Modified shapes and materials write themselves back when they go; a save that fails then is
// swallowed, while an explicit db_update reports it.
TEST_F(Shape3DDatabase, DestructorsSaveFirstAndSwallowErrors) {
    FailingMemStream file;
    VemoDataBase db(&file);
    Vemo3DMaterial* m = get<Vemo3DMaterial>(db, 1);
    m->shininess = 7;
    m->modified = true;
    Vemo3DShape* s = get<Vemo3DShape>(db, 1);
    s->points.push_back(Vemo3DPoint(1, 2, 3));
    s->polygons.emplace_back().set_material(m);
    s->modified = true;
    // Deleting the modified shape saves it and drops its polygon's lock on m, leaving m with only
    // the test's lock. Deleting m saves m too.
    s->db_unlock();
    delete s;
    EXPECT_EQ(m->db_locked_count, 1);
    m->db_unlock();
    delete m;

    m = get<Vemo3DMaterial>(db, 1);
    s = get<Vemo3DShape>(db, 1);
    EXPECT_EQ(m->shininess, 7.0f);
    ASSERT_EQ(s->points.size(), 1u);
    EXPECT_EQ(s->polygons[0].get_material(), m);
    // 2: the test and the reloaded polygon.
    EXPECT_EQ(m->db_locked_count, 2);
    // The stored bytes are kept to show that the failed saves below leave both records unchanged.
    const std::vector<uint8_t> shape_stored = chunk_bytes(db, shap, 1);
    const std::vector<uint8_t> material_stored = chunk_bytes(db, mate, 1);

    s->compression_level = 0;
    // Compression 0 plus 2000 more points gives over 24000 bytes of points to write to the failing
    // medium.
    for (int i = 0; i < 2000; ++i) s->points.push_back(Vemo3DPoint(float(i), 0, 0));
    s->modified = true;
    m->modified = true;
    file.fail_writes = true;
    // A result other than -1 means an error was raised, so db_update reported the failed write.
    EXPECT_NE(error_id_of([&] { s->db_update(); }), -1) << "the failing medium must show in db_update";
    // Marked modified again so that the destructor tries the save as well; its failure must not
    // escape delete.
    s->modified = true;
    s->db_unlock();
    delete s;
    // Gone from the database, with its lock on the material; the failed save left the stored
    // record as it was.
    EXPECT_FALSE(db.object_loaded(shap, 1));
    EXPECT_EQ(m->db_locked_count, 1);
    m->db_unlock();
    delete m;
    EXPECT_FALSE(db.object_loaded(mate, 1));
    // Writes work again, so the chunks can be exported and the shape reloaded.
    file.fail_writes = false;
    EXPECT_EQ(chunk_bytes(db, shap, 1), shape_stored);
    EXPECT_EQ(chunk_bytes(db, mate, 1), material_stored);
    s = get<Vemo3DShape>(db, 1);
    ASSERT_EQ(s->points.size(), 1u);
    ASSERT_EQ(s->polygons.size(), 1u);
    ASSERT_NE(s->polygons[0].get_material(), nullptr);
    EXPECT_EQ(s->polygons[0].get_material()->shininess, 7.0f);
    s->db_unlock();
}

// Polygons stored together (the common ones straight into the writer's buffer) give the bytes
// of the same polygons stored one by one: any number of vertices, extra pairs or none, no
// material, one of the stream's database (a link), one of no database and one of another
// database (both an empty link), in both byte orders, with and without a database behind the
// stream, across the writer's buffer boundaries.
TEST_F(Shape3DDatabase, PolygonsWrittenTogetherEqualThoseWrittenOneByOne) {
    FailingMemStream file, other_file;
    VemoDataBase db(&file), other_db(&other_file);
    Vemo3DMaterial loose;
    Vemo3DMaterial* near = get<Vemo3DMaterial>(db, 5);
    Vemo3DMaterial* far = get<Vemo3DMaterial>(other_db, 2);
    Vemo3DShape* owner = get<Vemo3DShape>(db, 1);
    // One of each kind named above: none, one in this database, one in no database, and one in
    // another database.
    Vemo3DMaterial* const materials[] = {nullptr, near, &loose, far};
    uint32_t seed = 4848;
    // A linear congruential step; the low 8 bits of the state are dropped before taking the
    // remainder, so next(n) lies in 0 to n - 1.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    {
        std::vector<Vemo3DPolygon> polygons(4000);
        for (Vemo3DPolygon& p : polygons) {
            p.flags = uint16_t(next(0x10000));
            p.aux_data = next(0xFFFFFF);
            p.extra_pass_set = VemoLong(next(5)) - 1;
            p.normal = Vemo3DVector(float(next(9)) - 4, 0.5f, -0.25f * float(next(7)));
            p.set_material(materials[next(4)]);
            // One polygon in eight gets 0 to 6 vertices; the rest get 3 or 4.
            const uint32_t corners = next(8) == 0 ? next(7) : 3 + next(2);
            for (uint32_t k = 0; k < corners; ++k) {
                std::vector<VemoExtraTexturePassUV> pairs;
                // About one vertex in twelve carries an extra pair.
                if (next(12) == 0) pairs.push_back({float(k), float(next(50))});
                p.vertices.push_back(vertex(next(100000), next(1000), next(9), float(next(64)) / 8,
                                            -float(k), pairs));
            }
        }
        for (bool reverse : {false, true})
            for (VemoDBObject* current : {static_cast<VemoDBObject*>(owner), static_cast<VemoDBObject*>(nullptr)}) {
                SCOPED_TRACE(::testing::Message() << "reverse " << reverse << " database " << (current != nullptr));
                VemoMemStream together, one_by_one;
                for (VemoMemStream* s : {&together, &one_by_one}) {
                    // Both streams get the same byte order and current object, so only the writing
                    // path differs between them.
                    s->reverse_bytes = reverse;
                    s->current_object = current;
                }
                Vemo3DRecordWriter a(together);
                Vemo3DPolygon::write_records(a, polygons);
                // Flushed before all_bytes reads the stream.
                a.flush();
                Vemo3DRecordWriter b(one_by_one);
                for (const Vemo3DPolygon& p : polygons) p.write_record(b);
                b.flush();
                const std::vector<uint8_t> expected = all_bytes(one_by_one);
                EXPECT_GT(expected.size(), size_t(300000));
                EXPECT_EQ(all_bytes(together), expected);
            }
    }
    // Releases the locks taken by get; loose came from no database.
    owner->db_unlock();
    near->db_unlock();
    far->db_unlock();
}
