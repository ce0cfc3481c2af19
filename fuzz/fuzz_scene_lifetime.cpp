// Builds a random scene from its input (windows, worlds, viewports, one of them supervised by
// another viewport of its world, elements, instances, buttons in a radio group, string fields,
// sliders, scrollers, the focus, a local message handler) and feeds it random events (presses,
// releases and keys through the event manager, world updates, frames of the clock). Elements,
// listeners, the chain's top and the local handler react at moments the input chooses by
// deleting or moving the object being delivered to, its parent, its world, its window, another
// element, a viewport or the local handler. Any touch of a freed object stops it under ASan; it
// also stops when an element is updated twice in one world update, when a click reaches an
// element twice, when a key reaches the focused field twice, or when a report or an event names
// a deleted element or window. VEMO_SCENE_FUZZ_ONCE=0 leaves the checks of double updates,
// clicks and keys out, so that on code that still delivers twice the hunt goes on to the freed
// objects.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "Application/VemoEvent.h"
#include "Application/VemoEventManager.h"
#include "Application/VemoWindow.h"
#include "Core/VemoLifeGuard.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoSupervisor.h"
#include "Core/VemoTimeCounter.h"
#include "World/Anim/VemoAnimPeriodical.h"
#include "World/VemoCanvasButton.h"
#include "World/VemoFocus.h"
#include "World/VemoLayer.h"
#include "World/VemoMetaElement.h"
#include "World/VemoPickRequest.h"
#include "World/VemoRadioGroup.h"
#include "World/VemoScroller.h"
#include "World/VemoSlider.h"
#include "World/VemoStdButton.h"
#include "World/VemoStringField.h"
#include "World/VemoViewPort.h"
#include "World/VemoWorld.h"
#include "SceneFuzzTools.h"
#include "fakes/FakeRenderTarget.h"
#include "fakes/VemoFakeEventSource.h"
#include "fakes/VemoFakeFixedFont.h"
#include "fakes/VemoFakeInputEngine.h"

namespace {

// ---- the input ----

using namespace scene_fuzz;

// ---- what is alive ----

std::unordered_set<const void*> live_elements;
std::vector<VemoElement*> elements;  // every element made here, in making order
std::vector<VemoWorld*> worlds;
std::vector<VemoWindow*> windows;
std::vector<VemoViewPort*> viewports;
std::vector<VemoMessagePort*> handlers;
std::vector<VemoAbstractButton*> radios;
std::vector<VemoElement*> radio_elements;  // the same buttons as elements
uint64_t world_pass = 0;  // one per world update
int forwarding = 0;       // instances forwarding an update: those may update an element again
const bool check_once = [] {
    const char* v = std::getenv("VEMO_SCENE_FUZZ_ONCE");
    return v == nullptr || v[0] != '0';
}();
uint64_t event_serial = 0;
VemoULong now_ms = 0;
VemoULong clock_now() { return now_ms; }


void check_element(const VemoElement* e) {
    if (e != nullptr && live_elements.count(e) == 0) std::abort();  // a report names a dead element
}
void check_window(const VemoWindow* w) {
    if (w != nullptr && std::find(windows.begin(), windows.end(), w) == windows.end()) std::abort();
}
void check_report(VemoLong message, void* data) {
    if (message == vrsg_MouseDownHit || message == vrsg_MouseUpHit) {
        const auto* r = static_cast<const VemoPickRequest*>(data);
        check_element(r->nearest.element);
        for (const VemoPickResult& result : r->results) check_element(result.element);
    } else if (message == vrsg_Event && data != nullptr) {
        check_window(static_cast<const VemoEvent*>(data)->window);
    }
}

// ---- reactions: what program code does when it is called ----

void react(VemoElement* self);

// Viewports stay where they are in the element trees: one hung below a viewport it supervises
// would be owned twice (by its subordinate's sub-tree and as that one's supervisor).
bool may_move(const VemoElement* e) { return dynamic_cast<const VemoViewPort*>(e) == nullptr; }

// Up to two acts, each chosen by the input; self may be deleted by any of them.
void act(VemoElement* self) {
    VemoLifeGuard* none = nullptr;
    VemoLifeGuard alive(self != nullptr ? self->life_frames() : none);
    const int count = in.byte() % 3;
    for (int i = 0; i < count; ++i) {
        if (self != nullptr && alive.died) self = nullptr;
        switch (in.byte() % 16) {
            case 0:
                delete self;
                break;
            case 1:  // the parent, or the world of a top-level element
                if (self != nullptr) {
                    if (self->its_superelement != nullptr)
                        delete self->its_superelement;
                    else
                        delete self->its_world;
                }
                break;
            case 2:
                delete any_of(worlds);
                break;
            case 3:
                delete any_of(windows);
                break;
            case 4:
                delete any_of(elements);
                break;
            case 5:
                if (self != nullptr) self->setPositionInContainer(in.byte() % 4);
                break;
            case 6:  // under another element, or to the top of a world
                if (self != nullptr && may_move(self)) {
                    if (in.byte() & 1) {
                        if (VemoElement* parent = any_of(elements); parent != nullptr && parent != self)
                            self->link(parent);
                    } else if (VemoWorld* w = any_of(worlds)) {
                        self->link(w);
                    }
                }
                break;
            case 7:  // moves the element after it, and goes after its update
                if (self != nullptr && self->container_list != nullptr) {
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
                if (self != nullptr) self->element_flags |= vrx_Element_DeleteAfterUpdate;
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
            default:
                break;
        }
    }
}

void react(VemoElement* self) {
    if (in.byte() % 4 == 0) act(self);
}

// ---- the scene's objects ----

// Every element kind, tracked and reacting; each reports its own hit while picking.
template <class Base>
struct Tracked : Base {
    Tracked() {
        live_elements.insert(static_cast<VemoElement*>(this));
        elements.push_back(this);
        pickable = in.byte() & 1;
        depth = float(in.byte() % 8) / 8.0f;
    }
    ~Tracked() override {
        live_elements.erase(static_cast<VemoElement*>(this));
        forget(elements, static_cast<VemoElement*>(this));
    }
    void update_logic(float ms) override {
        if (forwarding == 0) {
            if (check_once && updated_in == world_pass) std::abort();  // updated twice by the walk
            updated_in = world_pass;
        }
        VemoLifeGuard alive(this->life_frames());
        react(this);
        if (alive.died) return;
        const bool instance = std::is_base_of_v<VemoMetaElement, Base>;
        forwarding += instance;
        Base::update_logic(ms);
        forwarding -= instance;
    }
    void clicked(VemoPickResult* result, bool down) override {
        if (down) {
            if (check_once && clicked_in == event_serial && clicked_world == this->its_world)
                std::abort();  // clicked twice
            clicked_in = event_serial;
            clicked_world = this->its_world;
        }
        VemoLifeGuard alive(this->life_frames());
        react(this);
        if (!alive.died) Base::clicked(result, down);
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
    uint64_t updated_in = ~uint64_t(0);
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
    uint64_t typed_in = ~uint64_t(0);
};

struct World : VemoWorld {
    World() {
        worlds.push_back(this);
        (new VemoLayer)->link(this);
    }
    ~World() override { forget(worlds, this); }
    void update_logic() override {
        ++world_pass;
        VemoWorld::update_logic();
    }
};

struct ViewPort : Tracked<VemoViewPort> {
    ViewPort() { viewports.push_back(this); }
    ~ViewPort() override { forget(viewports, this); }
};

struct Window : VemoWindow {
    explicit Window(VemoRenderer* renderer) : VemoWindow(nullptr) {
        windows.push_back(this);
        width = 200;
        height = 200;
        engine_links.push_back(VemoWin2Engine{nullptr, renderer, new FakeRenderTarget(renderer)});
    }
    ~Window() override { forget(windows, this); }
    bool is_active() override { return true; }
    void listen_to_message(VemoLong message, void* data) override {
        check_report(message, data);
        VemoWindow::listen_to_message(message, data);
    }
};

// Listeners of buttons, fields, sliders, radio broadcasts and the event manager; the
// deletable ones (local handlers) are listed for the reactions to delete.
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
        react(nullptr);
    }
};

struct Top : VemoSupervisor {
    void listen_to_message(VemoLong message, void* data) override {
        check_report(message, data);
        react(nullptr);
    }
};

// ---- building ----

VemoFakeFixedFont font;

// Made and linked before anything reacts; a field may then take the focus (whose loss may make
// the old holder's listener delete anything).
void make_element(VemoElementContainer* where, Listener* listener) {
    VemoElement* e = nullptr;
    bool takes_focus = false;
    switch (in.byte() % 8) {
        case 0:
        case 1:
            e = new Tracked<VemoElement>;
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
            button->toggle = in.byte() & 1;
            button->click_message = vrsg_Save;
            button->down_message = in.byte() & 1 ? vrsg_Save : 0;
            button->addlistener(listener);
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
            f->done_message = vrsg_Save;
            f->addlistener(listener);
            takes_focus = in.byte() & 1;
            e = f;
            break;
        }
        case 6: {
            auto* s = new Tracked<VemoSlider>;
            s->value_message = vrsg_Save;
            s->addlistener(listener);
            e = s;
            break;
        }
        default: {
            auto* s = new Tracked<VemoScroller>;
            s->value_message = vrsg_Save;
            s->addlistener(listener);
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

void run(const uint8_t* data, size_t size) {
    in = Input{data, size};
    world_pass = event_serial = 0;
    forwarding = 0;
    now_ms = 100000;
    VemoTimeCounter::set_millisecs_trap(&clock_now);
    VemoFocus::focus = nullptr;
    VemoStringField::select_waiting_field = nullptr;
    VemoSupervisor::main_supervisor = nullptr;
    VemoFakeEventSource source;
    ScopedEventSource installed(&source);
    VemoEventManager manager;
    Top top;
    auto renderer = std::make_unique<VemoRenderer>(nullptr, nullptr, 0);
    Listener program(false);
    Listener* const listener = &program;
    VemoRadioGroup group;

    // Two windows, two worlds with an input engine each.
    for (int i = 0; i < 2; ++i) new Window(renderer.get());
    std::vector<VemoFakeInputEngine*> engines;
    for (int i = 0; i < 2; ++i) {
        auto* w = new World;
        auto* engine = new VemoFakeInputEngine;
        engine->mouse_h = 10;
        engine->mouse_v = 10;
        w->set_input_engine(engine);
    }
    manager.mouse_broadcaster.addlistener(listener);
    manager.key_broadcaster.addlistener(listener);

    // Viewports: the first of each world under the top, a second one of the first world under
    // the first viewport.
    for (int i = 0; i < 3; ++i) {
        VemoSupervisor* boss = i < 2 ? static_cast<VemoSupervisor*>(&top) : viewports.front();
        auto* vp = new ViewPort;
        vp->set_supervisor(boss);
        vp->link(worlds[i == 1 ? 1 : 0]);
        VemoRect r{0, 0, 200, 200};
        vp->setbounds(&r);
        vp->link_window(windows[i == 1 ? 1 : 0]);
        vp->activation_flags = vrx_ViewPort_MouseDownHits | vrx_ViewPort_MouseUpHits;
    }
    VemoSupervisor::main_supervisor = viewports.back();

    // Elements: a few top-level ones and sub-elements.
    const int count = 2 + in.byte() % 10;
    for (int i = 0; i < count && in.n > 0 && !worlds.empty(); ++i) {
        VemoElementContainer* where = any_of(worlds);
        if (!elements.empty() && (in.byte() & 1)) where = any_of(elements);
        make_element(where, listener);
    }
    prune_radios();
    for (VemoAbstractButton* b : radios) group.add_button(b);

    // The local handler, a listener of its own.
    manager.local_message_handler = in.byte() & 1 ? new Listener(true) : nullptr;

    // Events.
    while (in.n > 0) {
        prune_radios();
        ++event_serial;
        now_ms += 20;
        const uint8_t op = in.byte() % 9;
        switch (op) {
            case 0:
            case 1: {  // press or release in a window
                VemoLnxEventRecord r;
                r.kind = op == 0 ? vrx_LnxMouseDown : vrx_LnxMouseUp;
                r.window = any_of(windows);
                r.part = vrc_LnxInContent;
                r.h = 10;
                r.v = 10;
                source.queue.push_back(r);
                manager.spend_time();
                break;
            }
            case 2: {  // a key
                VemoLnxEventRecord r;
                r.kind = vrx_LnxKeyDown;
                r.message = uint32_t(in.byte() % 64) << 8 | uint32_t('a' + in.byte() % 26);
                source.queue.push_back(r);
                manager.spend_time();
                break;
            }
            case 3:
            case 4:
                if (VemoWorld* w = any_of(worlds)) w->update_logic();
                break;
            case 5:  // the world's mouse tracking sees the button held or released
                for (VemoWorld* w : worlds)
                    if (auto* e = static_cast<VemoFakeInputEngine*>(w->input_engine)) e->button = in.byte() & 1;
                break;
            case 6:
                if (VemoViewPort* vp = any_of(viewports)) VemoSupervisor::main_supervisor = vp;
                break;
            case 7:  // a frame of the clock: every world's update, then the renderers' frames
                VemoAnimPeriodical::get_anim_periocial()->spend_time();
                break;
            default:
                if (!worlds.empty() || !elements.empty()) {
                    VemoElementContainer* where = worlds.empty() ? nullptr : any_of(worlds);
                    if (!elements.empty() && (in.byte() & 1)) where = any_of(elements);
                    if (where != nullptr) make_element(where, listener);
                }
                break;
        }
    }

    // Teardown: the worlds with their elements and viewports, the windows, what is left.
    manager.local_message_handler = nullptr;
    while (!worlds.empty()) delete worlds.back();
    while (!windows.empty()) delete windows.back();
    while (!elements.empty()) delete elements.back();
    while (!handlers.empty()) delete handlers.back();
    radios.clear();
    radio_elements.clear();
    live_elements.clear();
    VemoFocus::focus = nullptr;
    VemoStringField::select_waiting_field = nullptr;
    VemoSupervisor::main_supervisor = nullptr;
    VemoTimeCounter::set_millisecs_trap(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    run(data, size);
    return 0;
}
