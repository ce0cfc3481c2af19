/*
 * Tests VemoCanvasAnim, a canvas element that plays a VemoCanvasAnimDef. The canvas it draws
 * follows the current frame, and its alignment offsets lag one update behind. Each frame's offset
 * moves the element. Pausing counts on both the element and the player. A player that deletes
 * itself inside its own step, or inside its choice of next frame, must touch nothing afterwards.
 * Players are told when frames join or leave, definitions can be unlinked through a structure, and
 * the element is stored exactly like a plain canvas element. TwoCanvases supplies the two-frame
 * definition most tests share.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/StreamBytes.h"
#include "World/Anim/VemoCanvasAnim.h"
#include "World/Anim/VemoCanvasAnimDef.h"
#include "World/Anim/VemoCanvasAnimFrame.h"
#include "World/WorldFixtures.h"
#include "fakes/RecordingRenderer.h"

namespace {
using M4 = VemoMatrix_4x4;

// Two frames of 40 ms: a 4 by 2 canvas moved by (1, 2, 3), then an 8 by 6 canvas in place.
struct TwoCanvases {
    VemoCanvas small, big;
    // Declared after the canvases, so the definition is destroyed before them.
    VemoCanvasAnimDef def;
    TwoCanvases() {
        small.create(4, 2, nullptr);
        big.create(8, 6, nullptr);
        // create_frame returns the base frame type. The cast assumes a canvas definition creates
        // canvas frames, as the set_canvas calls here require.
        auto* a = static_cast<VemoCanvasAnimFrame*>(def.create_frame(0));
        a->set_canvas(&small);
        a->setoffset(1.0f, 2.0f, 3.0f);
        static_cast<VemoCanvasAnimFrame*>(def.create_frame(0))->set_canvas(&big);
    }
};

// Renders the element into a RecordingRenderer and returns the numbers of its first draw_surface
// call, or an empty list when nothing was drawn.
std::vector<double> drawn_surface(VemoElement& e) {
    RecordingRenderer rec;
    VemoRenderHTransform h;
    e.compute_hxform(h, h);
    e.render(&rec, h, M4::identity(), M4::identity(), VemoLightList{}, nullptr, 0);
    for (const auto& c : rec.log)
        if (c.op == "draw_surface") return c.numbers;
    return {};
}

// Centred alignment offsets a canvas by minus half its size: (-2, -1) for the 4 by 2 canvas and
// (-4, -3) for the 8 by 6 one. Each offset shows up one update after its canvas.
TEST(CanvasAnim, ShowsTheFramesCanvasAndAlignsOneUpdateLate) {
    TwoCanvases t;
    {
        auto world = world_with_layers(1);
        auto* e = new_linked<VemoCanvasAnim>(world.get());
        e->set_anim_def(&t.def);
        e->align_h = e->align_v = vrx_CanvasAlign_Centre;
        EXPECT_TRUE(drawn_surface(*e).empty()) << "no canvas before the first update";

        e->update_logic(16);  // starts the first frame; aligned to no canvas yet
        EXPECT_EQ(e->canvas, &t.small);
        EXPECT_EQ(e->offset_x, 0.0f);
        e->update_logic(16);
        EXPECT_EQ(e->offset_x, -2.0f);
        EXPECT_EQ(e->offset_y, -1.0f);
        e->update_logic(30);  // on to the big canvas, still aligned to the small one
        EXPECT_EQ(e->canvas, &t.big);
        EXPECT_EQ(e->offset_x, -2.0f);
        // The big canvas's 8 by 6 size is drawn at the small canvas's offset, because alignment
        // has not caught up yet.
        EXPECT_EQ((drawn_surface(*e)), (std::vector<double>{-2, -1, 0, 8, 6}));
        e->update_logic(1);
        EXPECT_EQ(e->offset_x, -4.0f);
        EXPECT_EQ(e->offset_y, -3.0f);
        // The big canvas is locked by its frame and by the element. After the scope only the
        // frame's lock remains, and the element's lock on the definition is gone.
        EXPECT_EQ(t.small.db_locked_count, 1);  // the frame's
        EXPECT_EQ(t.big.db_locked_count, 2);    // the frame's and the element's
        EXPECT_EQ(t.def.db_locked_count, 1);
    }
    EXPECT_EQ(t.big.db_locked_count, 1);
    EXPECT_EQ(t.def.db_locked_count, 0);
}

TEST(CanvasAnim, MovesByTheCurrentFramesOffset) {
    TwoCanvases t;
    VemoCanvasAnim e;
    e.x = 10.0f;
    float dx = 9, dy = 9, dz = 9;
    // The outputs start at 9 so the test can see that a player without a definition writes zeros
    // rather than leaving them.
    e.get_dynamic_offset(dx, dy, dz);
    EXPECT_EQ((std::vector<float>{dx, dy, dz}), (std::vector<float>{0, 0, 0}));
    e.set_anim_def(&t.def);
    e.update_logic(1);
    e.get_dynamic_offset(dx, dy, dz);
    EXPECT_EQ((std::vector<float>{dx, dy, dz}), (std::vector<float>{1, 2, 3}));
    VemoRenderHTransform h;
    e.compute_hxform(VemoRenderHTransform{}, h);
    // The hierarchy transform adds the first frame's offset (1, 2, 3) to the element's x of 10,
    // giving 11.
    EXPECT_EQ(h.x, 11.0f);
    EXPECT_EQ(h.y, 2.0f);
    EXPECT_EQ(h.z, 3.0f);
    // 40 ms ends the first frame. The second frame has no offset, so the dynamic offset returns to
    // zero.
    e.update_logic(40);
    e.get_dynamic_offset(dx, dy, dz);
    EXPECT_EQ((std::vector<float>{dx, dy, dz}), (std::vector<float>{0, 0, 0}));
}

TEST(CanvasAnim, PausesBothTheElementAndThePlayer) {
    TwoCanvases t;
    VemoCanvasAnim e;
    e.set_anim_def(&t.def);
    e.update_logic(1);
    // One pause call adds to both pause_count and anim_pause_count, and resuming takes one from
    // each.
    e.pause(true);
    EXPECT_EQ(e.pause_count, 1);
    EXPECT_EQ(e.anim_pause_count, 1);
    e.update_logic(100);
    EXPECT_EQ(e.canvas, &t.small);
    e.pause(false);
    EXPECT_EQ(e.pause_count, 0);
    EXPECT_EQ(e.anim_pause_count, 0);
    e.update_logic(100);  // the frame's time starts again
    EXPECT_EQ(e.canvas, &t.small);
    e.update_logic(40);
    EXPECT_EQ(e.canvas, &t.big);
}

// A player whose frame step or choice of the next frame (program code) deletes it once armed.
struct SelfDeleting : VemoCanvasAnim {
    enum Hook { Step, NextFrame };
    SelfDeleting(Hook hook, int& deleted) : hook(hook), deleted(deleted) {}
    ~SelfDeleting() override { ++deleted; }
    bool advance_frame(bool restart) override {
        if (armed && hook == Step) {
            // Returns right after deleting itself and reads no member, because the object is gone.
            delete this;
            return true;
        }
        return VemoCanvasAnim::advance_frame(restart);
    }
    VemoAnimFrame* find_next_frame() override {
        if (armed && hook == NextFrame) {
            delete this;
            return nullptr;
        }
        return VemoCanvasAnim::find_next_frame();
    }
    Hook hook;
    int& deleted;
    bool armed = false;
};

TEST(CanvasAnim, AnElementItsOwnStepDeletesTouchesNothingOfItselfAfter) {
    struct Case {
        const char* name;
        SelfDeleting::Hook hook;
        bool time_based;
        bool armed_at_once;  // else after the update that starts the first frame
    };
    const Case cases[] = {
        {"the next frame chosen as play starts", SelfDeleting::NextFrame, true, true},
        {"a step by ticks", SelfDeleting::Step, false, false},
        {"a step by time", SelfDeleting::Step, true, false},
        {"the next frame chosen after a step", SelfDeleting::NextFrame, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoCanvases t;
        auto world = world_with_layers(1);
        int deleted = 0;
        auto* e = new SelfDeleting(c.hook, deleted);
        e->link(world.get());
        e->set_anim_def(&t.def);
        e->setplay_timebased(c.time_based);
        // Cases not armed at once get one update to start play. They are then armed, and a 100 ms
        // update forces the step or the choice that deletes them.
        e->armed = c.armed_at_once;
        e->update_logic(16);
        if (deleted == 0) {
            e->armed = true;
            e->update_logic(100);
        }
        // Destroyed exactly once, gone from the world's element list, and the definition's lock
        // released.
        EXPECT_EQ(deleted, 1);
        EXPECT_TRUE(world->elements.empty());
        EXPECT_EQ(t.def.db_locked_count, 0);
    }
}

// A player that runs program code when it chooses its next frame, once.
struct Reacting : VemoCanvasAnim {
    VemoAnimFrame* find_next_frame() override {
        ++told;
        if (on_next) {
            // The callback is moved into a local and cleared before it runs. It therefore runs
            // only once, and the function stays alive even if running it deletes this player.
            const auto act = std::move(on_next);
            on_next = nullptr;
            act();  // may delete this player
            return nullptr;
        }
        return VemoCanvasAnim::find_next_frame();
    }
    std::function<void()> on_next;
    int told = 0;
};

TEST(CanvasAnim, AFrameJoiningTellsThePlayersLeftWhateverAPlayerDeletes) {
    TwoCanvases t;
    auto* def = new VemoCanvasAnimDef;
    def->create_frame(0);
    // first and third live on the stack, while second is on the heap so that first's callback can
    // delete it.
    Reacting first, third;
    auto* second = new Reacting;
    first.set_anim_def(def);
    second->set_anim_def(def);
    third.set_anim_def(def);

    // The first deletes the second, which is told nothing more; the third still is.
    first.on_next = [&] { delete second; };
    // Adding a frame asks each linked player for its next frame. first deletes second during that
    // walk, and third is still asked afterwards.
    def->create_frame(0);
    EXPECT_EQ(first.told, 1);
    EXPECT_EQ(third.told, 1);

    // The first deletes the definition: the third hears its three frames leave, then is left
    // without it; the walk of the frame joining stops there.
    first.on_next = [&] { delete def; };
    def->create_frame(0);
    EXPECT_EQ(first.animdef, nullptr);
    EXPECT_EQ(third.animdef, nullptr);
    EXPECT_EQ(third.told, 1 + 3);
}

// A player that raises while choosing its next frame must not stop a frame, or a whole definition,
// from being deleted.
TEST(CanvasAnim, AFrameDeletedWhileAPlayerRaisesAsItChoosesGoesAllTheSame) {
    TwoCanvases t;
    for (const bool whole_definition : {false, true}) {
        SCOPED_TRACE(whole_definition ? "the definition deleted" : "one frame deleted");
        auto* def = new VemoCanvasAnimDef;
        VemoAnimFrame* const leaving = def->create_frame(0);
        def->create_frame(0);
        Reacting player;
        player.set_anim_def(def);
        player.on_next = [] { VEMO_RAISE(vrx_Err_OSError); };
        if (whole_definition) {
            delete def;
            EXPECT_EQ(player.animdef, nullptr);
        } else {
            delete leaving;
            // One frame remains, so the deleted frame left the definition even though the player
            // raised.
            EXPECT_EQ(def->frame_count(), 1u);
            delete def;
        }
        EXPECT_GE(player.told, 1);
    }
}

TEST(CanvasAnim, DropsItsDefinitionWhenItLeavesTheDatabase) {
    TwoCanvases t, other;
    auto world = world_with_layers(1);
    auto* parent = new_linked<VemoCanvasAnim>(world.get());
    auto* child = new_linked<VemoCanvasAnim>(parent);
    parent->set_anim_def(&other.def);
    child->set_anim_def(&t.def);
    // Unlinking t.def through the parent clears it from the child below. The parent keeps its own
    // definition, other.def, and its lock.
    parent->unlink_animdef_from_structure(&t.def);
    EXPECT_EQ(child->animdef, nullptr);
    EXPECT_EQ(parent->animdef, &other.def);
    EXPECT_EQ(t.def.db_locked_count, 0);
    EXPECT_EQ(other.def.db_locked_count, 1);
}

// The element reports the "Ecan" type and writes the same bytes as a plain VemoCanvasElement with
// the same fields, so none of the player's state is stored.
TEST(CanvasAnim, IsStoredAsACanvasElementWithoutItsPlayer) {
    TwoCanvases t;
    VemoCanvasAnim e;
    VemoCanvasElement plain;
    for (VemoCanvasElement* x : {static_cast<VemoCanvasElement*>(&e), &plain}) {
        x->its_id = 7;
        x->width = 3.0f;
        x->offset_x = 5.0f;
    }
    e.set_anim_def(&t.def);
    e.update_logic(1);
    EXPECT_EQ(e.db_get_type(), vrf_fourcc("Ecan"));
    VemoMemStream a, b;
    e.write_class(a);
    plain.write_class(b);
    EXPECT_EQ(stream_bytes(a), stream_bytes(b));
    VemoCanvasAnim back;
    back.set_anim_def(&t.def);
    a.setposition(0, 0);
    back.read_class(a);
    EXPECT_EQ(back.its_id, 7);
    EXPECT_EQ(back.width, 3.0f);
    // Reading the record back restores the element fields and leaves the player's definition as it
    // was.
    EXPECT_EQ(back.animdef, &t.def) << "the record does not touch the player";
}

}  // namespace
