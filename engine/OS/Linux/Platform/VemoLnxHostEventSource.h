// VemoLnxHostEventSource: the event source of a host program that owns the windowing (the
// painting application under Qt). The host installs it before making any engine and feeds it
// from its own events; nothing here starts SDL or opens a display. It reports the mouse,
// button and key map as last fed and queues only key-down records.
#pragma once

#include <deque>

#include "OS/Linux/Platform/VemoLnxEventSource.h"

class VemoLnxHostEventSource : public VemoLnxEventSource {
public:
    // The mouse in desktop coordinates and relative to the host's window.
    void set_mouse(int32_t global_h, int32_t global_v, int32_t local_h, int32_t local_v);
    void set_button(bool down);
    // Modifier bits of the records (command, shift, option, control); they also set or clear
    // the key-map bits of the modifier keys.
    void set_modifiers(uint16_t modifiers);
    // A key going down (key-map bit set, one key-down record queued, auto-key when repeated)
    // or up (bit cleared). `character` is ISO-8859-1, 0 for none.
    void key(uint8_t code, uint8_t character, bool down, bool repeat);
    // Replaces the key map whole.
    void set_key_map(const VemoLnxKeyMap& keys);

    VemoLnxKeyMap get_keys() override { return keys_; }
    void get_mouse(int32_t& h, int32_t& v) override;
    bool button() override { return button_; }

    int32_t local_h() const { return local_h_; }
    int32_t local_v() const { return local_v_; }
    uint16_t modifiers() const { return modifiers_; }

protected:
    bool read_event(VemoLnxEventRecord& record) override;
    void discard_events() override { queue_.clear(); }

private:
    std::deque<VemoLnxEventRecord> queue_;
    VemoLnxKeyMap keys_{};
    int32_t global_h_ = 0;
    int32_t global_v_ = 0;
    int32_t local_h_ = 0;
    int32_t local_v_ = 0;
    uint16_t modifiers_ = 0;
    bool button_ = false;
};
