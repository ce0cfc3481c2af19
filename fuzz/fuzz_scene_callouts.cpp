// The whole kind of call out: a random scene whose program code, at every place the engine calls
// it and then goes on (the sites listed in SceneCallouts.h), may delete or move what it was told
// about, its owner, its window, its world, its viewport, port, target, renderer or engine, close
// a window, rebuild the menus, run a modal loop (passes of the periodicals), or stop the
// broadcast with its aborted flag.
//
// The scene: two windows (of the program's own kind, or document windows of the platform's,
// which a resize lays out again), each with menus, a listener, an input engine of its own and a
// render target of one renderer; two worlds whose input engines belong to the windows; four
// viewports, two of them in one chain with viewports of the other world, each activating on a
// click or not; elements of every widget kind with listeners; event filters, listeners of the
// frame clock, the ports, the targets and the renderer; elements the program holds as a database
// lock holds them; animated elements whose frame step and choice of the next frame are the
// program's, playing definitions whose frames come and go and which may be deleted under them;
// masters of engine caches whose caches, of the program's kind, refresh with program code.
// Video engines of the program's own come and go: a window shows one (taking a target of its
// renderer), the engine selects another renderer or none, the window lets it go, the engine or
// its renderer is deleted. The platform's engine may select its OpenGL renderer: windows with a
// system window then draw their viewports with OpenGL (Mesa's software rasteriser on SDL's
// offscreen driver, no display needed), and the program may pull down such a window's menu,
// which lies over a frame drawn at that moment. A host that owns its OpenGL context (a view of an
// application framework) draws and picks viewports through host-context targets, each
// viewport's drawing ending with the host's own, which may do anything, drawing again included.
// The events: presses and releases in the content and the menu bar, keys (letters, Return,
// Backspace, arrows, Tab, Delete, command keys of the menus) and their release, updates,
// activations, close requests, moves, resizes, suspend and resume, world updates, mouse tracking,
// frames, passes of the periodicals, and the mouse moving with its button down or up, which drags
// the knob of a slider or scroller the program has laid out.
//
// The cases added later (video engines, the mouse moving, laying out sliders and scrollers) are
// chosen by the byte values that a choice among the earlier cases left over (choose()), so that
// the inputs of before mean what they meant.
//
// It stops on any touch of a freed object (ASan), and, unless VEMO_SCENE_FUZZ_ONCE=0, on a wrong
// delivery: an element updated twice in one world update (passes a modal loop runs within it
// counted in), clicked twice by one press, a key
// typed twice, a report or message naming a deleted element or window, a press clicking the
// scene of another window, a world's mouse tracking told to an element of another world or
// picked in another world or, undisturbed,
// never picked though a viewport of that world stands in the active chain, or a press into the
// focused field that takes its focus away. VEMO_SCENE_FUZZ_SKIP leaves some of these checks
// out, so that one wrong delivery on the old code does not hide the others: w (the window of a
// press), t (the world of a tracking pick, and that it is picked), f (the focus of a press into
// the holder), k (every key whose press was told released once, after errors too), h (a local
// handler that lost the keys told so, after errors too).
//
// Program code may also raise the engine's error (act 27), which the main loop catches before the
// program goes on: between events every list and guard is whole and no viewport keeps a window
// that is gone; after a host's frame, raised or not, its target's bracket is closed, nothing
// picks, the viewport keeps no request and the pick names no deleted element.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Application/VemoEasyDisplay.h"
#include "Application/VemoEvent.h"
#include "Application/VemoEventManager.h"
#include "Application/VemoFullscreenWindow.h"
#include "Application/VemoMonitorMap.h"
#include "Application/VemoMenu.h"
#include "Application/VemoSingleWindow.h"
#include "Application/VemoWindow.h"
#include "Core/VemoError.h"
#include "Core/VemoLifeGuard.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoPeriodical.h"
#include "Core/VemoSupervisor.h"
#include "Core/VemoTimeCounter.h"
#include "Engines/VemoInputEngine.h"
#include "Engines/VemoVideoEngine.h"
#include "Graphics/Core/VemoOffscreenBuffer.h"
#include "Graphics/Renderers/VemoGLRenderPort.h"
#include "Graphics/Renderers/VemoPureGLRenderTarget.h"
#include "Graphics/Renderers/VemoRenderPort.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "OS/Linux/Application/VemoAppleEvent.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"
#include "OS/Linux/Core/VemoLnxHideMBar.h"
#include "OS/Linux/Engines/VemoLnxVideoEngine.h"
#include "OS/Linux/Platform/VemoLnxGL.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "OS/Linux/Platform/VemoLnxSDLWindow.h"
#include "SceneFuzzTools.h"
#include "Engines/VemoEngineImpMaster.h"
#include "Engines/VemoEngineImpSlave.h"
#include "World/Anim/VemoAnimPeriodical.h"
#include "World/Anim/VemoCanvasAnim.h"
#include "World/Anim/VemoCanvasAnimDef.h"
#include "World/VemoCanvasButton.h"
#include "World/VemoFocus.h"
#include "World/VemoLayer.h"
#include "World/VemoMetaElement.h"
#include "World/VemoMouseTrackPick.h"
#include "World/VemoPickRequest.h"
#include "World/VemoRadioGroup.h"
#include "World/VemoScroller.h"
#include "World/VemoSlider.h"
#include "World/VemoStdButton.h"
#include "World/VemoStringField.h"
#include "World/VemoViewPort.h"
#include "World/VemoWorld.h"
#include "fakes/FakeRenderTarget.h"
#include "fakes/VemoFakeDisplays.h"
#include "fakes/VemoFakeEventSource.h"
#include "fakes/VemoFakeFixedFont.h"
#include "fakes/VemoFakeGLProbe.h"

namespace {

// The messages the widgets send: each names the widget.
constexpr VemoLong msg_ButtonClick = 0x43420001;
constexpr VemoLong msg_ButtonDown = 0x43420002;
constexpr VemoLong msg_FieldDone = 0x43420003;
constexpr VemoLong msg_SliderValue = 0x43420004;
constexpr VemoLong msg_ScrollerValue = 0x43420005;

// Menus: File with two command keys, Edit with one; the commands climb the chain.
const VemoMenu menu_table[] = {
    {vrc_MenuAboutItem, "About", vrsg_About, 0, 0},
    {vrc_MenuTitle, "File", 0, 0, 0},
    {vrc_MenuItem, "New", vrsg_New, 'n', 0},
    {vrc_MenuItem, "Close", vrsg_Close, 'w', 0},
    {vrc_MenuSeparator, nullptr, 0, 0, 0},
    {vrc_MenuItem, "Save", vrsg_Save, 's', 0},
    {vrc_MenuTitle, "Edit", 0, 0, 0},
    {vrc_MenuItem, "Open", vrsg_Open, 'o', 0},
    {vrc_MenuEnd, nullptr, 0, 0, 0},
};
const VemoMenu short_menu_table[] = {
    {vrc_MenuTitle, "File", 0, 0, 0},
    {vrc_MenuItem, "New", vrsg_New, 'n', 0},
    {vrc_MenuEnd, nullptr, 0, 0, 0},
};

// ---- the input ----

using namespace scene_fuzz;

// ---- what is alive ----

class Window;
class World;

std::unordered_set<const void*> live_elements;  // every element, as an element and as its widget
std::vector<VemoElement*> elements;             // every element made here, in making order
std::vector<World*> worlds;
std::vector<VemoWindow*> windows;  // the program's own windows and its document windows
std::vector<VemoViewPort*> viewports;
std::vector<VemoMessagePort*> handlers;  // local handlers, deletable
std::vector<VemoAbstractButton*> radios;
std::vector<VemoElement*> radio_elements;      // the same buttons as elements
std::vector<VemoInputEngine*> engines;         // every input engine alive
std::vector<VemoVideoEngine*> video_engines;   // every video engine alive
std::vector<VemoRenderTarget*> targets;        // every render target alive
std::vector<VemoAnimDef*> anim_defs;           // every animation definition alive
std::vector<VemoEngineImpMaster*> masters;     // every engine cache master alive
std::vector<VemoEngineImpSlave*> slaves;       // every cache of the program's kind alive
std::vector<VemoPureGLRenderTarget*> host_targets;  // every host-context target alive
int host_frames = 0;                           // frames of host-context targets running
// Locks the program holds on elements, in the order it took the first lock on each (an order of
// addresses would choose among them differently from run to run).
std::vector<std::pair<VemoElement*, int>> held;
VemoRenderer* renderer = nullptr;              // null once deleted
VemoListener* program_listener = nullptr;      // the program's listener of everything
uint64_t world_pass = 0;                       // one per world update
int forwarding = 0;     // instances forwarding an update: those may update an element again
int modal_depth = 0;    // modal loops running
uint64_t acts = 0;      // things program code did, counted
uint64_t event_serial = 0;
VemoWindow* press_window = nullptr;  // the window of the press or release read last
int fields_clicked = 0;              // fields pressed by the press being handled
World* tracking_world = nullptr;     // the world whose mouse tracking runs
bool tracking_served = false;        // a viewport served the pick of the tracking that runs
uint64_t track_acts = ~uint64_t(0);  // acts counted when the last tracking pick was served, if none came during it
uint64_t raised = 0;                 // errors program code raised
bool pressing = false;               // the record read last is a key press (not a repeat) not told yet
uint64_t presses_told = 0;           // key presses told to the program, and releases
uint64_t releases_told = 0;
uint64_t replaced_told = 0;          // vrsg_LocalHandlerReplaced heard by local handlers
const bool check_once = [] {
    const char* v = std::getenv("VEMO_SCENE_FUZZ_ONCE");
    return v == nullptr || v[0] != '0';
}();
// Whether a check named by a letter of VEMO_SCENE_FUZZ_SKIP is made.
bool checks(char letter) {
    static const char* const skip = std::getenv("VEMO_SCENE_FUZZ_SKIP");
    return check_once && (skip == nullptr || std::strchr(skip, letter) == nullptr);
}
VemoULong now_ms = 0;
VemoULong clock_now() { return now_ms; }

// Puts a value back when the scope ends, whatever program code raised meanwhile.
template <class T>
struct Restore {
    explicit Restore(T& at) : at(at), was(at) {}
    ~Restore() { at = was; }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;
    T& at;
    T was;
};

// One of count cases. The byte values from the last whole multiple of count up, which would
// start the cases over, choose the cases added after them: count, count + 1, ...
unsigned choose(unsigned count) {
    const unsigned b = in.byte();
    const unsigned whole = 256 / count * count;
    return b < whole ? b % count : count + (b - whole);
}

auto hold_of(const void* e) {
    return std::find_if(held.begin(), held.end(), [e](const auto& h) { return h.first == e; });
}
bool is_held(VemoElement* e) { return hold_of(e) != held.end(); }

void check_element(const void* e) {
    if (e != nullptr && live_elements.count(e) == 0) std::abort();  // a report names a dead element
}
void check_window(const VemoWindow* w) {
    if (w != nullptr && !listed(windows, w)) std::abort();
}
void check_report(VemoLong message, void* data) {
    switch (message) {
        case vrsg_MouseDownHit:
        case vrsg_MouseUpHit: {
            const auto* r = static_cast<const VemoPickRequest*>(data);
            check_element(r->nearest.element);
            for (const VemoPickResult& result : r->results) check_element(result.element);
            break;
        }
        case vrsg_WindowRendererChanged:
            check_window(static_cast<const VemoWindow*>(data));
            break;
        case vrsg_Event:
        case vrsg_MouseClick:
        case vrsg_MouseClick_Up:
        case vrsg_KeyDown:
        case vrsg_KeyUp:
            if (data != nullptr) check_window(static_cast<const VemoEvent*>(data)->window);
            break;
        case msg_ButtonClick:
        case msg_ButtonDown:
        case msg_FieldDone:
        case msg_SliderValue:
        case msg_ScrollerValue:
            check_element(data);
            break;
        default:
            break;
    }
}

// Whether an element a pick names was drawn in world w: it belongs to w, or it (or a parent)
// is linked nowhere and shown by an instance drawn in w (which hangs it under itself only while
// it draws), perhaps through instances shown by instances.
bool shown_in(const VemoElement* e, const VemoWorld* w) {
    std::vector<const VemoElement*> seen, todo{e};
    while (!todo.empty()) {
        const VemoElement* x = todo.back();
        todo.pop_back();
        if (x->its_world == w) return true;
        while (x->its_superelement != nullptr) x = x->its_superelement;
        if (x->its_world != nullptr || listed(seen, x)) continue;
        seen.push_back(x);
        for (VemoElement* m : elements)
            if (auto* instance = dynamic_cast<VemoMetaElement*>(m); instance != nullptr && instance->element == x)
                todo.push_back(instance);
    }
    return false;
}

// What program code does when it is called (below, once the scene's objects are known).
void react(VemoElement* self, VemoListener* listening = nullptr);

// ---- the scene's objects ----

// Every element kind, tracked and reacting; each reports its own hit while picking.
template <class Base>
struct Tracked : Base {
    Tracked() {
        live_elements.insert(static_cast<VemoElement*>(this));
        live_elements.insert(static_cast<Base*>(this));
        elements.push_back(this);
        pickable = in.byte() & 1;
        depth = float(in.byte() % 8) / 8.0f;
        rejects = (in.byte() & 3) == 0;
    }
    ~Tracked() override {
        live_elements.erase(static_cast<VemoElement*>(this));
        live_elements.erase(static_cast<Base*>(this));
        forget(elements, static_cast<VemoElement*>(this));
        if (auto h = hold_of(static_cast<VemoElement*>(this)); h != held.end()) held.erase(h);
    }
    void update_logic(float ms) override {
        // Passes are numbered as they begin: one run within this one (a modal loop's) has a
        // greater number, and an element it updated has had its update of this pass too.
        if (forwarding == 0 && world_pass != 0) {
            if (check_once && updated_in >= world_pass) std::abort();  // updated twice by the walk
            updated_in = world_pass;
        }
        VemoLifeGuard alive(this->life_frames());
        react(this);
        if (alive.died) return;
        const bool instance = std::is_base_of_v<VemoMetaElement, Base>;
        Restore<int> forwarded(forwarding);
        forwarding += instance;
        Base::update_logic(ms);
    }
    void clicked(VemoPickResult* result, bool down) override {
        if (down) {
            if (check_once && clicked_in == event_serial && clicked_world == this->its_world)
                std::abort();  // clicked twice
            clicked_in = event_serial;
            clicked_world = this->its_world;
        }
        // A press or release clicks only the scenes shown in its own window.
        if (checks('w') && press_window != nullptr && listed(windows, press_window) && result != nullptr &&
            result->viewport != nullptr && result->viewport->window != nullptr &&
            result->viewport->window != press_window)
            std::abort();
        VemoLifeGuard alive(this->life_frames());
        react(this);
        if (!alive.died) Base::clicked(result, down);
    }
    void listen_to_message(VemoLong message, void* data) override {
        if (message == vrsg_MouseTrack && data != nullptr) {
            // A world's tracking is picked in that world, and told only to its own elements: one
            // that left the world while it was pressed there follows that world's mouse no more.
            const auto* pick = static_cast<const VemoMouseTrackPick*>(data);
            check_element(pick->nearest.element);
            if (checks('t') && pick->world != nullptr && pick->world != this->its_world) std::abort();
            if (checks('t') && pick->nearest.element != nullptr && acts == track_acts &&
                !shown_in(pick->nearest.element, this->its_world))
                std::abort();
        }
        // The reaction comes after the base's handling: what the message carries may belong to
        // an object the reaction deletes (a port's renderer interface).
        VemoLifeGuard alive(this->life_frames());
        Base::listen_to_message(message, data);
        if (!alive.died && message != vrsg_TakesFocus) react(this);
    }
    // Paused or resumed with its world (act 27), it may do anything.
    void pause(bool on) override {
        Base::pause(on);
        react(this);
    }
    bool validate_closer_hit(VemoPickResult& result, VemoPickSubResult& sub) override {
        return !rejects && Base::validate_closer_hit(result, sub);
    }
    bool render_reject(const VemoMatrix_4x4& mv, const VemoMatrix_4x4& proj, VemoRendererInterface* ri) override {
        if (ri->get_pick_mode() != nullptr) return this->hide_count != 0;
        return Base::render_reject(mv, proj, ri);
    }
    void render_geometry(VemoRendererInterface* ri, const VemoMatrix_4x4&, const VemoMatrix_4x4&,
                         const VemoMatrix_4x4&, const VemoLightList&, uint16_t) override {
        if (VemoPickRequest* const request = ri->get_pick_mode(); request != nullptr && pickable)
            answer_pick(*request, this, depth);
    }
    bool pickable;
    float depth;
    bool rejects;
    uint64_t updated_in = 0;  // no pass yet
    uint64_t clicked_in = ~uint64_t(0);
    VemoWorld* clicked_world = nullptr;
    };

struct Field : Tracked<VemoStringField> {
    void listen_to_message(VemoLong message, void* data) override {
        if (message == vrsg_Event && data != nullptr && static_cast<VemoEvent*>(data)->type == vrx_EventKeyDown &&
            VemoFocus::focus == this) {
            if (check_once && typed_in == event_serial) std::abort();  // one key typed twice
            typed_in = event_serial;
        }
        Tracked<VemoStringField>::listen_to_message(message, data);
    }
    void clicked(VemoPickResult* result, bool down) override {
        if (down) ++fields_clicked;
        Tracked<VemoStringField>::clicked(result, down);
    }
    bool update_message_state(VemoLong command, bool& enabled, bool& checked) override {
        VemoLifeGuard alive(life_frames());
        react(this);
        return !alive.died && Tracked<VemoStringField>::update_message_state(command, enabled, checked);
    }
    uint64_t typed_in = ~uint64_t(0);
};

// Listeners of widgets, windows, engines, ports, targets, the renderer, the clock, the event
// manager and its filters; the deletable ones (local handlers) are listed for the reactions.
struct Listener : VemoListener {
    explicit Listener(bool deletable) {
        if (deletable) handlers.push_back(this);
    }
    ~Listener() override {
        forget(handlers, this);
        // As a program does, the handler that goes stops being the local one.
        if (VemoEventManager* m = VemoEventManager::event_manager; m != nullptr && m->local_message_handler == this)
            m->local_message_handler = nullptr;
    }
    void listen_to_message(VemoLong message, void* data) override {
        check_report(message, data);
        // The key broadcaster has the program's listener alone, and a key goes to it or to the
        // local handler: each press and release is told to one listener.
        if (message == vrsg_KeyDown) presses_told += std::exchange(pressing, false);
        if (message == vrsg_KeyUp) ++releases_told;
        if (message == vrsg_LocalHandlerReplaced) ++replaced_told;
        if (message == vrsg_FilterEvent && (in.byte() & 7) == 0) static_cast<VemoFilterEventRecord*>(data)->handled = true;
        react(nullptr, this);
    }
};

class World : public VemoWorld {
public:
    World() {
        worlds.push_back(this);
        (new VemoLayer)->link(this);
    }
    ~World() override { forget(worlds, this); }
    // A modal loop may update a world within an update: that is a pass of its own, whose walk
    // updates its elements itself even when the loop was run from an instance's forwarded
    // update; the outer one goes on in its own pass.
    void update_logic() override {
        static uint64_t passes = 0;
        Restore<uint64_t> outer(world_pass);
        Restore<int> outer_forwarding(forwarding);
        forwarding = 0;
        world_pass = ++passes;
        VemoWorld::update_logic();
    }
    // A tracking that nothing disturbed is served when a viewport of this world stands in the
    // active chain with a window: the nearest one at or above the main supervisor, or else the
    // nearest below it through viewports.
    void mouse_track() override {
        Restore<World*> outer(tracking_world);
        Restore<bool> outer_served(tracking_served);
        tracking_world = this;
        tracking_served = false;
        const bool expected = checks('t') && expects_serving();
        const uint64_t before = acts;
        VemoLifeGuard alive(life_frames());
        VemoWorld::mouse_track();
        if (!alive.died && expected && acts == before && !tracking_served) std::abort();  // never picked
    }

private:
    bool expects_serving() const {
        auto* const active = dynamic_cast<VemoViewPort*>(VemoSupervisor::main_supervisor);
        if (active == nullptr || input_engine == nullptr || input_engine->on_its_way_out()) return false;
        for (VemoSupervisor* s = active; s != nullptr; s = s->its_supervisor)
            if (auto* v = dynamic_cast<VemoViewPort*>(s); v != nullptr && v->its_world == this)
                return v->window != nullptr;
        std::vector<VemoViewPort*> level{active};
        while (!level.empty()) {
            std::vector<VemoViewPort*> next;
            for (VemoViewPort* v : level)
                for (VemoSupervisor* s : v->supervisor_list)
                    if (auto* sub = dynamic_cast<VemoViewPort*>(s); sub != nullptr) {
                        if (sub->its_world == this) return sub->window != nullptr;
                        next.push_back(sub);
                    }
            level = std::move(next);
        }
        return false;
    }
};

struct ViewPort : Tracked<VemoViewPort> {
    ViewPort() { viewports.push_back(this); }
    ~ViewPort() override { forget(viewports, this); }
    void listen_to_message(VemoLong message, void* data) override {
        if (message != vrsg_MouseTrackPick || data == nullptr) {
            Tracked<VemoViewPort>::listen_to_message(message, data);
            return;
        }
        const uint64_t before = acts;
        Tracked<VemoViewPort>::listen_to_message(message, data);
        track_acts = acts == before ? acts : ~uint64_t(0);
    }
    // The viewport that serves a world's tracking shows that world.
    void mouse_track(VemoMouseTrackPick* t) override {
        if (checks('t') && t != nullptr && tracking_world != nullptr && listed(worlds, tracking_world) &&
            its_world != static_cast<VemoWorld*>(tracking_world))
            std::abort();
        if (t != nullptr && window != nullptr) tracking_served = true;
        Tracked<VemoViewPort>::mouse_track(t);
    }
    // Drawn by a host-context target, the viewport ends with the host's own drawing, which may
    // do anything (raise, draw again, delete the viewport, the target or what it drew).
    void render_viewport(VemoRendererInterface* ri) override {
        Tracked<VemoViewPort>::render_viewport(ri);
        if (host_frames > 0) react(this);
    }
};

// An input engine that belongs to a window, with a scripted mouse.
struct Engine : VemoInputEngine {
    explicit Engine(VemoWindow* window) : VemoInputEngine(vrx_Engine_Platform, window) { engines.push_back(this); }
    ~Engine() override { forget(engines, this); }
    bool mouse_down() override { return button; }
    void get_sysmouse_position(int16_t& h, int16_t& v) override {
        h = mouse_h;
        v = mouse_v;
    }
    bool button = false;
    int16_t mouse_h = 10, mouse_v = 10;
};

struct Target : FakeRenderTarget {
    explicit Target(VemoRenderer* r) : FakeRenderTarget(r) { targets.push_back(this); }
    ~Target() override { forget(targets, this); }
};

struct Renderer : VemoRenderer {
    Renderer() : VemoRenderer(nullptr, nullptr, 0) { renderer = this; }
    ~Renderer() override { renderer = nullptr; }
};

// The renderer a video engine selects: its targets are the scene's, drawing its viewports.
struct EngineRenderer : VemoRenderer {
    explicit EngineRenderer(VemoVideoEngine* engine) : VemoRenderer(engine, nullptr, 0) {
        addlistener(program_listener);
    }
    VemoRenderTarget* new_target() override {
        Target* const target = new Target(this);
        target->addlistener(program_listener);
        return target;
    }
};

// A video engine of the program's own, as a program may write one: it selects a renderer of its
// own or none, telling its listeners (the windows showing it) each time, and forgets the
// renderer when that is deleted by someone else.
struct VideoEngine : VemoVideoEngine {
    explicit VideoEngine(VemoWindow* window) : VemoVideoEngine(vrx_Engine_Platform, window) {
        video_engines.push_back(this);
        addlistener(program_listener);
    }
    ~VideoEngine() override { forget(video_engines, this); }
    void select_renderer(VemoRendererDef*, uint16_t) override {
        // The listeners told of the old renderer's going may delete this engine.
        VemoLifeGuard alive(static_cast<VemoListener*>(this)->life_frames());
        deselect_renderer();
        if (alive.died) return;
        // A listener told of the old renderer's going may have had this engine select one
        // already: that one stays (a second would be lost).
        if (current_renderer != nullptr) return;
        current_renderer = new EngineRenderer(this);
        broadcast_message(vrsg_RendererSelected, this);
    }
    void deselect_renderer() override {
        VemoLifeGuard alive(static_cast<VemoListener*>(this)->life_frames());
        VemoRenderer* const old = current_renderer;
        current_renderer = nullptr;
        delete old;
        if (!alive.died) broadcast_message(vrsg_RendererSelected, this);
    }
    void listen_to_message(VemoLong message, void* data) override {
        if (message == vrsg_RendererDeleted && data == current_renderer) current_renderer = nullptr;
    }
};

// The platform's own video engine, on displays of the program's own: it links a card,
// switches modes under a full-screen window (which hides the menu bar), selects the software
// renderer, whose targets the windows showing it take, and unlinks.
struct LnxVideoEngine : VemoLnxVideoEngine {
    explicit LnxVideoEngine(VemoWindow* window) : VemoLnxVideoEngine(window, vrx_Engine_Platform) {
        video_engines.push_back(this);
        addlistener(program_listener);
    }
    ~LnxVideoEngine() override { forget(video_engines, this); }
};

// After the platform's engine switched to a mode other than the link's, the program may let the
// card go or delete the engine at once: either way the engine goes back to the link's mode,
// whose listeners may do anything. (A byte read only after such a switch, which inputs of
// before hardly ever made.)
void after_mode_switch(VemoLnxVideoEngine* engine) {
    const unsigned next = in.byte();
    if (next & 1)
        engine->unlink();
    else if (next & 2)
        delete engine;
}

// What the program asks of the platform's engine, by the bits of b.
void lnx_video_act(VemoLnxVideoEngine* engine, unsigned b) {
    VemoLifeGuard alive(static_cast<VemoListener*>(engine)->life_frames());
    try {
        switch (b & 7) {
            case 0:
                engine->deselect_renderer();
                break;
            case 1:
            case 2: {
                // The software renderer, listed first; the OpenGL one, listed last, where the high
                // bits say so (a value few seeds of before chose here).
                VemoRendererDef def;
                if (!engine->renderer_defs.empty())
                    def = (b & 0xF0) == 0xF0 ? engine->renderer_defs.back() : engine->renderer_defs.front();
                engine->select_renderer(engine->renderer_defs.empty() ? nullptr : &def, 0);
                // The program hears the renderer's end too.
                if (!alive.died && engine->current_renderer != nullptr)
                    engine->current_renderer->addlistener(program_listener);
                break;
            }
            case 3:
            case 4: {
                auto card = engine->video_cards.begin();
                std::advance(card, std::ptrdiff_t(in.pick(engine->video_cards.size())));
                if (b & 8)
                    engine->link_quiet(&*card);
                else
                    engine->link(&*card);
                break;
            }
            case 5:
                engine->unlink();
                break;
            case 6: {  // a mode of the linked card (a card linked first), or back to the first
                // Only the engine of a full-screen window switches modes: such an engine, if any.
                for (VemoVideoEngine* e : video_engines) {
                    auto* const lnx = dynamic_cast<VemoLnxVideoEngine*>(e);
                    if (lnx != nullptr && lnx->master_window != nullptr &&
                        lnx->master_window->get_style() == vrx_WindowFullscreen) {
                        engine = lnx;
                        break;
                    }
                }
                VemoLifeGuard switching(static_cast<VemoListener*>(engine)->life_frames());
                if (engine->linked_card == nullptr) {
                    engine->link_quiet(&engine->video_cards.back());
                    if (switching.died) break;
                }
                VemoVideoMode* mode = nullptr;
                if (engine->linked_card != nullptr && (b & 8) == 0 && !engine->linked_card->modes.empty())
                    mode = &engine->linked_card->modes[in.pick(engine->linked_card->modes.size())];
                const bool another = mode != nullptr && mode != engine->current_mode;
                engine->set_mode(mode);
                // Unlinked at once where the high bits say so: the way back to the link's mode
                // runs from the unlinking.
                if (mode != nullptr && (b & 0xF0) == 0xF0 && !switching.died)
                    engine->unlink();
                else if (another && !switching.died && (engine->flags & vrc_VideoEngineModeChanged) != 0)
                    after_mode_switch(engine);
                break;
            }
            default:
                if (VemoOffscreenBuffer* buffer = engine->create_offscreen_buffer(8, 8, vrx_Offscreen32))
                    buffer->addlistener(program_listener);
                break;
        }
    } catch (const VemoError&) {
        // Refused: not linked, not full screen.
    }
}

// What the program gives each of its windows: menus, its listener (first, so that it hears the
// window's messages before the viewports), a target of the renderer and an input engine.
void furnish(VemoWindow* window, Listener* listener, VemoRenderer* r) {
    window->retarget->create_menus(menu_table);
    window->addlistener(listener);
    if (r != nullptr) {
        Target* const target = new Target(r);
        target->window = window;
        target->addlistener(window);
        target->addlistener(listener);
        r->addlistener(window);
        window->engine_links.push_back(VemoWin2Engine{nullptr, r, target});
    }
    auto* engine = new Engine(window);
    engine->addlistener(listener);
}

class Window : public VemoWindow {
public:
    Window(Listener* listener, VemoRenderer* r) : VemoWindow(nullptr) {
        windows.push_back(this);
        width = 200;
        height = 200;
        active = in.byte() & 1;
        fullscreen = in.byte() & 1;
        retarget = new VemoLnxRtgWindow;
        retarget->owner = this;
        // Under SDL's offscreen driver a window may have a system window, which shows its menu
        // bar. Its menus are pulled down only with an Escape queued (pull_down_menu): they would
        // wait for a person. Its bar starts hidden, as drawing it is slow.
        if ((in.byte() & 3) == 0) {
            if (VemoLnxHideMBar::count == 0) VemoLnxHideMBar::hide();
            VemoLnxSDLWindow::Options options;
            options.width = 200;
            options.height = 200;
            options.owner = this;
            retarget->system_window = std::make_unique<VemoLnxSDLWindow>(options);
            retarget->shows_menu_bar = true;
        }
        furnish(this, listener, r);
    }
    ~Window() override { forget(windows, this); }
    bool is_active() override { return active; }
    void activate() override {
        for (VemoWindow* w : windows)
            if (auto* own = dynamic_cast<Window*>(w)) own->active = own == this;
    }
    vrx_WindowStyle get_style() override { return fullscreen ? vrx_WindowFullscreen : vrx_WindowBase; }
    // As a full-screen window does, waking and sleeping change its bounds.
    void enter_sleep_mode() override { bounds_changed(); }
    void exit_sleep_mode() override { bounds_changed(); }
    void set_menu(const VemoMenu* menu) override { retarget->create_menus(menu != nullptr ? menu : menu_table); }
    void listen_to_message(VemoLong message, void* data) override {
        check_report(message, data);
        VemoWindow::listen_to_message(message, data);
    }
    bool active;
    bool fullscreen;
};

// A document window of the platform's own kind: a system window with its menu bar (hidden at
// first, as a plain window's), resizable between limits; a resize lays out the bar again and
// tells the window's listeners, who may do anything then. It reads the bytes a plain window
// reads, so that the rest of an input means the same whichever kind a window is.
class SingleWindow : public VemoSingleWindow {
public:
    SingleWindow(Listener* listener, VemoRenderer* r) : VemoSingleWindow(nullptr, false, true) {
        windows.push_back(this);
        const bool shown = in.byte() & 1;
        const unsigned limits = in.byte();
        in.byte();  // the kind of window
        if (VemoLnxHideMBar::count == 0) VemoLnxHideMBar::hide();
        visible = shown;
        init_window(shown);
        if (limits & 1) set_min_size(int16_t(120 + (limits >> 2) % 8 * 10), 100);
        if (limits & 2) set_max_size(int16_t(200 + (limits >> 5) * 20), 260);
        furnish(this, listener, r);
    }
    ~SingleWindow() override { forget(windows, this); }
    // Brought to the front, it is the active window: the program's own windows are active no more.
    void activate() override {
        for (VemoWindow* w : windows)
            if (auto* own = dynamic_cast<Window*>(w)) own->active = false;
        VemoSingleWindow::activate();
    }
    void listen_to_message(VemoLong message, void* data) override {
        check_report(message, data);
        VemoSingleWindow::listen_to_message(message, data);
    }
};

// A window of the program's own kind or, where the byte that would give it a system window does
// so with its high bits all set (which few seeds of before set there), a document window of the
// platform's kind.
void make_window(Listener* listener, VemoRenderer* r) {
    if (in.n > 2 && (in.p[2] & 0xF3) == 0xF0)
        new SingleWindow(listener, r);
    else
        new Window(listener, r);
}

// The top of the chains: hears what climbs, answers the menus' questions (and may act then).
struct Top : VemoSupervisor {
    void listen_to_message(VemoLong message, void* data) override {
        check_report(message, data);
        react(nullptr);
    }
    bool update_message_state(VemoLong command, bool& enabled, bool& checked) override {
        react(nullptr);
        enabled = command != vrsg_Open;
        checked = false;
        return true;
    }
};

// An animation definition the program made; it may delete it while elements play it.
struct AnimDef : VemoCanvasAnimDef {
    AnimDef() { anim_defs.push_back(this); }
    ~AnimDef() override { forget(anim_defs, this); }
};

// An animated element whose frame step and choice of the next frame are the program's (the
// definition's frames leaving or joining a sequence choose the next frame again).
struct AnimElement : VemoCanvasAnim {
    bool advance_frame(bool restart) override {
        VemoLifeGuard alive(static_cast<VemoElement*>(this)->life_frames());
        react(this);
        if (alive.died) return true;
        return VemoCanvasAnim::advance_frame(restart);
    }
    VemoAnimFrame* find_next_frame() override {
        VemoLifeGuard alive(static_cast<VemoElement*>(this)->life_frames());
        react(this);
        if (alive.died) return nullptr;
        return VemoCanvasAnim::find_next_frame();
    }
};

// A master of engine caches (as a canvas or a shape is), and a cache of the program's kind,
// whose refresh is program code.
struct Master : VemoEngineImpMaster {
    Master() { masters.push_back(this); }
    ~Master() override { forget(masters, this); }
};
struct Slave : VemoEngineImpSlave {
    Slave(VemoEngine* engine, VemoEngineImpMaster* master) : VemoEngineImpSlave(engine, master) {
        slaves.push_back(this);
    }
    ~Slave() override { forget(slaves, this); }
    void master_modified() override {
        react(nullptr);
        // The master's owner deletes it, where the high bits say so.
        if (!masters.empty() && (in.byte() & 0xF0) == 0xF0) delete any_of(masters);
    }
};

// ---- reactions: what program code does when it is called ----

// Elements the program holds stay until it lets go: it deletes none of them itself.
void delete_element(VemoElement* e) {
    if (e != nullptr && !is_held(e)) delete e;
}

void modal_loop() {
    if (modal_depth >= 2) return;
    Restore<int> depth(modal_depth);
    ++modal_depth;
    const int passes = 1 + in.byte() % 2;
    for (int i = 0; i < passes; ++i) {
        now_ms += 20;
        VemoPeriodical::devote_time();
    }
}

// Viewports stay where they are in the element trees: one hung below a viewport it supervises
// would be owned twice (by its subordinate's sub-tree and as that one's supervisor).
bool may_move(const VemoElement* e) { return dynamic_cast<const VemoViewPort*>(e) == nullptr; }

// The program listens to the ports its OpenGL targets made, as to the first ports of the
// viewports: its listener and its local handlers, which may stop the port's broadcast or do
// anything else while a frame is drawn. Nothing is read of the input: runs without OpenGL go
// as they went.
void listen_to_opengl_ports() {
    std::vector<VemoListener*> listeners{program_listener};
    for (VemoMessagePort* h : handlers) listeners.push_back(static_cast<Listener*>(h));
    for (VemoViewPort* vp : viewports)
        for (VemoRenderPort* port : vp->render_ports) {
            if (port->target == nullptr || port->target->engine_id != vrx_Engine_OpenGLTarget) continue;
            for (VemoListener* l : listeners)
                if (std::find(port->listeners.begin(), port->listeners.end(), l) == port->listeners.end())
                    port->addlistener(l);
        }
}

// The user pulls down the first menu of a window with a system window (its bar shown first, if
// the bar is hidden) and puts it away at once with Escape. An OpenGL window's menu lies over a
// frame drawn then, whose ports' listeners may do anything, this window's deletion included.
// One menu at a time: the Escape queued for it must be the one it reads.
int menus_pulled_down = 0;
void pull_down_menu() {
    if (menus_pulled_down > 0) return;
    std::vector<VemoWindow*> barred;
    for (VemoWindow* w : windows)
        if (w->retarget->system_window != nullptr) barred.push_back(w);
    VemoWindow* const window = any_of(barred);
    if (window == nullptr) return;
    VemoLifeGuard alive(vrf_life_frames_of(window));
    // Each show may bring the bar back, whose listeners may hide it again or delete the window.
    for (VemoLong hides = VemoLnxHideMBar::count; hides > 0 && !alive.died; --hides) VemoLnxHideMBar::show();
    if (alive.died) return;
    listen_to_opengl_ports();
    // Nothing else here reads SDL's queue: what the windows' changes left there goes.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event escape{};
    escape.type = SDL_KEYDOWN;
    escape.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    if (SDL_PushEvent(&escape) != 1) return;
    struct Pulled {
        Pulled() { ++menus_pulled_down; }
        ~Pulled() {
            --menus_pulled_down;
            // The Escape of a menu that did not open, or whatever came after it.
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        }
    } pulled;
    try {
        window->retarget->menu_select_from_keyboard();
    } catch (const VemoError&) {
        // A frame under the menu failed: the menu goes as it came.
    }
}

// What the program does with video engines: 0, a window shows one (made now, owned by a window
// or by nobody, or one already made); 1, an engine selects a new renderer or none; 2, a window
// lets go of one it shows; 3, an engine or its renderer is deleted.
void video_act(int what) {
    switch (what) {
        case 0: {
            // The platform's engine where bit 3 of the choice is set (a bit no seed of before
            // sets there, so that each keeps its meaning).
            const unsigned b = in.byte();
            VemoVideoEngine* engine = b & 1 ? any_of(video_engines) : nullptr;
            if (engine == nullptr) {
                VemoWindow* const window = in.byte() & 1 ? any_of(windows) : nullptr;
                if (b & 8) {
                    auto* const lnx = new LnxVideoEngine(window);
                    engine = lnx;
                    // As a program does first: a card linked, quietly or not.
                    lnx_video_act(lnx, 3 | (in.byte() & 8));
                    if (!listed(video_engines, engine)) break;
                } else {
                    engine = new VideoEngine(window);
                }
            }
            if (in.byte() & 1) {
                // The platform's engine selects its software renderer.
                if (auto* lnx = dynamic_cast<VemoLnxVideoEngine*>(engine))
                    lnx_video_act(lnx, 1);
                else
                    engine->select_renderer(nullptr, 0);
            }
            // The engine's listeners may have deleted it.
            if (!listed(video_engines, engine)) break;
            if (auto* w = any_of(windows)) w->link_video_engine(engine);
            break;
        }
        case 1:
            if (VemoVideoEngine* engine = any_of(video_engines)) {
                if (auto* lnx = dynamic_cast<VemoLnxVideoEngine*>(engine))
                    lnx_video_act(lnx, in.byte());
                else if (const unsigned c = in.byte(); c & 3)
                    engine->select_renderer(nullptr, 0);
                else if ((c & 0xF0) == 0xF0)  // a value no seed of before chose here
                    engine->unlink();
                else
                    engine->deselect_renderer();
            }
            break;
        case 2: {
            // Mostly a window and an engine it shows, else any window and any engine.
            std::vector<std::pair<VemoWindow*, VemoVideoEngine*>> shown;
            for (VemoWindow* w : windows)
                for (const VemoWin2Engine& link : w->engine_links)
                    if (link.video_engine != nullptr) shown.emplace_back(w, link.video_engine);
            if ((in.byte() & 3) != 0 && !shown.empty()) {
                const auto [w, engine] = shown[in.pick(shown.size())];
                w->unlink_video_engine(engine);
            } else if (VemoWindow* w = any_of(windows); w != nullptr && !video_engines.empty()) {
                w->unlink_video_engine(any_of(video_engines));
            }
            break;
        }
        default:
            if (VemoVideoEngine* engine = any_of(video_engines)) {
                if (in.byte() & 1)
                    delete engine;
                else
                    delete engine->current_renderer;
            }
            break;
    }
}

// A full-screen window of the platform's own kind: it sleeps until a platform engine it follows
// links a card, then covers the card's display; waking, a new mode's size and its engine's
// coming and going tell its bounds listeners, who may do anything then.
class FullWindow : public VemoFullscreenWindow {
public:
    explicit FullWindow(Listener* listener) : VemoFullscreenWindow(nullptr, true) {
        windows.push_back(this);
        furnish(this, listener, nullptr);
    }
    ~FullWindow() override { forget(windows, this); }
    void listen_to_message(VemoLong message, void* data) override {
        check_report(message, data);
        VemoFullscreenWindow::listen_to_message(message, data);
    }
};

// The records the program's event source hands out: a record queued earlier (a resume and the
// activation behind it) may be read in a later event's pass, so a key press, and the window of a
// mouse press or release, are known by the record read.
struct EventSource : VemoFakeEventSource {
protected:
    bool read_event(VemoLnxEventRecord& record) override {
        if (!VemoFakeEventSource::read_event(record)) return false;
        pressing = record.kind == vrx_LnxKeyDown;
        press_window = record.kind == vrx_LnxMouseDown || record.kind == vrx_LnxMouseUp ? record.window : nullptr;
        return true;
    }
};

VemoFakeEventSource* event_source = nullptr;

// A full-screen window following a platform engine that links a card at once; the engine, or
// null when it or the window is gone.
VemoLnxVideoEngine* make_full_window() {
    auto* const window = new FullWindow(static_cast<Listener*>(program_listener));
    VemoLifeGuard alive(window->life_frames());
    auto* const engine = new LnxVideoEngine(window);
    if (!alive.died && listed(video_engines, engine)) window->link_video_engine(engine);
    if (!alive.died && listed(video_engines, engine)) lnx_video_act(engine, 3 | (in.byte() & 8));
    return !alive.died && listed(video_engines, engine) ? engine : nullptr;
}

// The view of a host (an application framework's) that owns its OpenGL context: a hidden window
// of its own and one context, made once for the process. Its bracket makes the context current
// and gives back, at the outermost exit, whatever was current before (an engine window's frame
// that the host's drawing interrupted).
class HostView {
public:
    // Null where no context could be made.
    static HostView* get() {
        static HostView* const view = [] () -> HostView* {
            try {
                VemoLnxSDL::start_video();
                SDL_Window* const window =
                    SDL_CreateWindow("host view", 0, 0, 320, 240, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
                if (window == nullptr) return nullptr;
                return new HostView(window, VemoLnxGL::installed().create_context(window, VemoLnxGLAttributes{}));
            } catch (const VemoError&) {
                return nullptr;
            }
        }();
        return view;
    }
    void enter() {
        if (depth_++ > 0) return;
        before_window_ = SDL_GL_GetCurrentWindow();
        before_context_ = SDL_GL_GetCurrentContext();
        SDL_GL_MakeCurrent(window_, context_);
    }
    // A target deleted inside its own frame never leaves its brackets: its host closes them.
    void leave(int brackets = 1) {
        if (depth_ == 0) return;
        depth_ -= std::min(depth_, brackets);
        if (depth_ == 0) SDL_GL_MakeCurrent(before_window_, before_context_);
    }
    int depth() const { return depth_; }

private:
    HostView(SDL_Window* window, void* context) : window_(window), context_(static_cast<SDL_GLContext>(context)) {}
    SDL_Window* window_;
    SDL_GLContext context_;
    SDL_Window* before_window_ = nullptr;
    SDL_GLContext before_context_ = nullptr;
    int depth_ = 0;
};

// The host's target: its bracket is the host view's.
struct HostTarget : VemoPureGLRenderTarget {
    explicit HostTarget(HostView& view) : view(view) { host_targets.push_back(this); }
    ~HostTarget() override {
        forget(host_targets, this);
        // Deleted inside its own frames, it closes their brackets; its textures go in the context.
        view.leave(context_depth);
        try {
            release_gl_objects();
        } catch (const VemoError&) {
        }
    }
    void enter_context() override {
        VemoPureGLRenderTarget::enter_context();
        view.enter();
    }
    void exit_context() override {
        view.leave();
        VemoPureGLRenderTarget::exit_context();
    }
    HostView& view;
};

// The host draws or picks one viewport with one of its targets (a new one, or one made before).
// The viewport's drawing may raise, draw again, or delete anything; afterwards what the target
// promises holds: it no longer picks, its bracket is closed, the viewport keeps no request, and
// the pick names no deleted element.
void host_frame() {
    const unsigned b = in.byte();
    HostView* const view = HostView::get();
    if (view == nullptr || host_frames >= 2) return;
    if (host_targets.empty() || (host_targets.size() < 2 && (b & 1))) new HostTarget(*view);
    auto* const target = static_cast<HostTarget*>(any_of(host_targets));
    VemoViewPort* const viewport = any_of(viewports);
    if (viewport == nullptr) return;
    VemoPickRequest request;
    request.mode = vrx_Pick_Surface;
    request.x = float(viewport->bounds.left + in.byte() % 100);
    request.y = float(viewport->bounds.top + in.byte() % 100);
    request.w = request.h = 2.0f;
    const bool picking = b & 2;
    const int target_depth = target->context_depth;
    const int view_depth = view->depth();
    VemoPickRequest* const viewport_request = viewport->pick_request;
    VemoLifeGuard target_alive(target->life_frames());
    VemoLifeGuard viewport_alive(viewport->life_frames());
    const auto check = [&] {
        if (!check_once) return;
        if (!target_alive.died) {
            if (target->context_depth != target_depth) std::abort();  // a bracket left open
            if (target_depth == 0 && (target->get_pick_mode() != nullptr || target->port->picking))
                std::abort();  // still picking
            if (view->depth() != view_depth) std::abort();
        }
        if (!viewport_alive.died && viewport->pick_request != viewport_request) std::abort();  // kept the request
        check_element(request.nearest.element);
        for (const VemoPickResult& result : request.results) check_element(result.element);
    };
    Restore<int> frames(host_frames);
    ++host_frames;
    try {
        if (picking)
            target->pick_viewport(viewport, &request);
        else
            target->render_viewport(viewport);
    } catch (const VemoError&) {
        check();
        throw;
    }
    check();
}

// Act 27: mostly, program code raises the engine's error (a listener that saves and meets a full
// disk raises 15), which the main loop catches before the program goes on; where the high bits of
// its byte are set, one of the program's rarer doings.
// A frame at the end of a sequence of def, its timing by the bits of b.
void add_frame(VemoAnimDef* def, unsigned b) {
    VemoAnimFrame* const frame = def->create_frame(VemoLong((b >> 3) & 1));
    frame->frame_ticks = VemoLong(1 + (b >> 4) % 2);
    frame->frame_ms = float((b >> 5) % 4) * 5.0f;
}

// What the program does with its animations, by the bits of b: a frame joins or leaves a
// sequence (the players choose their next frame again), a definition is deleted under its
// players, or an element plays another definition.
void anim_act(unsigned b) {
    if (anim_defs.size() < 2 && (b & 4)) new AnimDef;
    VemoAnimDef* const def = any_of(anim_defs);
    if (def == nullptr) return;
    switch (b & 3) {
        case 0:
            add_frame(def, b);
            break;
        case 1:
            if (const size_t n = def->frame_count(); n > 0) {
                size_t k = in.pick(n);
                for (auto& sequence : def->sequences) {
                    if (k < sequence->size()) {
                        delete *std::next(sequence->begin(), std::ptrdiff_t(k));
                        break;
                    }
                    k -= sequence->size();
                }
            }
            break;
        case 2:
            delete def;
            break;
        default: {
            std::vector<AnimElement*> players;
            for (VemoElement* e : elements)
                if (auto* a = dynamic_cast<AnimElement*>(e)) players.push_back(a);
            if (AnimElement* a = any_of(players)) a->set_anim_def(b & 8 ? nullptr : def);
            break;
        }
    }
}

void later_act() {
    const unsigned b = in.byte();
    if ((b & 0xF0) != 0xF0) {
        ++raised;
        VEMO_RAISE(vrx_Err_OSError);
    }
    switch (b & 7) {
        case 0:  // a world pauses or resumes its elements, whose pause may do anything
        case 1:
            if (World* w = any_of(worlds)) w->pause((b & 1) == 0);
            break;
        case 2: {  // the focus comes back: a resume, and the window's activation a pass later
            VemoLnxEventRecord resume;
            resume.kind = vrx_LnxOSEvent;
            resume.message = vrc_LnxSuspendResumeMessage | vrc_LnxResumeFlag;
            VemoLnxEventRecord activation;
            activation.kind = vrx_LnxActivate;
            activation.modifiers = vrc_LnxActiveFlag;
            activation.window = any_of(windows);
            if (event_source != nullptr && activation.window != nullptr) {
                event_source->queue.push_back(resume);
                event_source->queue.push_back(activation);
            }
            break;
        }
        case 3:
            make_full_window();
            break;
        case 4: {  // an easy display made and given up, its engines and window the program's to delete
            struct Forget : VemoListener {
                void listen_to_message(VemoLong message, void* data) override {
                    if (message == vrsg_WindowDeleted) forget(windows, data);
                }
            } forget_window;
            auto* const easy = new VemoEasyDisplay(nullptr, false, nullptr, vrc_EasyDisplayDefinitionZBuffer);
            if (easy->window != nullptr) {
                easy->window->addlistener(&forget_window);
                easy->window->addlistener(program_listener);
                windows.push_back(easy->window);
            }
            if (easy->monitor_map != nullptr)
                for (VemoVideoEngine* e : easy->monitor_map->engines) e->addlistener(program_listener);
            delete easy;
            break;
        }
        case 5:
            anim_act(in.byte());
            break;
        case 6: {  // a master's data changes, with a cache of the program's on an engine or two
            if (masters.size() < 2) new Master;
            VemoEngineImpMaster* const master = any_of(masters);
            for (int n = in.byte() % 3; n > 0 && !engines.empty(); --n) new Slave(any_of(engines), master);
            master->lock(VemoEngineImplementation::lock_write);
            master->unlock();
            break;
        }
        default:
            if ((b & 8) == 0) {
                host_frame();
            } else if (VemoLnxVideoEngine* engine = make_full_window()) {
                // Switched at once to a mode of its card: the awake window takes the new size.
                lnx_video_act(engine, 6);
            }
            break;
    }
}

// Up to two acts, each chosen by the input; self (the element called) and listening (the
// listener called) may be deleted by any of them.
void act(VemoElement* self, VemoListener* listening) {
    VemoLifeGuard alive(vrf_life_frames_of(self));
    VemoLifeGuard listener_alive(vrf_life_frames_of(listening));
    const int count = in.byte() % 3;
    for (int i = 0; i < count; ++i) {
        if (self != nullptr && alive.died) self = nullptr;
        if (listening != nullptr && listener_alive.died) listening = nullptr;
        ++acts;
        switch (choose(28)) {
            case 0:
                delete_element(self);
                break;
            case 1:  // the parent, or the world of a top-level element
                if (self != nullptr) {
                    if (self->its_superelement != nullptr)
                        delete_element(self->its_superelement);
                    else
                        delete self->its_world;
                }
                break;
            case 2:
                delete any_of(worlds);
                break;
            case 3:  // a window not already on its way out (the easy display's, listed until its end)
                if (VemoWindow* w = any_of(windows); w != nullptr && !w->on_its_way_out()) delete w;
                break;
            case 4:
                delete_element(any_of(elements));
                break;
            case 5:
                if (self != nullptr) self->setPositionInContainer(in.byte() % 4);
                break;
            case 6:  // under another element, or to the top of a world
                if (self != nullptr && may_move(self)) {
                    if (in.byte() & 1) {
                        if (VemoElement* parent = any_of(elements); parent != nullptr && parent != self)
                            self->link(parent);
                    } else if (World* w = any_of(worlds)) {
                        self->link(w);
                    }
                }
                break;
            case 7:  // moves the element after it, and goes after its update
                if (self != nullptr && self->container_list != nullptr && !is_held(self)) {
                    auto next = std::next(self->container_node);
                    if (next != self->container_list->end()) {
                        VemoElement* other = *next;
                        if (in.byte() & 1)
                            other->setPositionInContainer(0);
                        else if (VemoElement* parent = any_of(elements);
                                 parent != nullptr && parent != other && may_move(other))
                            other->link(parent);
                    }
                    self->element_flags |= vrx_Element_DeleteAfterUpdate;
                }
                break;
            case 8:
                if (self != nullptr && !is_held(self)) self->element_flags |= vrx_Element_DeleteAfterUpdate;
                break;
            case 9:
                delete any_of(handlers);
                break;
            case 10:
                if (!radios.empty()) {
                    const size_t k = in.pick(radios.size());
                    if (live_elements.count(radio_elements[k]) != 0) radios[k]->select();
                }
                break;
            case 11:
                delete any_of(viewports);
                break;
            case 12:
                if (auto* f = dynamic_cast<VemoFocus*>(any_of(elements))) f->set_focus(in.byte() & 1);
                break;
            case 13:
                if (auto* m = dynamic_cast<VemoMetaElement*>(any_of(elements))) m->set_element(self);
                break;
            case 14:
                if (self != nullptr) self->unlink();
                break;
            case 15:  // stops the broadcast it hears
                if (listening != nullptr) listening->aborted = true;
                break;
            case 16:
                modal_loop();
                break;
            case 17:  // the window goes at the next pass of the periodicals
                if (auto* w = any_of(windows)) w->close();
                break;
            case 18:  // new menus, or none
                if (auto* w = any_of(windows))
                    w->set_menu(in.byte() & 1 ? short_menu_table : menu_table);
                break;
            case 19:  // a port of a viewport
                if (VemoViewPort* vp = any_of(viewports); vp != nullptr && !vp->render_ports.empty())
                    delete vp->render_ports.front();
                break;
            case 20: {  // a target of the program's own, or one an OpenGL renderer made for a window
                std::vector<VemoRenderTarget*> all = targets;
                all.insert(all.end(), host_targets.begin(), host_targets.end());
                for (VemoWindow* w : windows)
                    for (const VemoWin2Engine& link : w->engine_links)
                        if (VemoRenderTarget* t = link.render_target;
                            t != nullptr && t->engine_id == vrx_Engine_OpenGLTarget && !t->on_its_way_out())
                            all.push_back(t);
                delete any_of(all);
                break;
            }
            case 21:
                delete renderer;
                break;
            case 22:
                delete any_of(engines);
                break;
            case 23:
                if (VemoViewPort* vp = any_of(viewports)) VemoSupervisor::main_supervisor = vp;
                break;
            case 24:
                // The high bits all set, a value few seeds of before chose here, pull a menu down.
                if (const unsigned c = in.byte(); (c & 0xF0) == 0xF0)
                    pull_down_menu();
                else if (c & 1)
                    VemoLnxHideMBar::hide();
                else
                    VemoLnxHideMBar::show();
                break;
            case 25:  // the window's bounds change
                if (auto* w = any_of(windows)) w->bounds_changed();
                break;
            case 26:  // a window's viewports get new ports
                if (VemoViewPort* vp = any_of(viewports)) vp->update_render_ports();
                break;
            case 28:  // a window shows a video engine, one already made or a new one
                video_act(0);
                break;
            case 29:
                video_act(1);
                break;
            case 30:
                video_act(2);
                break;
            case 31:
                video_act(3);
                break;
            default:  // 27
                later_act();
                break;
        }
    }
}

void react(VemoElement* self, VemoListener* listening) {
    // Passes run here read records of their own: the press the caller is telling stays its own.
    Restore<bool> press(pressing);
    Restore<VemoWindow*> pressed_in(press_window);
    if (in.byte() % 4 == 0) act(self, listening);
}

// Between events no delivery runs and no frame is open: every list and guard is whole, and what
// told of a deletion forgot the dead (a viewport its window).
void check_whole() {
    if (!check_once) return;
    const auto whole = [](const VemoBroadcaster& b) {
        for (const VemoListener* l : b.listeners)
            if (l == nullptr) std::abort();  // an entry left for a delivery that ended
    };
    for (VemoElement* e : elements) {
        if (e->life_frames() != nullptr) std::abort();  // a frame left open
        if (auto* b = dynamic_cast<VemoBroadcaster*>(e)) whole(*b);
    }
    for (VemoWindow* w : windows) {
        if (w->life_frames() != nullptr) std::abort();
        whole(*w);
    }
    for (VemoViewPort* vp : viewports)
        if (vp->window != nullptr && !listed(windows, vp->window) &&
            std::find(VemoWindow::window_list.begin(), VemoWindow::window_list.end(), vp->window) ==
                VemoWindow::window_list.end())
            std::abort();  // a viewport kept a window that is gone
    for (World* w : worlds) {
        if (w->life_frames() != nullptr) std::abort();
        whole(w->broadcaster);
    }
    if (VemoEventManager* m = VemoEventManager::event_manager) {
        whole(m->mouse_broadcaster);
        whole(m->key_broadcaster);
        whole(m->filter_broadcaster);
    }
}

// ---- building ----

VemoFakeFixedFont font;

// Made and linked before anything reacts; a field may then take the focus (whose loss may make
// the old holder's listener delete anything).
void make_element(VemoElementContainer* where, Listener* listener) {
    VemoElement* e = nullptr;
    bool takes_focus = false;
    const auto listen = [&](VemoBroadcaster& b) {
        b.addlistener(listener);
        if (!handlers.empty() && (in.byte() & 1)) b.addlistener(static_cast<Listener*>(any_of(handlers)));
    };
    const unsigned kind = in.byte();
    switch (kind % 8) {
        case 0:
        case 1:
            // An animated element where the high bits say so (a value few seeds of before chose).
            if ((kind & 0xF0) == 0xF0) {
                // A definition of its own, its frames made before anything plays it, or one
                // that others play already.
                VemoAnimDef* def = any_of(anim_defs);
                if (def == nullptr || anim_defs.size() < 3) {
                    def = new AnimDef;
                    for (int n = 1 + in.byte() % 3; n > 0; --n) add_frame(def, in.byte());
                }
                auto* a = new Tracked<AnimElement>;
                a->set_anim_def(def);
                a->setplay_timebased(kind & 1);
                e = a;
            } else {
                e = new Tracked<VemoElement>;
            }
            break;
        case 2: {
            auto* m = new Tracked<VemoMetaElement>;
            m->set_element(new Tracked<VemoElement>);  // shown, linked nowhere
            e = m;
            break;
        }
        case 3:
        case 4: {
            VemoAbstractButton* button;
            if (in.byte() & 1) {
                auto* b = new Tracked<VemoStdButton>;
                e = b;
                button = b;
            } else {
                auto* b = new Tracked<VemoCanvasButton>;
                e = b;
                button = b;
            }
            button->toggle = (in.byte() & 3) == 0;
            button->click_message = msg_ButtonClick;
            button->down_message = in.byte() & 1 ? msg_ButtonDown : 0;
            listen(*dynamic_cast<VemoBroadcaster*>(button));
            if (button->toggle) {
                button->radio_broadcaster.addlistener(listener);
                radios.push_back(button);
                radio_elements.push_back(e);
            }
            break;
        }
        case 5: {
            auto* f = new Field;
            f->font = &font;
            f->surface_height = 15;
            f->done_message = msg_FieldDone;
            listen(*f);
            const unsigned how = in.byte();
            takes_focus = how & 1;
            // A field that takes the focus a while after its click, where the high bits say so:
            // longer than any run, so that a run never depends on the clock.
            if ((how & 0xF0) == 0xF0) f->focus_delay = 1.0e9f;
            e = f;
            break;
        }
        case 6: {
            auto* s = new Tracked<VemoSlider>;
            s->value_message = msg_SliderValue;
            listen(*s);
            e = s;
            break;
        }
        default: {
            auto* s = new Tracked<VemoScroller>;
            s->value_message = msg_ScrollerValue;
            listen(*s);
            e = s;
            break;
        }
    }
    e->link(where);
    if (takes_focus) dynamic_cast<VemoFocus*>(e)->set_focus(true);
}

// Radio buttons deleted while still listed are dropped from the list as the scene changes.
void prune_radios() {
    for (size_t k = radios.size(); k-- > 0;) {
        if (live_elements.count(radio_elements[k]) != 0) continue;
        radios.erase(radios.begin() + std::ptrdiff_t(k));
        radio_elements.erase(radio_elements.begin() + std::ptrdiff_t(k));
    }
}

// An input engine's mouse goes somewhere near where it was.
void move_mouse() {
    if (engines.empty()) return;
    auto* const e = static_cast<Engine*>(any_of(engines));
    e->mouse_h = int16_t(e->mouse_h + int8_t(in.byte()));
    e->mouse_v = int16_t(e->mouse_v + int8_t(in.byte()));
}

// The program lays out a slider or a scroller: its surface, knob and value, painted at once so
// that a press hits a pixel of it (the middle), on the knob or beside it.
void lay_out_knob() {
    std::vector<VemoElement*> knobbed;
    for (VemoElement* e : elements)
        if (dynamic_cast<VemoSlider*>(e) != nullptr || dynamic_cast<VemoScroller*>(e) != nullptr)
            knobbed.push_back(e);
    VemoElement* const e = any_of(knobbed);
    if (e == nullptr) return;
    if (auto* s = dynamic_cast<VemoSlider*>(e)) {
        s->orientation = in.byte() & 1 ? vrx_Slider_Vertical : vrx_Slider_Horizontal;
        s->surface_width = int16_t(4 + in.byte() % 60);
        s->surface_height = int16_t(4 + in.byte() % 60);
        s->knob_size = 2 + in.byte() % 16;
        s->max_value = float(in.byte() % 200);
        s->value = float(in.byte() % 200);
        s->rebuild_surface();
    } else if (auto* c = dynamic_cast<VemoScroller*>(e)) {
        c->surface_width = int16_t(2 + in.byte() % 60);
        c->surface_height = int16_t(2 + in.byte() % 60);
        c->h_total = float(in.byte() % 200);
        c->h_visible = float(in.byte() % 200);
        c->h_pos = float(in.byte() % 200);
        c->v_total = float(in.byte() % 200);
        c->v_visible = float(in.byte() % 200);
        c->v_pos = float(in.byte() % 200);
        c->rebuild_surface();
    }
}

// The characters of keys: letters, and Return, Backspace, the arrows, Tab, Delete, Enter.
uint8_t key_character() {
    static constexpr uint8_t specials[] = {13, 8, 28, 29, 30, 31, 9, 127, 3};
    const uint8_t b = in.byte();
    return b & 1 ? specials[(b >> 1) % std::size(specials)] : uint8_t('a' + (b >> 1) % 26);
}

void run(const uint8_t* data, size_t size) {
    in = Input{data, size};
    event_serial = acts = raised = presses_told = releases_told = replaced_told = 0;
    pressing = false;
    tracking_served = false;
    track_acts = ~uint64_t(0);
    forwarding = modal_depth = 0;
    press_window = nullptr;
    tracking_world = nullptr;
    now_ms = 100000;
    VemoTimeCounter::set_millisecs_trap(&clock_now);
    VemoFocus::focus = nullptr;
    VemoStringField::select_waiting_field = nullptr;
    VemoSupervisor::main_supervisor = nullptr;
    VemoEventManager::keydown.clear();
    VemoEventManager::sleepCount = 0;
    VemoAnimPeriodical::get_anim_periocial()->periodical_skip = false;  // a suspend left unresumed
    VemoLnxHideMBar::count = 0;
    // The platform's video engines see two displays (the main one, and one beside it with three
    // modes) and Mesa's software OpenGL, and learn them afresh each run.
    VemoFakeDisplays displays;
    // The main one has a second mode, to which a full-screen window there may switch.
    displays.add(0, 0, true, {VemoFakeDisplays::mode(1024, 768, 4), VemoFakeDisplays::mode(800, 600, 4)});
    displays.add(1024, 0, false,
                 {VemoFakeDisplays::mode(800, 600, 4, 60), VemoFakeDisplays::mode(1024, 768, 4, 60),
                  VemoFakeDisplays::mode(1024, 768, 4, 75)});
    VemoFakeGLProbe probe;
    probe.list.push_back(VemoFakeGLProbe::gl(false));
    VemoLnxDisplays::install(&displays);
    VemoLnxGLProbe::install(&probe);
    VemoLnxVideoEngine::renderer_map.clear();
    VemoLnxVideoEngine::accel_cache.clear();
    EventSource source;
    ScopedEventSource installed(&source);
    event_source = &source;
    VemoEventManager manager;
    Top top;
    new Renderer;
    Listener program(false);
    Listener* const listener = &program;
    program_listener = listener;
    VemoRadioGroup group;
    VemoAppleEvent requests;
    // Handlers made first, so that widgets and windows may list them too.
    for (int i = in.byte() % 3; i > 0; --i) new Listener(true);

    // The program's listeners of the clock, the renderer and the event manager.
    VemoAnimPeriodical* const clock = VemoAnimPeriodical::get_anim_periocial();
    clock->render_broadcaster.addlistener(listener);
    clock->update_broadcaster.addlistener(listener);
    renderer->addlistener(listener);
    manager.mouse_broadcaster.addlistener(listener);
    manager.key_broadcaster.addlistener(listener);
    manager.filter_broadcaster.addlistener(listener);
    if (VemoMessagePort* h = any_of(handlers)) manager.filter_broadcaster.addlistener(static_cast<Listener*>(h));

    // Two windows, two worlds whose input engines belong to the windows.
    for (int i = 0; i < 2; ++i) make_window(listener, renderer);
    for (int i = 0; i < 2; ++i) {
        auto* w = new World;
        auto* engine = new Engine(windows[size_t(i)]);
        engine->addlistener(listener);
        w->set_input_engine(engine);
        // The program may follow the world's mouse tracking itself.
        if (in.byte() & 1) w->broadcaster.addlistener(listener);
    }

    // Viewports: the first of each world under the top; a second of the first world under the
    // first viewport; one of the second world under that one (two worlds in one chain).
    static constexpr int world_of[] = {0, 1, 0, 1};
    static constexpr int window_of[] = {0, 1, 0, 0};
    for (int i = 0; i < 4; ++i) {
        VemoSupervisor* boss = i < 2 ? static_cast<VemoSupervisor*>(&top) : viewports.back();
        if (i == 2) boss = viewports.front();
        auto* vp = new ViewPort;
        vp->set_supervisor(boss);
        vp->link(worlds[size_t(world_of[i])]);
        const int16_t left = int16_t(in.byte() % 3 * 50);
        VemoRect r{left, 0, int16_t(left + 100 + in.byte() % 2 * 100), 200};
        vp->setbounds(&r);
        vp->link_window(windows[size_t(window_of[i])]);
        vp->activation_flags = uint16_t(in.byte() & 7);
        for (VemoRenderPort* port : vp->render_ports)
            if (in.byte() & 1) port->addlistener(listener);
    }
    VemoSupervisor::main_supervisor = viewports[in.pick(viewports.size())];

    // Elements: a few top-level ones and sub-elements.
    const int count = 2 + in.byte() % 10;
    for (int i = 0; i < count && in.n > 0 && !worlds.empty(); ++i) {
        VemoElementContainer* where = any_of(worlds);
        if (!elements.empty() && (in.byte() & 1)) where = any_of(elements);
        try {
            make_element(where, listener);
        } catch (const VemoError&) {
            // The focus's old holder was told of its loss, and its listener raised.
        }
    }
    prune_radios();
    for (VemoAbstractButton* b : radios) group.add_button(b);

    // The local handler, a listener of its own.
    manager.local_message_handler = in.byte() & 1 ? any_of(handlers) : nullptr;

    // Events.
    while (in.n > 0) {
        prune_radios();
        listen_to_opengl_ports();
        ++event_serial;
        now_ms += 20;
        const unsigned op = choose(22);
        VemoLnxEventRecord r;
        r.window = any_of(windows);
        r.h = int32_t(in.byte() % 4) * 60 + 10;
        r.v = 10;
        // As the main loop does, an error program code raised is caught and the program goes on;
        // what the engine promises then is checked.
        VemoMessagePort* const local_before = manager.local_message_handler;
        const uint64_t replaced_before = replaced_told;
        try {
        switch (op) {
            case 0:
            case 1:
            case 2: {  // press or release in a window's content or menu bar
                r.kind = op != 1 ? vrx_LnxMouseDown : vrx_LnxMouseUp;
                r.part = in.byte() % 5 == 0 && r.window != nullptr && r.window->retarget->system_window == nullptr
                             ? vrc_LnxInMenuBar
                             : vrc_LnxInContent;
                fields_clicked = 0;
                VemoFocus* const holder = VemoFocus::focus;
                const uint64_t acts_before = acts;
                // A record queued earlier may be the one this pass reads.
                const bool own_record = source.queue.empty();
                source.queue.push_back(r);
                manager.spend_time();
                press_window = nullptr;
                // A press into the holder, nothing else pressed and nothing done meanwhile, leaves
                // the focus where it was.
                Field* field = nullptr;  // the holder of before, if it is a field still alive
                for (VemoElement* e : elements)
                    if (auto* f = dynamic_cast<Field*>(e); f != nullptr && static_cast<VemoFocus*>(f) == holder)
                        field = f;
                if (checks('f') && own_record && r.kind == vrx_LnxMouseDown && field != nullptr &&
                    field->clicked_in == event_serial &&
                    fields_clicked == 1 && acts == acts_before && VemoFocus::focus != holder)
                    std::abort();
                break;
            }
            case 3:
            case 4: {  // a key, held until a pass finds it released
                r.kind = in.byte() & 3 ? vrx_LnxKeyDown : vrx_LnxAutoKey;
                uint8_t code = in.byte() % 128;
                if (code == 109) code = 110;  // F10 would open a menu
                r.message = uint32_t(code) << 8 | key_character();
                source.press(code);
                source.queue.push_back(r);
                manager.spend_time();
                break;
            }
            case 5: {  // a command key of the menus
                static constexpr char keys[] = {'n', 'w', 's', 'o', 'x'};
                r.kind = vrx_LnxKeyDown;
                r.modifiers = vrc_LnxCommandKey;
                r.message = uint32_t(45) << 8 | uint8_t(keys[in.pick(std::size(keys))]);
                source.queue.push_back(r);
                manager.spend_time();
                break;
            }
            case 6:  // every key released
                source.keys = VemoLnxKeyMap{};
                manager.spend_time();
                break;
            case 7: {  // what the window system tells of a window
                static constexpr uint16_t kinds[] = {vrx_LnxUpdate,       vrx_LnxActivate,      vrx_LnxCloseRequested,
                                                     vrx_LnxWindowMoved,  vrx_LnxWindowResized, vrx_LnxHighLevel};
                r.kind = kinds[in.pick(std::size(kinds))];
                r.modifiers = in.byte() & 1 ? vrc_LnxActiveFlag : 0;
                r.width = 100 + in.byte();
                r.height = 100 + in.byte();
                // A high-level request: open a document, or quit.
                r.request.event_class = vrc_AECoreSuite;
                r.request.event_id = in.byte() & 1 ? vrc_AEOpenDocuments : vrc_AEQuitApplication;
                r.request.paths = {"/tmp/a.vrx"};
                source.queue.push_back(r);
                manager.spend_time();
                break;
            }
            case 8:  // suspend or resume
                r.kind = vrx_LnxOSEvent;
                r.message = vrc_LnxSuspendResumeMessage | (in.byte() & 1 ? vrc_LnxResumeFlag : 0);
                source.queue.push_back(r);
                manager.spend_time();
                break;
            case 9:
            case 10:
                if (World* w = any_of(worlds)) w->update_logic();
                break;
            case 11:  // the world's mouse tracking sees the button held or released
                for (VemoInputEngine* e : engines) static_cast<Engine*>(e)->button = in.byte() & 1;
                break;
            case 12:
                if (VemoViewPort* vp = any_of(viewports)) VemoSupervisor::main_supervisor = vp;
                break;
            case 13:  // a frame of the clock: every world's update, then the renderers' frames
                VemoAnimPeriodical::get_anim_periocial()->spend_time();
                break;
            case 14:  // a pass of the periodicals: the clock and the closing of windows
                VemoPeriodical::devote_time();
                break;
            case 15:  // the program takes a lock on an element, as a database's get_object gives it
                if (VemoElement* e = any_of(elements)) {
                    e->db_lock();
                    if (auto h = hold_of(e); h != held.end())
                        ++h->second;
                    else
                        held.emplace_back(e, 1);
                }
                break;
            case 16:  // and lets one go
                if (!held.empty()) {
                    auto it = held.begin() + std::ptrdiff_t(in.pick(held.size()));
                    VemoElement* const e = it->first;
                    if (--it->second == 0) held.erase(it);
                    e->db_unlock();
                }
                break;
            case 17:
                if (in.byte() & 1)
                    VemoLnxHideMBar::hide();
                else
                    VemoLnxHideMBar::show();
                break;
            case 18:  // the program's own act between events
                act(nullptr, nullptr);
                break;
            case 19:
                if (auto* w = any_of(windows)) w->activate();
                break;
            case 20:
            case 21:
                if (!worlds.empty() || !elements.empty()) {
                    VemoElementContainer* where =
                        worlds.empty() ? nullptr : static_cast<VemoElementContainer*>(any_of(worlds));
                    if (!elements.empty() && (in.byte() & 1)) where = any_of(elements);
                    if (where != nullptr) make_element(where, listener);
                }
                break;
            default:  // the cases added later
                switch ((op - 22) % 4) {
                    case 0:  // the mouse moves
                        move_mouse();
                        break;
                    case 1:
                        lay_out_knob();
                        break;
                    case 2:  // the program's video engines change between events
                        video_act(in.byte() % 4);
                        break;
                    default: {  // every mouse moves with its button down, and the worlds follow them
                        const auto dh = int8_t(in.byte()), dv = int8_t(in.byte());
                        for (VemoInputEngine* e : engines) {
                            auto* const mouse = static_cast<Engine*>(e);
                            mouse->button = true;
                            mouse->mouse_h = int16_t(mouse->mouse_h + dh);
                            mouse->mouse_v = int16_t(mouse->mouse_v + dv);
                        }
                        const std::vector<World*> updated = worlds;  // an update may delete worlds
                        for (World* w : updated)
                            if (listed(worlds, w)) w->update_logic();
                        break;
                    }
                }
                break;
        }
        } catch (const VemoError&) {
            press_window = nullptr;
        }
        pressing = false;
        // A local handler that lost the keys, still alive, was told.
        if (checks('h') && local_before != nullptr && listed(handlers, local_before) &&
            manager.local_message_handler != local_before && replaced_told == replaced_before)
            std::abort();
        check_whole();
    }

    // Every key still held is released: each press told was released once, whatever was raised.
    source.keys = VemoLnxKeyMap{};
    for (int i = 0; i < 64 && !VemoEventManager::keydown.empty(); ++i) {
        try {
            manager.spend_time();
        } catch (const VemoError&) {
        }
    }
    if (checks('k') && (!VemoEventManager::keydown.empty() || presses_told != releases_told)) std::abort();

    // Teardown: the locks, the worlds with their elements and viewports, the windows, what is left.
    manager.local_message_handler = nullptr;
    while (!held.empty()) {
        VemoElement* const e = held.begin()->first;
        int locks = held.begin()->second;
        held.erase(held.begin());
        while (locks-- > 0) e->db_unlock();
    }
    while (!worlds.empty()) delete worlds.back();
    while (!windows.empty()) delete windows.back();
    while (!elements.empty()) delete elements.back();
    while (!engines.empty()) delete engines.back();
    while (!video_engines.empty()) delete video_engines.back();
    delete renderer;
    while (!targets.empty()) delete targets.back();
    while (!host_targets.empty()) delete host_targets.back();
    while (!handlers.empty()) delete handlers.back();
    while (!masters.empty()) delete masters.back();
    while (!anim_defs.empty()) delete anim_defs.back();
    radios.clear();
    radio_elements.clear();
    live_elements.clear();
    VemoEventManager::keydown.clear();
    VemoEventManager::sleepCount = 0;
    VemoAnimPeriodical::get_anim_periocial()->periodical_skip = false;
    VemoLnxHideMBar::count = 0;
    VemoFocus::focus = nullptr;
    VemoStringField::select_waiting_field = nullptr;
    VemoSupervisor::main_supervisor = nullptr;
    VemoTimeCounter::set_millisecs_trap(nullptr);
    program_listener = nullptr;
    event_source = nullptr;
    VemoLnxDisplays::install(nullptr);
    VemoLnxGLProbe::install(nullptr);
}

}  // namespace

// Mesa's contexts take long to make, and longer under the sanitizers: those the engine deletes
// are kept and handed out again to targets asking for the same attributes, so that a run makes
// a context only where none is spare. Each target still has a context of its own while it
// lives, and resends its state to one it gets (as to any new one).
class SpareContexts final : public VemoLnxGL {
public:
    Context create_context(SDL_Window* window, const VemoLnxGLAttributes& attributes) override {
        for (auto it = spare_.begin(); it != spare_.end(); ++it) {
            if (!(it->first == attributes)) continue;
            const Context context = it->second;
            spare_.erase(it);
            in_use_.emplace_back(attributes, context);
            return context;
        }
        const Context context = real_.create_context(window, attributes);
        in_use_.emplace_back(attributes, context);
        return context;
    }
    void make_current(SDL_Window* window, Context context) override { real_.make_current(window, context); }
    void release_current() override { real_.release_current(); }
    void swap(SDL_Window* window) override { real_.swap(window); }
    void delete_context(Context context) override {
        if (real_.current_context() == context) real_.release_current();
        const auto it =
            std::find_if(in_use_.begin(), in_use_.end(), [&](const auto& c) { return c.second == context; });
        if (it == in_use_.end()) return;
        spare_.push_back(*it);
        in_use_.erase(it);
    }
    void* current_context() override { return real_.current_context(); }

private:
    VemoLnxGL& real_ = VemoLnxGL::installed();  // made before this one is installed
    std::vector<std::pair<VemoLnxGLAttributes, Context>> spare_, in_use_;
};

// Mesa keeps a few blocks of its drivers until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libEGL_mesa.so\nleak:swrast_dri.so\nleak:libgallium\nleak:libLLVM\nleak:libglapi.so\n"
           "leak:libSDL2-2.0.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // OpenGL without a display: SDL's offscreen driver draws through EGL with Mesa's software
    // rasteriser, which rasterises on the calling thread (no threads of its own, so runs stay
    // alike). Window surfaces stay SDL's plain memory, not textures drawn by a renderer of its
    // own (which would make a context for every window).
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Mesa's driver keeps a few blocks until the process ends, and is unloaded before the leak
    // check at exit: loaded here for good, its blocks keep a library's name, which the
    // suppressions above match.
    for (const char* library : {"libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(library, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    VemoLnxSDL::choose_video_driver("offscreen");
    static SpareContexts contexts;
    VemoLnxGL::install(&contexts);
    // The frame clock and the closing of windows live for the whole process: made now, they come
    // before each run's event manager in the periodicals' order from the first run on, so that
    // an input runs alike whatever ran before it.
    VemoAnimPeriodical::get_anim_periocial();
    VemoAutoCloseWindows::auto_close();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    run(data, size);
    return 0;
}
