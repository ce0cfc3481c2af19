// Renderers, render targets and ports: ownership and the order of their deletion messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Core/VemoMessageIds.h"
#include "Engines/VemoVideoEngine.h"
#include "ErrorIdOf.h"
#include "Graphics/Renderers/VemoGLRenderer.h"
#include "Graphics/Renderers/VemoRenderPort.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "Graphics/Renderers/VemoVRXRenderer.h"
#include "World/Anim/VemoAnimPeriodical.h"
#include "fakes/MessageRecorder.h"
#include "fakes/ScriptedListener.h"

namespace {

using Messages = std::vector<VemoLong>;

bool hears(VemoBroadcaster& broadcaster, VemoListener* listener) {
    for (VemoListener* l : broadcaster.listeners)
        if (l == listener) return true;
    return false;
}

// A port that logs its renders and what pick request its renderer serves at that moment; a
// test may give it work to do while it renders.
struct LoggingPort : VemoRenderPort {
    LoggingPort(VemoRenderTarget* target, std::string name, std::vector<std::string>* log)
        : VemoRenderPort(target), name(std::move(name)), log(log) {}
    // Appends the port's name to the shared log first, so the log keeps render order even when
    // while_rendering then deletes ports, targets or the renderer.
    void render() override {
        log->push_back(name);
        // Snapshots the renderer's pick request at the moment of rendering, since the renderer
        // clears it once the frame ends; a target with no renderer leaves the earlier snapshot in
        // place.
        if (target->renderer != nullptr) seen_request = target->renderer->pick_request;
        // Runs last, after the port has used its own fields, because the callback may delete this
        // very port.
        if (while_rendering) while_rendering();
    }
    std::string name;
    std::vector<std::string>* log;
    VemoPickRequest* seen_request = nullptr;
    std::function<void()> while_rendering;
};

// Raises from inside a render so a test can check what the renderer undoes when a frame is cut
// short.
struct RaisingPort : VemoRenderPort {
    using VemoRenderPort::VemoRenderPort;
    void render() override { VEMO_RAISE(vrx_Err_OutOfRange); }
};

// Gives a distinct non-null pointer that is the same on every call, so tests can compare the
// request a port saw with the one they passed in.
VemoPickRequest* some_request() {
    static int request;  // identity only, never dereferenced
    return reinterpret_cast<VemoPickRequest*>(&request);
}

// Leaves the class-wide port filter empty, as every test expects it, whatever the test did.
struct FilterCleaner {
    // Runs even when an ASSERT returns early from the test, so a filter set by one test never
    // limits the ports a later test renders.
    ~FilterCleaner() { VemoRenderTarget::render_only_these_ports().clear(); }
};

TEST(VemoRenderer, HearsTheFrameClockAndIsHeardByItsVideoEngine) {
    VemoVideoEngine engine(vrx_Engine_Platform, nullptr);
    VemoRendererDef def;
    VemoAnimPeriodical* clock = VemoAnimPeriodical::get_anim_periocial();
    ASSERT_NE(clock, nullptr);
    // The clock is one shared object: a second call returns the same pointer, so the renderer's
    // subscription can be checked on it.
    EXPECT_EQ(VemoAnimPeriodical::get_anim_periocial(), clock);
    {
        VemoRenderer renderer(&engine, &def, 0);
        EXPECT_EQ(renderer.video_engine, &engine);
        EXPECT_EQ(renderer.pick_request, nullptr);
        EXPECT_TRUE(renderer.targets.empty());
        EXPECT_TRUE(hears(renderer, &engine));
        EXPECT_TRUE(hears(clock->render_broadcaster, &renderer));
        EXPECT_FALSE(hears(clock->update_broadcaster, &renderer));
    }
    // The renderer's destructor takes it off the clock; this relies on no earlier test leaving a
    // listener on the shared broadcaster.
    EXPECT_TRUE(clock->render_broadcaster.listeners.empty());
}

TEST(VemoRenderer, DeletionAnnouncesTheRendererThenEachTargetAfterItsPorts) {
    VemoVideoEngine engine(vrx_Engine_Platform, nullptr);
    VemoRendererDef def;
    Messages log;
    // All four recorders append to the one log, so the final check pins the interleaving of
    // messages across objects rather than who heard which.
    MessageRecorder on_renderer(&log), on_first(&log), on_second(&log), on_port(&log);
    auto* renderer = new VemoRenderer(&engine, &def, 0);
    renderer->addlistener(&on_renderer);
    VemoRenderTarget* first = renderer->new_target();
    VemoRenderTarget* second = renderer->new_target();
    EXPECT_EQ(renderer->targets, (std::list<VemoRenderTarget*>{first, second}));
    EXPECT_EQ(first->renderer, renderer);
    EXPECT_EQ(first->window, nullptr);
    EXPECT_EQ(first->engine_id, 0);
    first->addlistener(&on_first);
    second->addlistener(&on_second);
    auto* port = new VemoRenderPort(first);
    port->addlistener(&on_port);
    EXPECT_EQ(first->ports, (std::list<VemoRenderPort*>{port}));
    // ORing the four sides gives 0 only when each side is 0, so one check covers a new port's
    // empty bounds.
    EXPECT_EQ(port->bounds.left | port->bounds.top | port->bounds.right | port->bounds.bottom, 0);

    // Expected order: the renderer's own notice, then for each target in list order its target
    // notice, its port's notice and an engine notice.
    delete renderer;
    EXPECT_EQ(log, (Messages{vrsg_RendererDeleted, vrsg_RenderTargetDeleted, vrsg_RenderPortDeleted,
                             vrsg_EngineDeleted, vrsg_RenderTargetDeleted, vrsg_EngineDeleted}));
}

TEST(VemoRenderTarget, ADeletedTargetLeavesItsRendererAndAStandAloneOneHasNone) {
    VemoVideoEngine engine(vrx_Engine_Platform, nullptr);
    VemoRendererDef def;
    VemoRenderer renderer(&engine, &def, 0);
    VemoRenderTarget* first = renderer.new_target();
    VemoRenderTarget* second = renderer.new_target();
    VemoRenderTarget* third = renderer.new_target();
    delete second;
    EXPECT_EQ(renderer.targets, (std::list<VemoRenderTarget*>{first, third}));

    // The base's context hooks do nothing.
    first->erase_context();
    first->update_context();
    EXPECT_EQ(renderer.targets.size(), 2u);

    // A target built from an engine id alone belongs to no renderer, and a port made on it leaves
    // the port list again when deleted.
    VemoRenderTarget alone(vrx_Engine_SoftwareTarget);
    EXPECT_EQ(alone.renderer, nullptr);
    EXPECT_EQ(alone.engine_id, vrx_Engine_SoftwareTarget);
    auto* port = new VemoRenderPort(&alone);
    delete port;
    EXPECT_TRUE(alone.ports.empty());
    // A target made with a null renderer is put on no renderer's list, which renderer_listed
    // records.
    VemoRenderTarget orphan(nullptr, vrx_Engine_OpenGLTarget, nullptr);
    EXPECT_EQ(orphan.renderer, nullptr);
    EXPECT_FALSE(orphan.renderer_listed);
}

TEST(VemoVRXRenderer, WantsADepthBufferExactlyWhenOneWasAskedFor) {
    VemoVideoEngine engine(vrx_Engine_Platform, nullptr);
    VemoRendererDef def;
    const struct {
        uint16_t request;
        bool wanted;
    } cases[] = {{0, false}, {1, true}, {2, true}, {0x10, true}, {0xFFFF, true}};
    for (const auto& c : cases) {
        VemoVRXRenderer renderer(&engine, &def, c.request);
        EXPECT_EQ(renderer.zbuffer_wanted, c.wanted) << c.request;
    }
}

TEST(VemoGLRenderer, AnEngineWithoutAModeRaises46AndAnnouncesTheHalfMadeRenderer) {
    // The portable engine has no current mode, as an unlinked one.
    VemoVideoEngine engine(vrx_Engine_Platform, nullptr);
    VemoRendererDef def;
    def.type = 3;
    EXPECT_EQ(error_id_of([&] { VemoGLRenderer renderer(&engine, &def, 2); }), vrx_Err_NoVideoCardLinked);
    // After the raise the shared clock has no render listener left, so the renderer that failed
    // mid-construction did not stay subscribed.
    EXPECT_TRUE(VemoAnimPeriodical::get_anim_periocial()->render_broadcaster.listeners.empty());
}

TEST(VemoRenderer, OnlyTheFrameMessageRendersAndItsPickRequestLastsOneFrame) {
    VemoVideoEngine engine(vrx_Engine_Platform, nullptr);
    VemoRendererDef def;
    VemoRenderer renderer(&engine, &def, 0);
    std::vector<std::string> log;
    VemoRenderTarget* target = renderer.new_target();
    auto* port = new LoggingPort(target, "port", &log);
    // None of these messages, known or not, renders a port or keeps the request pointer passed as
    // data.
    for (const VemoLong message : {vrsg_UpdateLogic, vrsg_RenderPortDraw, vrsg_RenderTargetDeleted,
                                   vrsg_RendererDeleted, vrsg_EngineDeleted, VemoLong(0), VemoLong(605)}) {
        renderer.listen_to_message(message, some_request());
        EXPECT_TRUE(log.empty()) << message;
        EXPECT_EQ(renderer.pick_request, nullptr) << message;
    }
    // The frame message renders each port with its data as the renderer's pick request, then sets
    // the request back to null when the frame is done.
    renderer.listen_to_message(vrsg_RenderFrame, some_request());
    EXPECT_EQ(log, (std::vector<std::string>{"port"}));
    EXPECT_EQ(port->seen_request, some_request());
    EXPECT_EQ(renderer.pick_request, nullptr);
    // A null request reaches the port as null, overwriting the snapshot from the previous frame.
    renderer.listen_to_message(vrsg_RenderFrame, nullptr);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(port->seen_request, nullptr);
}

TEST(VemoRenderer, TheFrameClockDrivesItsFramesAndPicks) {
    VemoAnimPeriodical::replace_anim_periocial(nullptr);
    VemoAnimPeriodical* clock = VemoAnimPeriodical::get_anim_periocial();
    VemoRendererDef def;
    // Renderers built without a video engine still hear the clock: spend_time renders both, in the
    // order they were made.
    VemoRenderer first(nullptr, &def, 0), second(nullptr, &def, 0);
    std::vector<std::string> log;
    auto* a = new LoggingPort(first.new_target(), "a", &log);
    auto* b = new LoggingPort(second.new_target(), "b", &log);
    clock->spend_time();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    // The clock's static picking mode becomes each renderer's pick request for that one frame; it
    // is reset straight after so later frames and tests do not pick.
    VemoAnimPeriodical::picking_mode = some_request();
    clock->spend_time();
    VemoAnimPeriodical::picking_mode = nullptr;
    EXPECT_EQ(a->seen_request, some_request());
    EXPECT_EQ(b->seen_request, some_request());
    EXPECT_EQ(first.pick_request, nullptr);
    EXPECT_EQ(second.pick_request, nullptr);
}

TEST(VemoRenderer, APickRequestIsClearedWhenATargetRaisesAndWhenThereIsNoTarget) {
    VemoRendererDef def;
    VemoRenderer empty(nullptr, &def, 0);
    empty.listen_to_message(vrsg_RenderFrame, some_request());
    EXPECT_EQ(empty.pick_request, nullptr);

    VemoRenderer renderer(nullptr, &def, 0);
    new RaisingPort(renderer.new_target());
    EXPECT_EQ(error_id_of([&] { renderer.listen_to_message(vrsg_RenderFrame, some_request()); }),
              vrx_Err_OutOfRange);
    // The request is cleared even though the render raised through listen_to_message.
    EXPECT_EQ(renderer.pick_request, nullptr);
}

TEST(VemoRenderer, WithoutAVideoEngineItsTargetsHaveNoWindow) {
    VemoRendererDef def;
    Messages log;
    MessageRecorder on_target(&log);
    {
        VemoRenderer renderer(nullptr, &def, 0);
        EXPECT_EQ(renderer.video_engine, nullptr);
        EXPECT_TRUE(renderer.listeners.empty());
        VemoRenderTarget* target = renderer.new_target();
        EXPECT_EQ(target->master_window, nullptr);
        EXPECT_EQ(target->window, nullptr);
        target->addlistener(&on_target);
        new VemoRenderPort(target);
        // A base port draws nothing, so this frame raises no error and sends no message.
        renderer.render();
    }
    // Only the target's recorder is attached: the renderer's destruction makes the target announce
    // its own deletion and then an engine deletion.
    EXPECT_EQ(log, (Messages{vrsg_RenderTargetDeleted, vrsg_EngineDeleted}));
    VemoVRXRenderer software(nullptr, &def, 1);
    EXPECT_TRUE(software.zbuffer_wanted);
    def.type = 3;
    // A GL renderer with no engine at all raises the same no-card error as one on an engine
    // without a current mode.
    EXPECT_EQ(error_id_of([&] { VemoGLRenderer renderer(nullptr, &def, 2); }), vrx_Err_NoVideoCardLinked);
}

TEST(VemoRenderTarget, EachPortIsStillListedWhenItsDeletionGoesOutAndTheTargetsNoticeCameFirst) {
    VemoRendererDef def;
    auto* renderer = new VemoRenderer(nullptr, &def, 0);
    VemoRenderTarget* target = renderer->new_target();
    VemoRenderPort* p1 = target->new_port();
    VemoRenderPort* p2 = target->new_port();
    EXPECT_EQ(target->ports, (std::list<VemoRenderPort*>{p1, p2}));
    std::vector<std::string> seen;
    ScriptedListener on_target("target"), on_p1("p1"), on_p2("p2");
    on_target.on_message = [&](VemoLong message, void*) {
        if (message == vrsg_RenderTargetDeleted)
            seen.push_back("-700 with " + std::to_string(target->ports.size()) + " ports");
    };
    auto port_check = [&](VemoRenderPort* port, const char* name) {
        // The inner lambda copies target, port and name, since the port_check call that made it
        // has returned before any message comes; only the log is shared by reference.
        return [&seen, target, port, name](VemoLong message, void* data) {
            const bool listed =
                std::find(target->ports.begin(), target->ports.end(), port) != target->ports.end();
            seen.push_back(std::string(name) +
                           (message == vrsg_RenderPortDeleted && data == port ? " -702" : " ?") +
                           (listed ? " listed" : " gone"));
        };
    };
    on_p1.on_message = port_check(p1, "p1");
    on_p2.on_message = port_check(p2, "p2");
    target->addlistener(&on_target);
    p1->addlistener(&on_p1);
    p2->addlistener(&on_p2);
    // Expected: the target's notice comes while it still holds both ports, then each port
    // announces itself while still listed, in list order.
    delete renderer;
    EXPECT_EQ(seen, (std::vector<std::string>{"-700 with 2 ports", "p1 -702 listed", "p2 -702 listed"}));
    // Every port announced itself once only.
    EXPECT_EQ(on_p1.heard, 1);
    EXPECT_EQ(on_p2.heard, 1);
}

TEST(VemoRenderTarget, APortDeletedOnItsOwnDeletionNoticeIsNotDeletedTwice) {
    VemoRenderTarget* target = new VemoRenderTarget(vrx_Engine_SoftwareTarget);
    VemoRenderPort* doomed = target->new_port();
    VemoRenderPort* other = target->new_port();
    ScriptedListener deleter("deleter"), on_other("other");
    deleter.on_message = [&](VemoLong message, void* data) {
        // Deletes the very port being announced, from inside its own deletion notice.
        if (message == vrsg_RenderPortDeleted) delete static_cast<VemoRenderPort*>(data);
    };
    doomed->addlistener(&deleter);
    other->addlistener(&on_other);
    // The target must not delete or announce that port again, and the other port is still
    // announced once.
    delete target;
    EXPECT_EQ(deleter.heard, 1);
    EXPECT_EQ(on_other.heard, 1);
}

TEST(VemoRenderTarget, RenderOnlyThesePortsFiltersByIdentityInTheTargetsOrder) {
    FilterCleaner cleaner;
    VemoRendererDef def;
    VemoRenderer renderer(nullptr, &def, 0);
    std::vector<std::string> log;
    VemoRenderTarget* mine = renderer.new_target();
    VemoRenderTarget* other = renderer.new_target();
    auto* a = new LoggingPort(mine, "a", &log);
    auto* b = new LoggingPort(mine, "b", &log);
    auto* c = new LoggingPort(mine, "c", &log);
    auto* x = new LoggingPort(other, "x", &log);
    const struct {
        std::list<VemoRenderPort*> only;
        std::vector<std::string> rendered;  // by the renderer: both targets
    } cases[] = {
        {{}, {"a", "b", "c", "x"}},
        {{b}, {"b"}},
        {{c, a}, {"a", "c"}},     // this target's order, not the filter's
        {{x}, {"x"}},             // only another target's port: this one renders nothing
        {{x, b, x}, {"b", "x"}},  // a port listed twice renders once
    };
    for (const auto& k : cases) {
        // The filter is one list for every target, so it applies to both targets the renderer
        // walks.
        VemoRenderTarget::render_only_these_ports() = k.only;
        log.clear();
        renderer.render();
        EXPECT_EQ(log, k.rendered) << k.only.size();
    }
    // A deleted port leaves the filter; the others stay in it.
    VemoRenderTarget::render_only_these_ports() = {c, x, c};
    // Deleting a port removes every copy of it from the filter: c was listed twice and both
    // entries go.
    delete c;
    EXPECT_EQ(VemoRenderTarget::render_only_these_ports(), (std::list<VemoRenderPort*>{x}));
    delete x;
    EXPECT_TRUE(VemoRenderTarget::render_only_these_ports().empty());
    log.clear();
    renderer.render();  // empty again: every port
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

TEST(VemoRenderTarget, PortsAndTargetsMayGoWhileTheyRender) {
    VemoRendererDef def;
    std::vector<std::string> log;

    // A port deletes the next port and itself: the walk goes on with what is left.
    {
        VemoRenderer renderer(nullptr, &def, 0);
        VemoRenderTarget* target = renderer.new_target();
        auto* a = new LoggingPort(target, "a", &log);
        auto* b = new LoggingPort(target, "b", &log);
        new LoggingPort(target, "c", &log);
        // a deletes b, the next port, and then itself; the walk must use neither afterwards and
        // still reach c.
        a->while_rendering = [a, b] {
            delete b;
            delete a;
        };
        renderer.render();
        EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
        EXPECT_EQ(target->ports.size(), 1u);  // the walk took the dead entries out
        log.clear();
        renderer.render();
        EXPECT_EQ(log, (std::vector<std::string>{"c"}));
    }
    log.clear();

    // A port deletes its own target: the renderer renders the next target.
    {
        VemoRenderer renderer(nullptr, &def, 0);
        VemoRenderTarget* first = renderer.new_target();
        VemoRenderTarget* second = renderer.new_target();
        auto* a = new LoggingPort(first, "a", &log);
        new LoggingPort(first, "b", &log);
        new LoggingPort(second, "c", &log);
        // Deletes the target being walked; the renderer goes on with the second target and the
        // frame still ends with the request cleared.
        a->while_rendering = [first] { delete first; };
        renderer.listen_to_message(vrsg_RenderFrame, some_request());
        EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
        EXPECT_EQ(renderer.targets, (std::list<VemoRenderTarget*>{second}));
        EXPECT_EQ(renderer.pick_request, nullptr);
    }
    log.clear();

    // A port deletes the renderer in the middle of its frame: nothing of it is touched again.
    {
        auto* renderer = new VemoRenderer(nullptr, &def, 0);
        auto* a = new LoggingPort(renderer->new_target(), "a", &log);
        new LoggingPort(renderer->new_target(), "b", &log);
        // Only a is logged: the second target's port is not rendered once its renderer is gone,
        // and the test never uses the deleted pointer again.
        a->while_rendering = [renderer] { delete renderer; };
        renderer->listen_to_message(vrsg_RenderFrame, some_request());
        EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    }
}

TEST(VemoRenderPort, BoundsAreCopiedAndTheBaseDrawsNothing) {
    VemoRenderTarget target(vrx_Engine_SoftwareTarget);
    VemoRenderPort* port = target.new_port();
    VemoRect r{10, 20, 300, 400};
    port->set_bounds(r);
    // Changing the source after set_bounds leaves the port unchanged, so set_bounds keeps a copy.
    r.left = 99;
    EXPECT_EQ(port->bounds.left, 10);
    EXPECT_EQ(port->bounds.top, 20);
    EXPECT_EQ(port->bounds.right, 300);
    EXPECT_EQ(port->bounds.bottom, 400);
    Messages log;
    MessageRecorder on_port(&log);
    port->addlistener(&on_port);
    port->render();
    // Neither the base port's render nor the target's sends anything to the port's listeners.
    target.render();
    EXPECT_TRUE(log.empty());
    delete port;
    // Deleting the port sends its deletion notice and takes it off the stack target, before the
    // target itself goes.
    EXPECT_EQ(log, (Messages{vrsg_RenderPortDeleted}));
    EXPECT_TRUE(target.ports.empty());
}

}  // namespace
