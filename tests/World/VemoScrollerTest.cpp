// The scroller: its knob, page presses, drags followed through the logic update and committed at
// the release, broadcasts, and its picture byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SurfacePictureRows.h"
#include "World/VemoPickResult.h"
#include "World/VemoScroller.h"
#include "WorldFixtures.h"
#include "fakes/RecordingRenderer.h"
#include "fakes/VemoFakeInputEngine.h"

namespace {

// What a listener heard: the message, the data, and the positions in effect at that moment.
struct Heard {
    VemoLong message;
    void* data;
    float hpos, vpos, h_pos;
};

struct PositionRecorder : VemoListener {
    void listen_to_message(VemoLong message, void* data) override {
        auto* s = static_cast<VemoScroller*>(data);
        heard.push_back({message, data, s->get_hpos(), s->get_vpos(), s->h_pos});
    }
    std::vector<Heard> heard;
};

// A pick result hitting the middle of surface pixel (px, py) of a w x h surface.
VemoPickResult hit_at(int px, int py, int w, int h) {
    VemoPickResult r;
    r.kind = 1;
    VemoPickSubResult sub;
    sub.surface_hit = true;
    sub.u = (float(px) + 0.5f) / float(w);
    sub.v = (float(py) + 0.5f) / float(h);
    r.sub_results.push_back(sub);
    return r;
}

void draw_once(VemoElement& e, VemoRendererInterface* ri) {
    VemoRenderHTransform h;
    e.compute_hxform(h, h);
    e.render(ri, h, VemoMatrix_4x4::identity(), VemoMatrix_4x4::identity(), VemoLightList{}, nullptr, 0);
}

// The scroller's colours as pixels: highlight, shadow, back, knob, knob shadow.
const PixelLetters scroller_letters = {
    {'H', {255, 255, 255, 255}}, {'S', {102, 102, 102, 255}}, {'B', {170, 170, 170, 255}},
    {'K', {238, 238, 238, 255}}, {'D', {51, 51, 51, 255}},
};

class ScrollerTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = world_with_layers(1);
        input = new VemoFakeInputEngine;
        world->set_input_engine(input);
        s = new_linked<VemoScroller>(world.get());
        s->surface_width = 40;
        s->surface_height = 30;  // inner 38 x 28 inside the border of 1
        s->value_message = 77;
        s->addlistener(&recorder);
    }

    // A press as the viewport delivers it; the surface is painted first, as the pick drew it.
    void press(int px, int py) {
        s->rebuild_surface();
        VemoPickResult r = hit_at(px, py, s->surface_width, s->surface_height);
        s->clicked(&r, true);
    }
    void mouse(int16_t h, int16_t v, bool down) {
        input->mouse_h = h;
        input->mouse_v = v;
        input->button = down;
    }

    PositionRecorder recorder;
    std::unique_ptr<VemoWorld> world;
    VemoFakeInputEngine* input = nullptr;
    VemoScroller* s = nullptr;
};

}  // namespace

TEST_F(ScrollerTest, Defaults) {
    VemoScroller e;
    EXPECT_EQ(e.value_message, 0);
    EXPECT_EQ(e.min_knob_width, 10);
    EXPECT_EQ(e.min_knob_height, 10);
    EXPECT_EQ(e.border, 1);
    EXPECT_EQ(e.h_total, 100.0f);
    EXPECT_EQ(e.h_visible, 100.0f);
    EXPECT_EQ(e.v_total, 100.0f);
    EXPECT_EQ(e.v_visible, 100.0f);
    EXPECT_EQ(e.surface_flags, vrx_Surface_PurgeWhenUnseen);
    EXPECT_EQ(e.blend_src, vrx_BlendFunc_One);
    EXPECT_EQ(e.blend_dest, vrx_BlendFunc_Zero);
    EXPECT_EQ(e.canvas, &e.surface_canvas);
    EXPECT_EQ(e.db_get_type(), vrf_fourcc("Ecan"));  // no record of its own
}

struct KnobCase {
    const char* name;
    int16_t sw, sh, min_w, min_h;
    float h_total, h_pos, h_visible, v_total, v_pos, v_visible;
    VemoRect knob;  // in the track inside the border of 1
};

TEST_F(ScrollerTest, KnobRectangles) {
    // clang-format off
    const KnobCase cases[] = {
        // Track (1, 1, 9, 7): 8 by 6 pixels.
        {"visible equals total: the whole track", 10, 8, 2, 2, 100, 0, 100, 100, 0, 100, {1, 1, 9, 7}},
        {"a total of 0: the whole track", 10, 8, 2, 2, 0, 0, 100, 100, 0, 50, {1, 1, 9, 7}},
        {"placed by position and sized by the visible part", 10, 8, 2, 2, 100, 25, 50, 100, 0, 50, {3, 1, 7, 4}},
        {"at the end: up to the track's edge", 10, 8, 2, 2, 100, 50, 50, 100, 50, 50, {5, 4, 9, 7}},
        {"narrower than the minimum: widened", 10, 8, 3, 2, 100, 0, 10, 100, 0, 100, {1, 1, 4, 7}},
        {"widened past the right edge: moved back", 10, 8, 3, 3, 100, 95, 4, 100, 96, 3, {6, 4, 9, 7}},
        {"a minimum above the track: the whole track", 10, 8, 20, 20, 100, 40, 10, 100, 40, 10, {1, 1, 9, 7}},
        {"visible above total, position negative", 10, 8, 2, 2, 100, -50, 150, 100, 0, 100, {1, 1, 9, 7}},
        {"no inner width: the whole (empty) track", 2, 8, 2, 2, 100, 25, 50, 100, 0, 50, {1, 1, 1, 7}},
        {"no inner height: the whole (empty) track", 10, 2, 2, 2, 100, 25, 50, 100, 0, 50, {1, 1, 9, 1}},
    };
    // clang-format on
    for (const KnobCase& c : cases) {
        SCOPED_TRACE(c.name);
        VemoScroller e;
        e.surface_width = c.sw;
        e.surface_height = c.sh;
        e.min_knob_width = c.min_w;
        e.min_knob_height = c.min_h;
        e.h_total = c.h_total;
        e.h_pos = c.h_pos;
        e.h_visible = c.h_visible;
        e.v_total = c.v_total;
        e.v_pos = c.v_pos;
        e.v_visible = c.v_visible;
        VemoRect k{};
        e.compute_knob_rect(VemoRect{1, 1, VemoLong(c.sw) - 1, VemoLong(c.sh) - 1}, k);
        EXPECT_EQ(k.left, c.knob.left);
        EXPECT_EQ(k.top, c.knob.top);
        EXPECT_EQ(k.right, c.knob.right);
        EXPECT_EQ(k.bottom, c.knob.bottom);
        // isinknob uses the same track: inclusive left and top, exclusive right and bottom.
        EXPECT_EQ(e.isinknob(c.knob.left, c.knob.top),
                  c.knob.right > c.knob.left && c.knob.bottom > c.knob.top);
        EXPECT_FALSE(e.isinknob(c.knob.right, c.knob.top));
        EXPECT_FALSE(e.isinknob(c.knob.left, c.knob.bottom));
    }
}

struct PageCase {
    const char* name;
    float h_pos, h_visible, v_pos, v_visible;  // totals 100
    int px, py;
    float h_after, v_after;
    bool heard = true;  // a press that changes nothing tells nobody
};

TEST_F(ScrollerTest, PagePresses) {
    // 40 x 30 surface, minimum knob 10: with position 50 and visible 20, the knob of the whole
    // surface spans x 20 to 30 and y 15 to 25; the one inside the border x 20 to 30, y 15 to 25.
    // clang-format off
    const PageCase cases[] = {
        {"visible equals total: nothing moves", 0, 100, 0, 100, 0, 0, 0, 0, false},
        {"at 0, left of the knob: nothing moves", 0, 20, 0, 100, 0, 15, 0, 0, false},
        {"at the end, right of the knob: nothing moves", 80, 20, 0, 100, 39, 15, 80, 0, false},
        {"left of the knob: down by the visible part", 50, 20, 0, 100, 5, 15, 30, 0},
        {"left: never below 0", 10, 20, 0, 100, 1, 15, 0, 0},
        {"right of the knob: up by the visible part", 50, 20, 0, 100, 35, 15, 70, 0},
        {"the pixel just right of the knob pages", 50, 20, 0, 100, 30, 15, 70, 0},
        {"right: never past total - visible", 70, 20, 0, 100, 38, 15, 80, 0},
        {"above and left: both in one press", 50, 20, 50, 20, 5, 2, 30, 30},
        {"left, within the vertical span: only across", 50, 20, 50, 20, 5, 18, 30, 50},
        {"below the knob", 50, 20, 50, 20, 22, 28, 50, 70},
        {"visible above total: a page press leaves 0", 10, 150, 50, 20, 20, 2, 0, 30},
    };
    // clang-format on
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        s->h_pos = c.h_pos;
        s->h_visible = c.h_visible;
        s->v_pos = c.v_pos;
        s->v_visible = c.v_visible;
        recorder.heard.clear();
        press(c.px, c.py);
        EXPECT_FALSE(s->moving);
        EXPECT_EQ(s->h_pos, c.h_after);
        EXPECT_EQ(s->v_pos, c.v_after);
        if (!c.heard) {
            EXPECT_TRUE(recorder.heard.empty());
            EXPECT_GT(s->surface_canvas.width, 0);  // the picture stands
            continue;
        }
        ASSERT_EQ(recorder.heard.size(), 1u);
        EXPECT_EQ(recorder.heard[0].message, 77);
        EXPECT_EQ(recorder.heard[0].data, static_cast<void*>(s));
        EXPECT_EQ(recorder.heard[0].hpos, c.h_after);
        EXPECT_EQ(s->surface_canvas.width, 0);  // purged: painted again before the next draw
    }
}

// Every press on the track beside the knob as drawn pages toward the press, whatever the border:
// a 40 x 30 scroller at 60 of 100 with 30 visible, pressed at every pixel across the knob's
// middle, along each axis in turn. The knob's pixels come from its picture.
TEST_F(ScrollerTest, EveryPressBesideTheDrawnKnobPagesTowardIt) {
    for (bool vertical : {false, true}) {
        for (int16_t border : {0, 1, 2, 6, 9}) {
            SCOPED_TRACE(std::string(vertical ? "vertical" : "horizontal") + ", border " +
                         std::to_string(border));
            s->border = border;
            s->h_total = s->v_total = 100;
            s->h_pos = vertical ? 0.0f : 60.0f;
            s->h_visible = vertical ? 100.0f : 30.0f;
            s->v_pos = vertical ? 60.0f : 0.0f;
            s->v_visible = vertical ? 30.0f : 100.0f;
            s->rebuild_surface();
            const std::vector<std::string> rows = picture_rows(s->surface_canvas, scroller_letters);
            // The line of pixels through the knob's middle, and the knob's part of it.
            std::string line;
            if (vertical)
                for (const std::string& row : rows) line += row[20];
            else
                line = rows[15];
            const int length = int(line.size());
            int first = -1, last = -1;
            for (int i = 1; i + 1 < length; ++i)
                if (line[size_t(i)] == 'H' || line[size_t(i)] == 'K' || line[size_t(i)] == 'S') {
                    if (first < 0) first = i;
                    last = i;
                }
            ASSERT_GT(first, 0) << line;
            ASSERT_LT(last, length - 1) << line;
            for (int at = 0; at < length; ++at) {
                SCOPED_TRACE(at);
                s->h_pos = vertical ? 0.0f : 60.0f;
                s->v_pos = vertical ? 60.0f : 0.0f;
                recorder.heard.clear();
                press(vertical ? 20 : at, vertical ? at : 15);
                const float& pos = vertical ? s->v_pos : s->h_pos;
                const float& other = vertical ? s->h_pos : s->v_pos;
                EXPECT_EQ(other, 0.0f);
                if (at >= first && at <= last) {
                    EXPECT_TRUE(s->moving);
                    EXPECT_EQ(pos, 60.0f);
                    EXPECT_TRUE(recorder.heard.empty());
                    s->stop_move();
                    continue;
                }
                EXPECT_FALSE(s->moving);
                EXPECT_EQ(pos, at < first ? 30.0f : 70.0f);
                EXPECT_EQ(recorder.heard.size(), 1u);
            }
        }
    }
    // Where the knob reckoned over the whole surface used to swallow the press.
    s->border = 1;
    s->h_pos = 60;
    s->h_visible = 30;
    s->v_pos = 0;
    s->v_visible = 100;
    press(35, 15);
    EXPECT_EQ(s->h_pos, 70.0f);
}

TEST_F(ScrollerTest, MessageZeroSendsNothingButThePositionChanges) {
    s->value_message = 0;
    s->h_pos = 50;
    s->h_visible = 20;
    press(5, 15);
    EXPECT_EQ(s->h_pos, 30.0f);
    EXPECT_TRUE(recorder.heard.empty());
}

TEST_F(ScrollerTest, APressNeedsAWorldWithAnInputEngineAndAFinitePoint) {
    s->h_pos = 50;
    s->h_visible = 20;
    s->rebuild_surface();
    VemoPickResult nan_hit = hit_at(5, 15, 40, 30);
    nan_hit.sub_results[0].u = std::numeric_limits<float>::quiet_NaN();
    s->clicked(&nan_hit, true);
    VemoPickResult inf_hit = hit_at(5, 15, 40, 30);
    inf_hit.sub_results[0].v = std::numeric_limits<float>::infinity();
    s->clicked(&inf_hit, true);
    VemoPickResult empty;
    s->clicked(&empty, true);
    s->clicked(nullptr, true);
    EXPECT_EQ(s->h_pos, 50.0f);
    EXPECT_TRUE(recorder.heard.empty());

    delete input;  // the world forgets it
    ASSERT_EQ(world->get_input_engine(), nullptr);
    press(5, 15);
    EXPECT_EQ(s->h_pos, 50.0f);

    VemoScroller alone;  // in no world
    alone.surface_width = 40;
    alone.surface_height = 30;
    alone.h_pos = 50;
    alone.h_visible = 20;
    alone.rebuild_surface();
    VemoPickResult r = hit_at(5, 15, 40, 30);
    alone.clicked(&r, true);
    EXPECT_EQ(alone.h_pos, 50.0f);
}

// One logic update of a drag: the mouse, then what the scroller shows afterwards.
struct DragStep {
    int16_t mouse_h;
    bool button;
    float h_pos, hpos;  // stored, in effect
    size_t heard;       // broadcasts so far
    bool moving;
};
struct DragCase {
    const char* name;
    float h_total, h_visible;
    std::vector<DragStep> steps;
};

TEST_F(ScrollerTest, DragMovesThePositionInEffectAndCommitsAtTheEnd) {
    // The inner width is 38: a mouse step of 19 is half the total.
    // clang-format off
    const DragCase cases[] = {
        {"get_hpos follows, h_pos is committed when the button is up",
         100,
         20,
         {{119, true, 0, 50, 1, true},
          {119, true, 0, 50, 1, true},  // same offset: nothing sent
          {138, true, 0, 80, 2, true},  // past the end: clamped in effect
          {129, true, 0, 76, 3, true},  // 29 x 100 / 38, truncated
          {129, false, 76, 76, 3, false}}},
        {"back before the start: clamped to 0", 100, 20, {{80, true, 0, 0, 1, true}, {80, false, 0, 0, 1, false}}},
        {"a mouse move that changes no offset sends nothing",
         10,
         2,
         {{103, true, 0, 0, 0, true}, {104, true, 0, 1, 1, true}, {104, false, 1, 1, 1, false}}},
        {"visible above total: the drag ends at total - visible",
         100,
         150,
         {{119, true, 0, -50, 1, true}, {119, false, -50, -50, 1, false}}},
    };
    // clang-format on
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        s->h_total = c.h_total;
        s->h_visible = c.h_visible;
        s->h_pos = 0;
        recorder.heard.clear();
        mouse(100, 200, true);
        press(3, 15);  // on the knob at the left end
        ASSERT_TRUE(s->moving);
        EXPECT_EQ(s->drag_start_h, 100);
        EXPECT_EQ(s->drag_start_v, 200);
        EXPECT_TRUE(recorder.heard.empty());  // a press on the knob sends nothing
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const DragStep& st = c.steps[i];
            mouse(st.mouse_h, 200, st.button);
            s->update_logic(16.0f);
            EXPECT_EQ(s->h_pos, st.h_pos);
            EXPECT_EQ(s->get_hpos(), st.hpos);
            EXPECT_EQ(recorder.heard.size(), st.heard);
            EXPECT_EQ(s->moving, st.moving);
        }
        // Listeners heard the moved position while the stored one stayed put.
        for (const Heard& h : recorder.heard) EXPECT_EQ(h.h_pos, 0.0f);
        if (!recorder.heard.empty()) {
            EXPECT_EQ(recorder.heard.back().hpos, c.steps.back().hpos);
        }
        EXPECT_EQ(s->h_drag, 0);
        EXPECT_EQ(s->v_drag, 0);
    }
}

TEST_F(ScrollerTest, ReleaseClickCommitsTheDragWithoutABroadcast) {
    s->h_visible = 20;
    mouse(100, 200, true);
    press(3, 15);
    mouse(119, 214, true);  // 14 of the inner height 28 is 50 of 100, but the visible part is all
    s->update_logic(16.0f);
    ASSERT_EQ(recorder.heard.size(), 1u);
    EXPECT_EQ(s->v_drag, 50);
    EXPECT_EQ(s->get_vpos(), 0.0f);  // nothing to scroll vertically
    s->rebuild_surface();
    VemoPickResult r = hit_at(3, 15, 40, 30);
    s->clicked(&r, false);
    EXPECT_FALSE(s->moving);
    EXPECT_EQ(s->h_pos, 50.0f);
    EXPECT_EQ(s->v_pos, 0.0f);
    EXPECT_EQ(recorder.heard.size(), 1u);
    EXPECT_EQ(s->surface_canvas.width, 0);
    // Logic updates after the end follow nothing.
    mouse(0, 0, true);
    s->update_logic(16.0f);
    EXPECT_EQ(s->get_hpos(), 50.0f);
    EXPECT_EQ(recorder.heard.size(), 1u);
}

TEST_F(ScrollerTest, ARangeOf100000DragsWithoutAJump) {
    s->h_total = 100000;
    s->h_visible = 1000;
    mouse(0, 0, true);
    press(3, 15);
    ASSERT_TRUE(s->moving);
    float previous = 0;
    for (int16_t dx = 1; dx <= 38; ++dx) {
        SCOPED_TRACE(dx);
        mouse(dx, 0, true);
        s->update_logic(16.0f);
        const float expected = std::min(float(VemoLong(float(dx) * 100000.0f / 38.0f)), 99000.0f);
        EXPECT_EQ(s->get_hpos(), expected);
        EXPECT_GE(s->get_hpos(), previous);  // never back, never wrapped
        previous = s->get_hpos();
    }
    EXPECT_EQ(s->h_drag, 100000);
    mouse(19, 0, true);
    s->update_logic(16.0f);
    EXPECT_EQ(s->h_drag, 50000);  // above 32767: held whole
    mouse(19, 0, false);
    s->update_logic(16.0f);
    EXPECT_EQ(s->h_pos, 50000.0f);
}

TEST_F(ScrollerTest, AZeroInnerSizeDividesByNothing) {
    for (int16_t height : {2, 1, 0}) {
        SCOPED_TRACE(height);
        s->surface_height = height;  // an inner height of 0 or less
        s->h_pos = 30;
        s->h_visible = 20;
        recorder.heard.clear();
        // A drag under way (set by hand: no knob can be hit) follows nothing.
        s->moving = true;
        s->drag_start_h = 0;
        s->drag_start_v = 0;
        mouse(25, 25, true);
        s->update_logic(16.0f);
        EXPECT_EQ(s->h_drag, 0);
        EXPECT_EQ(s->v_drag, 0);
        EXPECT_TRUE(recorder.heard.empty());
        mouse(25, 25, false);
        s->update_logic(16.0f);
        EXPECT_FALSE(s->moving);
        EXPECT_EQ(s->h_pos, 30.0f);
        // Placing the knob does nothing either.
        s->move_knob_to(1, 1, 20, 0);
        EXPECT_EQ(s->h_pos, 30.0f);
        EXPECT_EQ(s->v_pos, 0.0f);
        // Without a track no press pages.
        for (int px : {0, 1, 20, 38, 39})
            for (int py = 0; py < height; ++py) press(px, py);
        EXPECT_EQ(s->h_pos, 30.0f);
        EXPECT_EQ(s->v_pos, 0.0f);
        EXPECT_TRUE(recorder.heard.empty());
        // The knob is the whole track.
        VemoRect k{};
        s->compute_knob_rect(VemoRect{1, 1, 39, VemoLong(height) - 1}, k);
        EXPECT_EQ(k.left, 1);
        EXPECT_EQ(k.right, 39);
    }
}

struct PlaceCase {
    const char* name;
    float h_total, h_visible, v_total, v_visible;
    int16_t left, top, x, y;
    float h_pos, v_pos;
};

TEST_F(ScrollerTest, MoveKnobToCentresTheKnob) {
    // Inner 38 x 28. Knob 7 wide for 20 of 100 (half 3), 28 high for 100 of 100 (half 14).
    // clang-format off
    const PlaceCase cases[] = {
        {"centre on x", 100, 20, 100, 100, 1, 1, 20, 15, 16.0f * 100.0f / 38.0f, 0},
        {"before the start: 0", 100, 20, 100, 100, 1, 1, 2, 15, 0, 0},
        {"past the end: total - visible", 100, 20, 100, 100, 1, 1, 60, 15, 80, 0},
        {"both axes", 100, 20, 100, 50, 1, 1, 20, 15, 16.0f * 100.0f / 38.0f, 7.0f * 100.0f / 28.0f},
        {"vertical: half of 14 is 7", 100, 20, 100, 50, 1, 1, 20, 22, 16.0f * 100.0f / 38.0f,
         14.0f * 100.0f / 28.0f},
        {"a total of 0 does nothing", 0, 20, 100, 50, 1, 1, 20, 22, 12, 34},
    };
    // clang-format on
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        s->h_total = c.h_total;
        s->h_visible = c.h_visible;
        s->v_total = c.v_total;
        s->v_visible = c.v_visible;
        s->h_pos = 12;
        s->v_pos = 34;
        s->move_knob_to(c.left, c.top, c.x, c.y);
        EXPECT_EQ(s->h_pos, c.h_pos);
        EXPECT_EQ(s->v_pos, c.v_pos);
    }
    EXPECT_TRUE(recorder.heard.empty());
}

TEST_F(ScrollerTest, WorldSizeFromTheSurfaceUntilItIsPainted) {
    float w = 0, h = 0;
    s->get_canv_wordsize(w, h);
    EXPECT_EQ(w, 40.0f);
    EXPECT_EQ(h, 30.0f);
    s->surface_width = 12;
    s->surface_height = 6;
    s->rebuild_surface();
    s->surface_width = 50;  // the painted canvas counts now
    s->get_canv_wordsize(w, h);
    EXPECT_EQ(w, 12.0f);
    EXPECT_EQ(h, 6.0f);
    s->canvas_flags = vrx_CanvasElement_ExplicitSize;
    s->width = 3;
    s->height = 2;
    s->purge_surface();
    s->get_canv_wordsize(w, h);
    EXPECT_EQ(w, 3.0f);
    EXPECT_EQ(h, 2.0f);
}

struct PictureCase {
    const char* name;
    float h_pos, h_visible, v_pos, v_visible;
    VemoLong h_drag;
    std::vector<std::string> rows;
};

TEST_F(ScrollerTest, PicturesByteForByte) {
    // clang-format off
    const PictureCase cases[] = {
        {"a knob in the track with its drop shadow",
         25,
         50,
         0,
         50,
         0,
         {
             "SSSSSSSSSH",
             "SBBHHHSBBH",
             "SBBHKKSDBH",
             "SBBSSSSDBH",
             "SBBBDDDDBH",
             "SBBBBBBBBH",
             "SBBBBBBBBH",
             "HHHHHHHHHH",
         }},
        {"the drag under way is drawn",
         0,
         50,
         0,
         50,
         25,
         {
             "SSSSSSSSSH",
             "SBBHHHSBBH",
             "SBBHKKSDBH",
             "SBBSSSSDBH",
             "SBBBDDDDBH",
             "SBBBBBBBBH",
             "SBBBBBBBBH",
             "HHHHHHHHHH",
         }},
        {"a knob over the whole track: its shadow falls outside",
         0,
         100,
         0,
         100,
         0,
         {
             "SSSSSSSSSH",
             "SHHHHHHHSH",
             "SHKKKKKKSH",
             "SHKKKKKKSH",
             "SHKKKKKKSH",
             "SHKKKKKKSH",
             "SSSSSSSSSH",
             "HHHHHHHHHH",
         }},
        {"a knob at the right end: the column is clipped, the row stays",
         50,
         50,
         0,
         50,
         0,
         {
             "SSSSSSSSSH",
             "SBBBBHHHSH",
             "SBBBBHKKSH",
             "SBBBBSSSSH",
             "SBBBBBDDDH",
             "SBBBBBBBBH",
             "SBBBBBBBBH",
             "HHHHHHHHHH",
         }},
    };
    // clang-format on
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        s->surface_width = 10;
        s->surface_height = 8;
        s->min_knob_width = 2;
        s->min_knob_height = 2;
        s->h_pos = c.h_pos;
        s->h_visible = c.h_visible;
        s->v_pos = c.v_pos;
        s->v_visible = c.v_visible;
        s->h_drag = c.h_drag;
        s->rebuild_surface();
        EXPECT_EQ(picture_rows(s->surface_canvas, scroller_letters), c.rows);
        EXPECT_EQ(s->h_pos, c.h_pos);  // the stored position is back
        EXPECT_EQ(s->h_drag, c.h_drag);
    }
}

TEST_F(ScrollerTest, NoSurfaceSizeNoPicture) {
    s->surface_width = 0;
    s->rebuild_surface();
    EXPECT_EQ(s->surface_canvas.width, 0);
    s->surface_width = -4;
    s->rebuild_surface();
    EXPECT_EQ(s->surface_canvas.width, 0);
    s->surface_width = 2;
    s->surface_height = 2;  // a border and no track: only the frame
    s->rebuild_surface();
    EXPECT_EQ(picture_rows(s->surface_canvas, scroller_letters), (std::vector<std::string>{"SH", "HH"}));
}

TEST_F(ScrollerTest, APagedScrollerIsPaintedAgainOnTheNextDraw) {
    s->surface_width = 10;
    s->surface_height = 8;
    s->min_knob_width = 2;
    s->min_knob_height = 2;
    s->h_visible = 50;
    s->v_visible = 50;
    RecordingRenderer rec;
    draw_once(*s, &rec);
    ASSERT_EQ(s->surface_canvas.width, 10);
    press(8, 2);  // right of the knob: a page across
    EXPECT_EQ(s->h_pos, 50.0f);
    EXPECT_EQ(s->surface_canvas.width, 0);
    draw_once(*s, &rec);
    EXPECT_EQ(picture_rows(s->surface_canvas, scroller_letters), (std::vector<std::string>{
                                                                     "SSSSSSSSSH",
                                                                     "SBBBBHHHSH",
                                                                     "SBBBBHKKSH",
                                                                     "SBBBBSSSSH",
                                                                     "SBBBBBDDDH",
                                                                     "SBBBBBBBBH",
                                                                     "SBBBBBBBBH",
                                                                     "HHHHHHHHHH",
                                                                 }));
    int drawn = 0;
    for (const auto& c : rec.log) drawn += c.op == "draw_surface";
    EXPECT_EQ(drawn, 2);
}
