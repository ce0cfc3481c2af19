// A scripted event source: a queue of system event records the test fills, a settable key map,
// mouse and button, and a count of flushes.
#pragma once

#include <deque>

#include "OS/Linux/Platform/VemoLnxEventSource.h"

struct VemoFakeEventSource : VemoLnxEventSource {
    VemoLnxKeyMap get_keys() override {
        ++key_reads;
        return keys;
    }
    void get_mouse(int32_t& h, int32_t& v) override {
        h = mouse_h;
        v = mouse_v;
    }
    bool button() override { return button_down; }

    void press(unsigned code, bool down = true) { vrf_set_key_map_bit(keys, code, down); }
    bool drops() const { return drops_enabled; }

    std::deque<VemoLnxEventRecord> queue;
    VemoLnxKeyMap keys{};
    int32_t mouse_h = 0;
    int32_t mouse_v = 0;
    bool button_down = false;
    int flushes = 0;
    int key_reads = 0;
    int polls = 0;

protected:
    bool read_event(VemoLnxEventRecord& record) override {
        ++polls;
        if (queue.empty()) return false;
        record = std::move(queue.front());
        queue.pop_front();
        return true;
    }
    void discard_events() override {
        ++flushes;
        queue.clear();
    }
    void drop_records_of(VemoWindow* window) override {
        std::erase_if(queue, [window](const VemoLnxEventRecord& record) { return record.window == window; });
    }
};

// Installs a source for the lifetime of a test and puts the SDL adapter back afterwards.
struct ScopedEventSource {
    explicit ScopedEventSource(VemoLnxEventSource* source) { VemoLnxEventSource::install(source); }
    ~ScopedEventSource() { VemoLnxEventSource::install(nullptr); }
    ScopedEventSource(const ScopedEventSource&) = delete;
    ScopedEventSource& operator=(const ScopedEventSource&) = delete;
};
