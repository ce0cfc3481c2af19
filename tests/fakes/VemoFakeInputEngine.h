// An input engine with a scripted mouse and no platform behind it; it counts how often it is
// asked and tells a flag when it dies, so a test sees who deleted it.
#pragma once

#include <cstdint>

#include "Engines/VemoInputEngine.h"

struct VemoFakeInputEngine : VemoInputEngine {
    explicit VemoFakeInputEngine(bool* died = nullptr) : VemoInputEngine(vrx_Engine_Platform, nullptr), died(died) {}
    ~VemoFakeInputEngine() override {
        if (died != nullptr) *died = true;
    }

    bool mouse_down() override {
        ++button_reads;
        return button;
    }
    void get_sysmouse_position(int16_t& h, int16_t& v) override {
        ++position_reads;
        h = mouse_h;
        v = mouse_v;
    }

    int16_t mouse_h = 0, mouse_v = 0;
    bool button = false;
    int position_reads = 0;
    int button_reads = 0;
    bool* died;
};
