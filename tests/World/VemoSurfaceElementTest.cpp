// The surface element: its own canvas, the purge after purge_delay unseen milliseconds of the
// engine clock, the rebuild when it comes into view again, and reading an "Ecan" record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/VemoTimeCounter.h"
#include "ElementRecordBytes.h"
#include "ErrorIdOf.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/StreamBytes.h"
#include "World/VemoPickRequest.h"
#include "World/VemoSurfaceElement.h"
#include "fakes/FailingMemStream.h"
#include "fakes/RecordingRenderer.h"

namespace {
using M4 = VemoMatrix_4x4;

VemoULong now_ms = 0;
VemoULong fake_clock() { return now_ms; }
// The clock value that the tables call 0 ms.
constexpr VemoULong start_ms = 70000;

// A surface that paints an 8 x 4 canvas and counts its rebuilds and purges.
struct PaintedSurface : VemoSurfaceElement {
    int rebuilds = 0, purges = 0;
    void rebuild_surface() override {
        ++rebuilds;
        surface_canvas.create(8, 4, nullptr);
    }
    void purge_surface() override {
        ++purges;
        VemoSurfaceElement::purge_surface();
    }
};

void draw_once(VemoElement& e, VemoRendererInterface* ri, const M4& proj = M4::identity()) {
    VemoRenderHTransform h;
    e.compute_hxform(h, h);
    e.render(ri, h, M4::identity(), proj, VemoLightList{}, nullptr, 0);
}

int surfaces_drawn(const RecordingRenderer& rec) {
    int n = 0;
    for (const auto& c : rec.log) n += c.op == "draw_surface";
    return n;
}

M4 perspective() {
    M4 p{};
    p.m[0][0] = p.m[1][1] = p.m[2][2] = 1.0f;
    p.m[2][3] = 1.0f;
    p.hint = vrx_Matrix_Projection;
    return p;
}

class SurfaceElementTest : public ::testing::Test {
protected:
    void SetUp() override {
        now_ms = start_ms;
        VemoTimeCounter::set_millisecs_trap(&fake_clock);
    }
    void TearDown() override { VemoTimeCounter::set_millisecs_trap(nullptr); }
};
}  // namespace

TEST_F(SurfaceElementTest, ShowsItsOwnLowPriorityCanvas) {
    VemoSurfaceElement e;
    EXPECT_EQ(e.canvas, &e.surface_canvas);
    EXPECT_EQ(e.surface_canvas.db_locked_count, 1);
    EXPECT_EQ(e.surface_canvas.flags, VemoULong(vrc_CanvasLowPriority | vrc_CanvasAllowRectTexture));
    EXPECT_EQ(e.surface_canvas.pixels, nullptr);  // the write lock was given back
    EXPECT_EQ(e.purge_delay, 5000);
    EXPECT_EQ(e.surface_flags, 0);
    EXPECT_TRUE(e.unseen_timer.stopped);
    EXPECT_EQ(e.unseen_timer.elapsed, 0u);
    EXPECT_EQ(e.db_get_type(), vrf_fourcc("Ecan"));
    // A reset or a closing database leaves it on its own canvas.
    e.its_id = 3;
    e.reset();
    EXPECT_EQ(e.canvas, &e.surface_canvas);
    EXPECT_EQ(e.its_id, 0);
    e.db_release_links();
    EXPECT_EQ(e.canvas, &e.surface_canvas);
    EXPECT_EQ(e.surface_canvas.db_locked_count, 1);
}

TEST_F(SurfaceElementTest, TheBaseElementNeverPaintsAndIsNeverDrawn) {
    VemoSurfaceElement e;
    RecordingRenderer rec;
    for (int i = 0; i < 3; ++i) draw_once(e, &rec);
    EXPECT_EQ(surfaces_drawn(rec), 0);
    EXPECT_TRUE(e.unseen_timer.stopped);
}

TEST_F(SurfaceElementTest, DrawsItsCanvasAsACanvasElementAndRestartsTheTimer) {
    PaintedSurface e;
    e.offset_x = 1;
    RecordingRenderer rec;
    draw_once(e, &rec);
    EXPECT_EQ(e.rebuilds, 1);  // painted on its first way into view
    ASSERT_EQ(surfaces_drawn(rec), 1);
    for (const auto& c : rec.log)
        if (c.op == "draw_surface") {
            EXPECT_EQ(c.objects, std::vector<const void*>{&e.surface_canvas});
            EXPECT_EQ(c.numbers, (std::vector<double>{1, 0, 0, 8, 4}));
        }
    EXPECT_FALSE(e.unseen_timer.stopped);
    now_ms += 1234;
    EXPECT_EQ(e.unseen_timer.get_elapsed(), 1234u);
    draw_once(e, &rec);
    EXPECT_EQ(e.unseen_timer.get_elapsed(), 0u);
    EXPECT_EQ(e.rebuilds, 1);
}

// Each case: the element's flag and delay, then steps at clock times (ms from the start): a draw
// ('d') or a logic update ('u'); after every step, the purges counted so far.
struct PurgeStep {
    char what;
    VemoULong at;
    int purges;
};
struct PurgeCase {
    const char* name;
    uint16_t flags;
    VemoLong delay;
    std::vector<PurgeStep> steps;
};

TEST_F(SurfaceElementTest, PurgeTiming) {
    const PurgeCase cases[] = {
        {"flag 0: never purged", 0, 5000, {{'d', 0, 0}, {'u', 5000, 0}, {'u', 1000000, 0}}},
        {"drawn at 0, purged once at 5000",
         1,
         5000,
         {{'d', 0, 0}, {'u', 16, 0}, {'u', 4999, 0}, {'u', 5000, 1}, {'u', 5016, 1}, {'u', 90000, 1}}},
        {"the first update at or after 5000",
         1,
         5000,
         {{'d', 0, 0}, {'u', 4000, 0}, {'u', 7000, 1}, {'u', 20000, 1}}},
        {"a draw at 4999 postpones the purge to 9999",
         1,
         5000,
         {{'d', 0, 0}, {'d', 4999, 0}, {'u', 5000, 0}, {'u', 9998, 0}, {'u', 9999, 1}}},
        {"never drawn: the timer never started", 1, 5000, {{'u', 0, 0}, {'u', 100000, 0}}},
        {"drawn again after a purge, purged again",
         1,
         5000,
         {{'d', 0, 0}, {'u', 5000, 1}, {'d', 6000, 1}, {'u', 10999, 1}, {'u', 11000, 2}}},
        {"a delay of its own", 1, 100, {{'d', 0, 0}, {'u', 99, 0}, {'u', 100, 1}}},
    };
    for (const PurgeCase& k : cases) {
        PaintedSurface e;
        e.surface_flags = k.flags;
        e.purge_delay = k.delay;
        RecordingRenderer rec;
        int purges_before = 0;
        for (const PurgeStep& s : k.steps) {
            now_ms = start_ms + s.at;
            if (s.what == 'd')
                draw_once(e, &rec);
            else
                e.update_logic(16.0f);
            EXPECT_EQ(e.purges, s.purges) << k.name << " at " << s.at;
            // Purged means given back: nothing left of the pixels, and the timer stopped.
            if (s.purges > purges_before) {
                EXPECT_EQ(e.surface_canvas.width, 0) << k.name << " at " << s.at;
                EXPECT_TRUE(e.unseen_timer.stopped) << k.name;
            }
            purges_before = s.purges;
        }
        if (k.flags == 0) {
            EXPECT_EQ(e.surface_canvas.width, 8) << k.name;
        }
    }
}

// A purged element is painted again only when its culling sphere is in view.
TEST_F(SurfaceElementTest, RebuiltOnlyWhenInView) {
    PaintedSurface e;
    e.surface_flags = vrx_Surface_PurgeWhenUnseen;
    RecordingRenderer rec;
    e.z = 100;
    draw_once(e, &rec, perspective());
    EXPECT_EQ(e.rebuilds, 1);
    now_ms += 5000;
    e.update_logic(0);
    EXPECT_EQ(e.purges, 1);
    // Behind the eye: the sphere of radius |(8, 4)| around (0, 0, z) lies wholly at negative depth.
    e.z = -10;
    draw_once(e, &rec, perspective());
    EXPECT_EQ(e.rebuilds, 1);
    EXPECT_EQ(e.surface_canvas.width, 0);
    EXPECT_EQ(surfaces_drawn(rec), 1);
    // Reaching past the eye: in view again. The empty canvas is culled with the size it had when
    // it was purged; as a point at its corner it would still count as behind the eye.
    e.z = -8;
    draw_once(e, &rec, perspective());
    EXPECT_EQ(e.rebuilds, 2);
    EXPECT_EQ(surfaces_drawn(rec), 2);
    EXPECT_FALSE(e.unseen_timer.stopped);
    // Hidden: not even rebuilt.
    now_ms += 5000;
    e.update_logic(0);
    EXPECT_EQ(e.purges, 2);
    e.z = 100;
    e.hide(true);
    e.element_flags |= vrx_Element_RenderHiddenSubElements;
    draw_once(e, &rec, perspective());
    EXPECT_EQ(e.rebuilds, 2);
}

TEST_F(SurfaceElementTest, NotPickableIsRefusedOnlyWhilePicking) {
    PaintedSurface e;
    e.element_flags = vrx_Element_NotPickable;
    VemoPickRequest request;
    RecordingRenderer rec;
    rec.pick_mode = &request;
    rec.pick_hits = {{1, 0.1f, 0.2f}};
    draw_once(e, &rec);
    EXPECT_EQ(surfaces_drawn(rec), 0);
    EXPECT_TRUE(request.results.empty());
    rec.pick_mode = nullptr;
    draw_once(e, &rec);
    EXPECT_EQ(surfaces_drawn(rec), 1);
}

// ---- "Ecan" records ----

namespace {
std::vector<uint8_t> canvas_record(const std::vector<uint8_t>& link) {
    RecordBytes b;
    b.econ(0).elem_fields(0, 0, 0, 0, 0, 0, 0, 6, 0, "", -1);
    b.raw(link);
    b.f(1).f(1).f(1).f(1).f(2).f(3).f(0).f(64).f(64);
    b.raw({0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    return b.bytes;
}
}  // namespace

TEST_F(SurfaceElementTest, ReadingARecordKeepsTheOwnCanvas) {
    PaintedSurface e;
    auto s = stream_of(canvas_record({0, 0}));
    e.read_class(*s);
    EXPECT_EQ(e.its_id, 6);
    EXPECT_EQ(e.offset_x, 2.0f);
    EXPECT_EQ(e.canvas, &e.surface_canvas);
    EXPECT_EQ(e.surface_canvas.db_locked_count, 1);
    // A cut record too.
    std::vector<uint8_t> cut = canvas_record({0, 0});
    cut.resize(cut.size() - 3);
    auto c = stream_of(cut);
    EXPECT_EQ(error_id_of([&] { e.read_class(*c); }), vrx_Err_BadFormat);
    EXPECT_EQ(e.canvas, &e.surface_canvas);
    EXPECT_EQ(e.surface_canvas.db_locked_count, 1);
}

// Stored in a database with a link to a stored canvas, a surface element reads back showing its
// own canvas; the linked canvas keeps no lock of it.
TEST_F(SurfaceElementTest, AStoredCanvasLinkIsDropped) {
    const VemoULong surface_type = vrf_fourcc("Tsur");
    VemoDataBase::register_object(
        surface_type, [] { return static_cast<VemoDBObject*>(new PaintedSurface); }, 40);
    VemoDataBase::register_object(VemoCanvas::chunk_type_id, &VemoCanvas::db_builder, 50);
    const VemoULong saved_cache = VemoDataBase::get_cache_size();
    VemoDataBase::set_cache_size(0);
    FailingMemStream file;
    {
        VemoDataBase db(&file);
        auto* c = dynamic_cast<VemoCanvas*>(db.get_object(VemoCanvas::chunk_type_id, 3));
        ASSERT_NE(c, nullptr);
        c->create(5, 5, nullptr);
        c->modified = true;
        auto* e = dynamic_cast<PaintedSurface*>(db.get_object(surface_type, 1));
        ASSERT_NE(e, nullptr);
        e->its_id = 44;
        e->set_canvas(c);  // stored with the link to canvas 3
        e->modified = true;
        c->db_unlock();
        e->db_unlock();
    }
    {
        VemoDataBase db(&file);
        auto* e = dynamic_cast<PaintedSurface*>(db.get_object(surface_type, 1));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->its_id, 44);
        EXPECT_EQ(e->canvas, &e->surface_canvas);
        auto* c = dynamic_cast<VemoCanvas*>(db.get_object(VemoCanvas::chunk_type_id, 3));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->db_locked_count, 1);  // ours only
        c->db_unlock();
        // Purge and rebuild work on the canvas that is drawn.
        RecordingRenderer rec;
        draw_once(*e, &rec);
        EXPECT_EQ(e->rebuilds, 1);
        for (const auto& call : rec.log)
            if (call.op == "draw_surface") {
                EXPECT_EQ(call.objects, std::vector<const void*>{&e->surface_canvas});
            }
        e->modified = false;
        e->db_unlock();
    }
    VemoDataBase::set_cache_size(saved_cache);
}
