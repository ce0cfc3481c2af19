// One frame from the frame clock to an element's drawing: the clock's frame reaches the
// renderer, the renderer's target renders its port, the port hands its renderer interface to
// its listener, and that listener draws a world's layer through the render traversal.
#include <gtest/gtest.h>

#include <vector>

#include "Core/VemoMessageIds.h"
#include "Graphics/Renderers/VemoRenderPort.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "World/Anim/VemoAnimPeriodical.h"
#include "WorldFixtures.h"
#include "fakes/RecordingRenderer.h"

namespace {

// A back end's port in its simplest form: its interface answers the renderer's pick request and
// goes to the listeners while the port renders.
struct InterfacePort : VemoRenderPort {
    using VemoRenderPort::VemoRenderPort;
    void render() override {
        ri.pick_mode = target->renderer->pick_request;
        broadcast_message(vrsg_RenderPortDraw, static_cast<VemoRendererInterface*>(&ri));
    }
    RecordingRenderer ri;
};

// Draws a point with its id, so the log shows it was drawn.
struct PointElement : VemoElement {
    void render_geometry(VemoRendererInterface* ri, const VemoMatrix_4x4& model_view, const VemoMatrix_4x4&,
                         const VemoMatrix_4x4&, const VemoLightList&, uint16_t) override {
        VemoMatrix_4x4 m = model_view;
        ri->set_model_view(m);
        std::vector<VemoRenderVertex> v(1);
        v[0].position = Vemo3DPoint(float(its_id), 0.0f, 0.0f);
        ri->draw(v, vrx_RenderDraw_Points);
    }
};

// What a viewport does with the port's interface: draws the elements of one layer.
struct LayerDrawer : VemoListener {
    explicit LayerDrawer(VemoLayer* layer) : layer(layer) {}
    void listen_to_message(VemoLong message, void* data) override {
        if (message != vrsg_RenderPortDraw) return;
        auto* ri = static_cast<VemoRendererInterface*>(data);
        seen_pick = ri->get_pick_mode();
        const VemoLightList lights;
        for (VemoElement* e : layer->elements) {
            VemoRenderHTransform h;
            e->compute_hxform(h, h);
            e->render(ri, h, VemoMatrix_4x4::identity(), VemoMatrix_4x4::identity(), lights, nullptr, 0);
        }
    }
    VemoLayer* layer;
    VemoPickRequest* seen_pick = nullptr;
};

TEST(FrameFlow, AFrameOfTheClockDrawsTheElementsOfALayerThroughAPort) {
    VemoAnimPeriodical::replace_anim_periocial(nullptr);
    auto world = world_with_layers(2);
    auto* drawn = new_linked<PointElement>(world.get(), 7);  // joins the last layer
    new_linked<PointElement>(world.get(), 8)->link_layer(layer_at(*world, 0));
    drawn->x = 3.0f;
    VemoAnimPeriodical* clock = VemoAnimPeriodical::get_anim_periocial();
    EXPECT_EQ(clock->update_broadcaster.listeners, (std::list<VemoListener*>{world.get()}));

    VemoRendererDef* no_def = nullptr;
    VemoRenderer renderer(nullptr, no_def, 0);
    auto* port = new InterfacePort(renderer.new_target());
    LayerDrawer viewport(layer_at(*world, 1));
    port->addlistener(&viewport);

    clock->spend_time();
    ASSERT_EQ(port->ri.ops({"draw"}).size(), 1u);
    EXPECT_EQ(port->ri.log.back().vertices[0].position.x, 7.0f);
    ASSERT_EQ(port->ri.model_views().size(), 1u);
    EXPECT_EQ(port->ri.model_views()[0].m[3][0], 3.0f);
    EXPECT_EQ(viewport.seen_pick, nullptr);

    // A picking frame carries its request down to the interface the viewport draws through.
    int request = 0;
    VemoAnimPeriodical::picking_mode = reinterpret_cast<VemoPickRequest*>(&request);
    clock->spend_time();
    VemoAnimPeriodical::picking_mode = nullptr;
    EXPECT_EQ(viewport.seen_pick, reinterpret_cast<VemoPickRequest*>(&request));
    EXPECT_EQ(renderer.pick_request, nullptr);
}

TEST(FrameFlow, EveryWorldListensToTheClocksLogicUpdatesForItsLifetime) {
    VemoAnimPeriodical::replace_anim_periocial(nullptr);
    VemoAnimPeriodical* clock = VemoAnimPeriodical::get_anim_periocial();
    {
        VemoWorld first, second;
        EXPECT_EQ(clock->update_broadcaster.listeners, (std::list<VemoListener*>{&first, &second}));
        EXPECT_TRUE(clock->render_broadcaster.listeners.empty());
        // A new clock takes the worlds over.
        auto* fresh = new VemoAnimPeriodical;
        VemoAnimPeriodical::replace_anim_periocial(fresh);
        EXPECT_EQ(fresh->update_broadcaster.listeners, (std::list<VemoListener*>{&first, &second}));
        clock = fresh;
    }
    EXPECT_TRUE(clock->update_broadcaster.listeners.empty());
}

}  // namespace
