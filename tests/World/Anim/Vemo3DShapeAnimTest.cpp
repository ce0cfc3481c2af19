/*
 * Tests an animation element that shows, frame by frame, the shape each frame of its definition
 * names. Each test builds a ShapeScene, advances time in milliseconds with update_logic, then
 * draws or picks through a recording renderer and reads its draw_shape calls. Drawing and picking
 * go to the current frame's shape, and the frame's offset moves the element. Unlinking a shape
 * clears it from the element and from every frame that held it, while pausing or dropping the
 * definition freezes or blanks the shape shown.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Graphics/3D/Vemo3DShape.h"
#include "World/Anim/Vemo3DShapeAnim.h"
#include "World/Anim/Vemo3DShapeAnimDef.h"
#include "World/Anim/Vemo3DShapeAnimFrame.h"
#include "World/VemoPickRequest.h"
#include "World/WorldFixtures.h"
#include "fakes/RecordingRenderer.h"

namespace {
using M4 = VemoMatrix_4x4;

// Two shapes shown by two frames of 40 ms; the second frame moves the element by (0, 0, 0.5).
struct ShapeScene {
    Vemo3DShape first, second;
    Vemo3DShapeAnimDef def;
    std::unique_ptr<VemoWorld> world = world_with_layers(1);
    Vemo3DShapeAnim* e = nullptr;

    ShapeScene() {
        for (Vemo3DShape* s : {&first, &second}) {
            s->points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
            s->bsphere.radius = 2.0f;
        }
        // Both frames go into sequence 0. The first frame has no offset, so for its 40 ms the
        // element sits at its own place.
        static_cast<Vemo3DShapeAnimFrame*>(def.create_frame(0))->set_shape(&first);
        auto* f = static_cast<Vemo3DShapeAnimFrame*>(def.create_frame(0));
        f->set_shape(&second);
        f->setoffset(0, 0, 0.5f);
        e = new_linked<Vemo3DShapeAnim>(world.get());
        e->set_anim_def(&def);
    }
    // The renderer's log is not cleared here, so a caller that draws twice with one renderer
    // clears rec.log itself between the draws.
    std::vector<RecordedCall> draw(RecordingRenderer& rec) {
        VemoRenderHTransform h;
        e->compute_hxform(h, h);
        e->render(&rec, h, M4::identity(), M4::identity(), VemoLightList{}, nullptr, 0);
        std::vector<RecordedCall> out;
        for (const auto& c : rec.log)
            if (c.op == "draw_shape") out.push_back(c);
        return out;
    }
};

TEST(ShapeAnim, DrawsTheCurrentFramesShape) {
    ShapeScene s;
    RecordingRenderer rec;
    EXPECT_TRUE(s.draw(rec).empty()) << "no shape before the first update";
    s.e->update_logic(1);
    EXPECT_EQ(s.e->get_shape(), &s.first);
    std::vector<RecordedCall> d = s.draw(rec);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].objects, std::vector<const void*>{&s.first});
    EXPECT_FALSE(d[0].override_list.has_value());
    // 1 + 40 = 41 ms passes the first frame's 40 ms, so the second frame becomes current.
    s.e->update_logic(40);
    EXPECT_EQ(s.e->get_shape(), &s.second);
    float dx = 0, dy = 0, dz = 0;
    s.e->get_dynamic_offset(dx, dy, dz);
    EXPECT_EQ(dz, 0.5f);
    rec.log.clear();
    d = s.draw(rec);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].objects, std::vector<const void*>{&s.second});
    EXPECT_EQ(s.first.db_locked_count, 1);   // its frame's
    EXPECT_EQ(s.second.db_locked_count, 2);  // its frame's and the element's
}

TEST(ShapeAnim, PicksTheCurrentFramesShape) {
    ShapeScene s;
    s.e->update_logic(1);
    VemoPickRequest request;
    request.mode = 0;
    RecordingRenderer rec;
    rec.pick_mode = &request;
    rec.pick_hits = {VemoPickHit{0, -0.5f, 0.25f}};
    s.draw(rec);
    ASSERT_EQ(request.results.size(), 1u);
    EXPECT_EQ(request.results[0].element, s.e);
    EXPECT_EQ(request.results[0].shape, &s.first);
}

TEST(ShapeAnim, ADeletedShapeLeavesTheElementAndTheFrames) {
    ShapeScene s;
    s.e->update_logic(1);
    s.e->update_logic(40);
    // At 41 ms the second frame is current, so its shape is both the element's and that frame's,
    // and both lose it.
    s.e->unlink_shape_from_structure(&s.second);
    EXPECT_EQ(s.e->get_shape(), nullptr);
    EXPECT_EQ(static_cast<Vemo3DShapeAnimFrame*>(s.def.frame_at(0, 1))->shape, nullptr);
    EXPECT_EQ(static_cast<Vemo3DShapeAnimFrame*>(s.def.frame_at(0, 0))->shape, &s.first);
    EXPECT_EQ(s.second.db_locked_count, 0);
    // At 42 ms the second frame is still current, and it now has no shape.
    s.e->update_logic(1);
    EXPECT_EQ(s.e->get_shape(), nullptr);
    // At 81 ms both 40 ms frames have passed, so play is back on the first frame, whose shape was
    // kept.
    s.e->update_logic(39);
    EXPECT_EQ(s.e->get_shape(), &s.first);
}

TEST(ShapeAnim, PausesAndDropsItsDefinition) {
    ShapeScene s;
    s.e->update_logic(1);
    s.e->pause(true);
    EXPECT_EQ(s.e->pause_count, 1);
    EXPECT_EQ(s.e->anim_pause_count, 1);
    // While paused, 100 ms move no frame, so the first frame's shape stays.
    s.e->update_logic(100);
    EXPECT_EQ(s.e->get_shape(), &s.first);
    s.e->pause(false);
    s.e->unlink_animdef_from_structure(&s.def);
    EXPECT_EQ(s.e->animdef, nullptr);
    EXPECT_EQ(s.def.db_locked_count, 0);
    s.e->update_logic(1);
    EXPECT_EQ(s.e->get_shape(), nullptr) << "without a definition the element shows no shape";
}

}  // namespace
