// The slider: its knob, steps of a tenth beside it, drags that change the value directly, a
// slider without travel, broadcasts, and its picture byte for byte.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "SurfacePictureRows.h"
#include "World/VemoPickResult.h"
#include "World/VemoSlider.h"
#include "WorldFixtures.h"
#include "fakes/VemoFakeInputEngine.h"

namespace {

// Tests a VemoSlider linked into a one-layer world whose input engine is a fake, so mouse position
// and button are set directly. Presses are built as pick results whose surface coordinates point
// at pixel centres and are fed to clicked, while drags set the fake mouse and then call
// update_logic once per step. A listener records each broadcast together with the slider's value
// at that moment. Most tests are tables of cases run on the fixture's 20 by 10 slider, whose knob
// of 8 leaves a travel of 12, and pictures are compared row by row as letters.
struct ValueRecorder : VemoListener {
    void listen_to_message(VemoLong message, void* data) override {
        messages.push_back(message);
        datas.push_back(data);
        // The value is copied when the message arrives, so a test sees what listeners saw then,
        // not what later steps leave behind; the cast assumes the slider passes itself as the
        // data.
        values.push_back(static_cast<VemoSlider*>(data)->value);
    }
    std::vector<VemoLong> messages;
    std::vector<void*> datas;
    std::vector<float> values;
};

// Aims at the centre of a pixel: px 17 on a width of 20 gives u = 17.5 / 20 = 0.875, which keeps a
// hit off the boundary between two pixels.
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

// The slider's colours as pixels, and '.' for the cleared transparent margin.
const PixelLetters slider_letters = {
    {'H', {255, 255, 255, 255}}, {'S', {102, 102, 102, 255}}, {'B', {170, 170, 170, 255}},
    {'K', {204, 204, 204, 255}}, {'.', {0, 0, 0, 0}},
};

class SliderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The world comes first because the input engine is installed in it and the slider is
        // linked to it.
        world = world_with_layers(1);
        input = new VemoFakeInputEngine;
        world->set_input_engine(input);
        s = new_linked<VemoSlider>(world.get());
        s->surface_width = 20;
        s->surface_height = 10;  // travel 12 with the knob of 8
        s->value_message = 55;
        s->addlistener(&recorder);
    }

    void press(int px, int py) {
        // Painting first gives the press a canvas, so the tests can tell a purge (canvas width 0)
        // from a surface that was never built.
        s->rebuild_surface();
        VemoPickResult r = hit_at(px, py, s->surface_width, s->surface_height);
        s->clicked(&r, true);
    }
    void mouse(int16_t h, int16_t v, bool down) {
        input->mouse_h = h;
        input->mouse_v = v;
        input->button = down;
    }

    // Declared before world, so it is destroyed after the world and its slider, which hold it as a
    // listener.
    ValueRecorder recorder;
    std::unique_ptr<VemoWorld> world;
    VemoFakeInputEngine* input = nullptr;
    VemoSlider* s = nullptr;
};

}  // namespace

TEST_F(SliderTest, Defaults) {
    VemoSlider e;
    EXPECT_EQ(e.orientation, vrx_Slider_Horizontal);
    EXPECT_EQ(e.value_message, 0);
    EXPECT_EQ(e.max_value, 100.0f);
    EXPECT_EQ(e.value, 0.0f);
    EXPECT_EQ(e.knob_size, 8);
    EXPECT_FALSE(e.moving);
    EXPECT_EQ(e.blend_src, vrx_BlendFunc_Src_Alpha);
    EXPECT_EQ(e.blend_dest, vrx_BlendFunc_Inv_Src_Alpha);
    EXPECT_EQ(e.surface_flags, vrx_Surface_PurgeWhenUnseen);
    EXPECT_EQ(e.db_get_type(), vrf_fourcc("Ecan"));  // no record of its own
}

struct SliderKnobCase {
    const char* name;
    VemoLong orientation;
    int16_t sw, sh;
    float max_value, value;
    VemoRect area, knob;
};

// With a travel of 20 - 8 = 12, value 50 puts the knob at 12 * 50 / 100 = 6, so it spans 6 to 14;
// values outside 0 to the maximum are clamped to the ends. A maximum of 0 or less, no travel, or
// an area shorter than the knob or empty all give an all-zero rectangle.
TEST_F(SliderTest, KnobRectangles) {
    // clang-format off
    const SliderKnobCase cases[] = {
        {"value 0 at the start", 0, 20, 10, 100, 0, {0, 0, 20, 10}, {0, 0, 8, 10}},
        {"value 50 halfway along the travel", 0, 20, 10, 100, 50, {0, 0, 20, 10}, {6, 0, 14, 10}},
        {"value 100 at the end", 0, 20, 10, 100, 100, {0, 0, 20, 10}, {12, 0, 20, 10}},
        {"above the maximum: at the end", 0, 20, 10, 100, 150, {0, 0, 20, 10}, {12, 0, 20, 10}},
        {"below 0: at the start", 0, 20, 10, 100, -10, {0, 0, 20, 10}, {0, 0, 8, 10}},
        {"measured from the area's corner", 0, 20, 10, 100, 50, {2, 1, 22, 9}, {8, 1, 16, 9}},
        {"vertical", 1, 10, 20, 100, 50, {0, 0, 10, 20}, {0, 6, 10, 14}},
        {"a maximum of 0: none", 0, 20, 10, 0, 0, {0, 0, 20, 10}, {0, 0, 0, 0}},
        {"a negative maximum: none", 0, 20, 10, -5, 0, {0, 0, 20, 10}, {0, 0, 0, 0}},
        {"no travel: none", 0, 8, 10, 100, 50, {0, 0, 8, 10}, {0, 0, 0, 0}},
        {"an area shorter than the knob: none", 0, 20, 10, 100, 50, {0, 0, 5, 10}, {0, 0, 0, 0}},
        {"an empty area: none", 0, 20, 10, 100, 50, {0, 0, 20, 0}, {0, 0, 0, 0}},
    };
    // clang-format on
    for (const SliderKnobCase& c : cases) {
        SCOPED_TRACE(c.name);
        VemoSlider e;
        e.orientation = c.orientation;
        e.surface_width = c.sw;
        e.surface_height = c.sh;
        e.max_value = c.max_value;
        e.value = c.value;
        // Starts at -1 so that a rectangle left unwritten fails every check.
        VemoRect k{-1, -1, -1, -1};
        e.compute_knob_rect(c.area, k);
        EXPECT_EQ(k.left, c.knob.left);
        EXPECT_EQ(k.top, c.knob.top);
        EXPECT_EQ(k.right, c.knob.right);
        EXPECT_EQ(k.bottom, c.knob.bottom);
    }
}

struct StepCase {
    const char* name;
    VemoLong orientation;
    float value;
    int px, py;
    float after;
};

// A press beside the knob moves the value a tenth of max_value, here 10, toward the pressed side,
// clamped to 0 and the maximum, sends one message and purges the surface. At value 50 the knob
// covers 6 to 14, its right edge exclusive, so pixel 14 is already beside it.
TEST_F(SliderTest, PressesBesideTheKnobStepATenth) {
    // clang-format off
    const StepCase cases[] = {
        {"left of the knob: down 10", 0, 50, 2, 5, 40},
        {"right of the knob: up 10", 0, 50, 17, 5, 60},
        {"the pixel just right of the knob", 0, 50, 14, 5, 60},
        {"clamped at 0", 0, 9, 0, 5, 0},
        {"clamped at 100", 0, 95, 19, 5, 100},
        {"above a vertical knob: down 10", 1, 50, 5, 2, 40},
        {"below a vertical knob: up 10", 1, 50, 5, 16, 60},
    };
    // clang-format on
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        s->orientation = c.orientation;
        // Swapping the sizes keeps the travel at 12 along whichever axis is used.
        s->surface_width = c.orientation == vrx_Slider_Vertical ? 10 : 20;
        s->surface_height = c.orientation == vrx_Slider_Vertical ? 20 : 10;
        s->value = c.value;
        recorder.messages.clear();
        recorder.datas.clear();
        recorder.values.clear();
        press(c.px, c.py);
        EXPECT_FALSE(s->moving);
        EXPECT_EQ(s->value, c.after);
        ASSERT_EQ(recorder.messages.size(), 1u);
        EXPECT_EQ(recorder.messages[0], 55);
        EXPECT_EQ(recorder.datas[0], static_cast<void*>(s));
        EXPECT_EQ(recorder.values[0], c.after);
        EXPECT_EQ(s->surface_canvas.width, 0);  // purged: painted again before the next draw
    }
}

// A value_message of 0 turns off broadcasting but not the change itself.
TEST_F(SliderTest, MessageZeroSendsNothingButTheValueChanges) {
    s->value_message = 0;
    s->value = 50;
    press(17, 5);
    EXPECT_EQ(s->value, 60.0f);
    EXPECT_TRUE(recorder.messages.empty());
}

// A NaN coordinate and a pick result without sub-results are both ignored; once the input engine
// is deleted, a press does nothing either.
TEST_F(SliderTest, APressNeedsAWorldWithAnInputEngineAndAFinitePoint) {
    s->value = 50;
    s->rebuild_surface();
    VemoPickResult nan_hit = hit_at(2, 5, 20, 10);
    nan_hit.sub_results[0].v = std::numeric_limits<float>::quiet_NaN();
    s->clicked(&nan_hit, true);
    VemoPickResult empty;
    s->clicked(&empty, true);
    EXPECT_EQ(s->value, 50.0f);
    delete input;
    press(2, 5);
    EXPECT_EQ(s->value, 50.0f);
    EXPECT_TRUE(recorder.messages.empty());
}

struct SliderDragStep {
    int16_t mouse;  // along the axis
    bool button;
    float value;
    size_t heard;
    bool moving;
};
struct SliderDragCase {
    const char* name;
    VemoLong orientation;
    std::vector<SliderDragStep> steps;
};

// Each step sets the mouse along the axis, then the value becomes start_value plus the offset from
// drag_start times 100 / 12, clamped. For example 303 gives 50 + 3 * 100 / 12 = 75, 310 gives
// about 133 and is clamped to 100, and 294 gives 50 - 50 = 0. A message is counted only when the
// value changes, and a released button ends the move.
TEST_F(SliderTest, DragsChangeTheValueDirectly) {
    // From 50 with the travel 12: each pixel is 100 / 12 of the value.
    // clang-format off
    const SliderDragCase cases[] = {
        {"horizontal",
         0,
         {{303, true, 75, 1, true},
          {303, true, 75, 1, true},    // no move: nothing sent
          {310, true, 100, 2, true},   // clamped at the maximum
          {320, true, 100, 2, true},   // moved without changing the value: nothing sent
          {294, true, 0, 3, true},
          {290, true, 0, 3, true},     // clamped at 0, unchanged
          {301, false, 0, 3, false}}},  // the button is up: the last drag is committed
        {"vertical", 1, {{303, true, 75, 1, true}, {300, true, 50, 2, true}, {300, false, 50, 2, false}}},
    };
    // clang-format on
    for (const SliderDragCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool vertical = c.orientation == vrx_Slider_Vertical;
        s->orientation = c.orientation;
        s->surface_width = vertical ? 10 : 20;
        s->surface_height = vertical ? 20 : 10;
        s->value = 50;
        recorder.messages.clear();
        mouse(vertical ? 0 : 300, vertical ? 300 : 0, true);
        press(vertical ? 5 : 10, vertical ? 10 : 5);  // on the knob (6 to 14)
        ASSERT_TRUE(s->moving);
        // The press records the mouse coordinate along the axis and the value, and every later
        // step measures from these two.
        EXPECT_EQ(s->drag_start, 300);
        EXPECT_EQ(s->start_value, 50.0f);
        EXPECT_TRUE(recorder.messages.empty());
        EXPECT_NE(s->surface_canvas.width, 0);  // a press on the knob changes nothing yet
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const SliderDragStep& st = c.steps[i];
            mouse(vertical ? 0 : st.mouse, vertical ? st.mouse : 0, st.button);
            s->update_logic(16.0f);
            EXPECT_EQ(s->value, st.value);
            EXPECT_EQ(recorder.messages.size(), st.heard);
            EXPECT_EQ(s->moving, st.moving);
        }
        // After every case ends with the button up, drag is back at 0.
        EXPECT_EQ(s->drag, 0);
    }
}

// Dragging to 306 gives 50 + 6 * 100 / 12 = 100. The release click recomputes the value from the
// drag, overwrites the 20 set in between, ends the move and purges the surface.
TEST_F(SliderTest, ReleaseClickCommitsTheDrag) {
    s->value = 50;
    mouse(300, 0, true);
    press(10, 5);
    mouse(306, 0, true);
    s->update_logic(16.0f);
    EXPECT_EQ(s->value, 100.0f);
    s->value = 20;  // a program sets the value meanwhile: the release computes it once more
    VemoPickResult r = hit_at(10, 5, 20, 10);
    s->clicked(&r, false);
    EXPECT_FALSE(s->moving);
    EXPECT_EQ(s->value, 100.0f);
    EXPECT_EQ(s->drag, 0);
    EXPECT_EQ(recorder.messages.size(), 1u);  // the release sends nothing
    EXPECT_EQ(s->surface_canvas.width, 0);
}

// With a width of 8 there is no travel, so neither a press, a drag under way, stop_move nor
// move_knob_to can change the value.
TEST_F(SliderTest, NoTravelLeavesTheValueAlone) {
    s->surface_width = 8;  // the knob's own length
    s->value = 30;
    press(2, 5);  // no knob to press on or beside
    EXPECT_FALSE(s->moving);
    EXPECT_EQ(s->value, 30.0f);
    EXPECT_TRUE(recorder.messages.empty());
    // A drag under way (set by hand) moves nothing.
    s->moving = true;
    s->drag_start = 0;
    s->start_value = 30;
    mouse(6, 0, true);
    s->update_logic(16.0f);
    EXPECT_EQ(s->value, 30.0f);
    EXPECT_TRUE(recorder.messages.empty());
    s->stop_move();
    EXPECT_FALSE(s->moving);
    EXPECT_EQ(s->value, 30.0f);
    s->move_knob_to(0, 0, 7, 0);
    EXPECT_EQ(s->value, 30.0f);
}

struct SliderPlaceCase {
    const char* name;
    VemoLong orientation;
    int16_t left, top, x, y;
    float value;
};

// move_knob_to puts the knob's centre on the point, measured from left or top: (10 - 0 - 8 / 2) /
// 12 * 100 = 50, and the vertical case gives (16 - 2 - 4) / 12 * 100. The result is clamped, and
// no message is sent.
TEST_F(SliderTest, MoveKnobToCentresTheKnob) {
    // clang-format off
    const SliderPlaceCase cases[] = {
        {"horizontal centre", 0, 0, 0, 10, 99, 50},
        {"before the start: 0", 0, 0, 0, 0, 99, 0},
        {"past the end: the maximum", 0, 0, 0, 30, 99, 100},
        {"measured from left", 0, 3, 0, 13, 99, 50},
        {"vertical from top", 1, 99, 2, 0, 16, 10.0f * 100.0f / 12.0f},
    };
    // clang-format on
    for (const SliderPlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        s->orientation = c.orientation;
        s->surface_width = c.orientation == vrx_Slider_Vertical ? 10 : 20;
        s->surface_height = c.orientation == vrx_Slider_Vertical ? 20 : 10;
        s->value = 33;
        s->move_knob_to(c.left, c.top, c.x, c.y);
        EXPECT_EQ(s->value, c.value);
    }
    EXPECT_TRUE(recorder.messages.empty());
}

// Before painting, the size comes from surface_width and surface_height. Afterwards it comes from
// the painted canvas, so raising the height to 40 still reports 10.
TEST_F(SliderTest, WorldSizeFromTheSurfaceUntilItIsPainted) {
    float w = 0, h = 0;
    s->get_canv_wordsize(w, h);
    EXPECT_EQ(w, 20.0f);
    EXPECT_EQ(h, 10.0f);
    s->rebuild_surface();
    s->surface_height = 40;
    s->get_canv_wordsize(w, h);
    EXPECT_EQ(w, 20.0f);
    EXPECT_EQ(h, 10.0f);
}

struct SliderPictureCase {
    const char* name;
    VemoLong orientation;
    int16_t sw, sh;
    float value;
    std::vector<std::string> rows;
};

// Each row maps pixels to letters through slider_letters. With a travel of 12, value 50 places the
// horizontal knob at columns 6 to 13, with the track through the middle rows and transparent
// margins above and below. A surface only 6 high gets no track, only the knob.
TEST_F(SliderTest, PicturesByteForByte) {
    // clang-format off
    const SliderPictureCase cases[] = {
        {"horizontal, halfway",
         0,
         20,
         10,
         50,
         {
             "......HHHHHHHS......",
             "......HKKKKKKS......",
             "......HKKKKKKS......",
             "SSSSSSHKKSHKKSSSSSSH",
             "SBBBBBHKKSHKKSBBBBBH",
             "SBBBBBHKKSHKKSBBBBBH",
             "HHHHHHHKKSHKKSHHHHHH",
             "......HKKKKKKS......",
             "......HKKKKKKS......",
             "......SSSSSSSS......",
         }},
        {"vertical, at the maximum",
         1,
         10,
         12,
         100,
         {
             "...SSSH...",
             "...SBBH...",
             "...SBBH...",
             "...SBBH...",
             "HHHHHHHHHS",
             "HKKKKKKKKS",
             "HKKKKKKKKS",
             "HKKSSSSKKS",
             "HKKHHHHKKS",
             "HKKKKKKKKS",
             "HKKKKKKKKS",
             "SSSSSSSSSS",
         }},
        {"no travel: the track alone",
         0,
         8,
         10,
         50,
         {
             "........",
             "........",
             "........",
             "SSSSSSSH",
             "SBBBBBBH",
             "SBBBBBBH",
             "HHHHHHHH",
             "........",
             "........",
             "........",
         }},
        {"too thin for a track: the knob alone, its grip the two middle rows",
         0,
         12,
         6,
         0,
         {
             "HHHHHHHS....",
             "HKKKKKKS....",
             "HKKSHKKS....",
             "HKKSHKKS....",
             "HKKKKKKS....",
             "SSSSSSSS....",
         }},
    };
    // clang-format on
    for (const SliderPictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        s->orientation = c.orientation;
        s->surface_width = c.sw;
        s->surface_height = c.sh;
        s->value = c.value;
        // Each case repaints at its own size before the bytes are read, so no earlier case's
        // canvas carries over.
        s->rebuild_surface();
        EXPECT_EQ(picture_rows(s->surface_canvas, slider_letters), c.rows);
    }
}
