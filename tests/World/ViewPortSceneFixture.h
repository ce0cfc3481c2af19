// A window with one target of a renderer that hears the frame clock, and a world with one layer
// that tests and writes depth, whose viewport (bounds 100, 50, 500, 350) is bound to it, with two scripted elements hit at
// depths 0.2 and 0.6; what the elements hear goes to one log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Application/VemoEvent.h"
#include "Application/VemoWindow.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "ViewPortFixtures.h"
#include "WorldFixtures.h"
#include "World/VemoViewPort.h"
#include "fakes/FakeRenderTarget.h"

class ViewPortSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_world_statics();
        renderer = std::make_unique<VemoRenderer>(nullptr, nullptr, 0);
        window = new_window();
        new_scene();
    }
    // A new world with the viewport and the two elements; an old one goes with its viewport.
    void new_scene() {
        world = world_with_layers(1);
        // The depth test decides between the elements, not the order they are drawn in.
        layer_at(*world, 0)->layer_flags |= vrx_Layer_ZTest | vrx_Layer_ZWrite;
        vp = new_viewport(world.get(), &top, window);
        near_one = add(world.get(), 1, 0.2f);
        far_one = add(world.get(), 2, 0.6f);
    }
    void TearDown() override {
        world.reset();  // deletes the viewport, which leaves top's chain and its window
        delete window;
        renderer.reset();
        reset_world_statics();
    }
    VemoWindow* new_window() {
        auto* w = new VemoWindow(nullptr);
        w->left = 20;
        w->top = 40;
        w->width = 800;
        w->height = 600;
        w->engine_links.push_back(VemoWin2Engine{nullptr, renderer.get(), new FakeRenderTarget(renderer.get())});
        VemoSupervisor::main_supervisor = nullptr;
        return w;
    }
    static VemoViewPort* new_viewport(VemoWorld* in, VemoSupervisor* supervisor, VemoWindow* on) {
        auto* v = new VemoViewPort(supervisor);
        v->link(in);
        VemoRect r{100, 50, 500, 350};
        v->setbounds(&r);
        v->link_window(on);
        return v;
    }
    ScriptedElement* add(VemoWorld* in, VemoLong id, float z) {
        auto* e = new ScriptedElement(&log, id);
        e->link(in);
        e->hits = {hit_at(z)};
        return e;
    }
    ScriptedElement* add(VemoLong id, float z) { return add(world.get(), id, z); }
    static VemoEvent mouse_event(vrx_EventType type, VemoWindow* in, VemoLong h, VemoLong v) {
        VemoEvent e{};
        e.type = type;
        e.local_h = h;
        e.local_v = v;
        e.window = in;
        return e;
    }
    // The log as "<id> <call>".
    std::vector<std::string> ops() const {
        std::vector<std::string> out;
        for (const ElementCall& c : log) out.push_back(std::to_string(c.id) + ' ' + c.op);
        return out;
    }

    std::vector<ElementCall> log;
    std::unique_ptr<VemoRenderer> renderer;
    VemoWindow* window = nullptr;
    std::unique_ptr<VemoWorld> world;
    ChainTop top;
    VemoViewPort* vp = nullptr;
    ScriptedElement* near_one = nullptr;
    ScriptedElement* far_one = nullptr;
};
