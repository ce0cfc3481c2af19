// A string field in a world with a scripted mouse, a fixed-width font and the engine clock on a
// trap, with helpers that type keys and click at surface pixels the way the viewport does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Application/VemoEvent.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoTimeCounter.h"
#include "WorldFixtures.h"
#include "World/VemoPickResult.h"
#include "World/VemoStringField.h"
#include "fakes/VemoFakeFixedFont.h"
#include "fakes/VemoFakeInputEngine.h"

namespace string_field_test {

inline VemoULong now_ms = 0;
inline VemoULong fake_clock() { return now_ms; }

// Clock, focus, the waiting field and a world, set up and put back for each test.
class StringFieldWorld {
public:
    static constexpr VemoULong start_ms = 100000;
    static constexpr int16_t height = 15;

    void set_up() {
        now_ms = start_ms;
        VemoTimeCounter::set_millisecs_trap(&fake_clock);
        VemoFocus::focus = nullptr;
        VemoStringField::select_waiting_field = nullptr;
        world = world_with_layers(1);
        input = new VemoFakeInputEngine;
        world->set_input_engine(input);
    }
    void tear_down() {
        world.reset();
        VemoFocus::focus = nullptr;
        VemoStringField::select_waiting_field = nullptr;
        VemoTimeCounter::set_millisecs_trap(nullptr);
    }

    // A field in the world, with the font and a surface 15 pixels high.
    VemoStringField* new_field(const std::string& text = "") {
        auto* f = new_linked<VemoStringField>(world.get());
        f->font = &font;
        f->surface_height = height;
        f->set_string(text);
        return f;
    }

    static VemoEvent key_event(vrx_SpecialKey special, char character, uint16_t command_keys) {
        VemoEvent e;
        e.type = vrx_EventKeyDown;
        e.special_key = special;
        e.character = int8_t(character);
        e.command_keys = command_keys;
        return e;
    }
    static void type(VemoStringField* f, char c, uint16_t command_keys = 0) {
        VemoEvent e = key_event(vrx_SpkNone, c, command_keys);
        f->listen_to_message(vrsg_Event, &e);
    }
    static void press(VemoStringField* f, vrx_SpecialKey k, uint16_t command_keys = 0) {
        VemoEvent e = key_event(k, 0, command_keys);
        f->listen_to_message(vrsg_Event, &e);
    }

    // A press on surface pixel (px, py), as a pick reports it: (u, v) across the painted canvas.
    static void click_at(VemoStringField* f, VemoLong px, VemoLong py = 7) {
        if (f->surface_canvas.width == 0) f->rebuild_surface();
        ASSERT_GT(f->surface_canvas.width, 0);
        VemoPickResult r;
        r.kind = 1;
        r.element = f;
        VemoPickSubResult sub;
        sub.surface_hit = true;
        sub.u = (float(px) + 0.5f) / float(f->surface_canvas.width);
        sub.v = (float(py) + 0.5f) / float(f->surface_canvas.height);
        r.sub_results.push_back(sub);
        f->clicked(&r, true);
    }
    // The surface pixel x of the middle of character i, unscrolled.
    static VemoLong char_px(VemoLong i) { return 3 + i * VemoFakeFixedFont::default_width + 2; }

    std::unique_ptr<VemoWorld> world;
    VemoFakeInputEngine* input = nullptr;  // owned by the world
    VemoFakeFixedFont font;
};

}  // namespace string_field_test
