/*
 * Keeps the mouse, button, modifiers and key map exactly as the host last fed them, and answers
 * the engine's queries from those copies. Only key() adds to the queue, one record per key-down,
 * and read_event hands the records out oldest first.
 */
#include "OS/Linux/Platform/VemoLnxHostEventSource.h"

void VemoLnxHostEventSource::set_mouse(int32_t global_h, int32_t global_v, int32_t local_h, int32_t local_v) {
    global_h_ = global_h;
    global_v_ = global_v;
    local_h_ = local_h;
    local_v_ = local_v;
}

void VemoLnxHostEventSource::set_button(bool down) { button_ = down; }

void VemoLnxHostEventSource::set_modifiers(uint16_t modifiers) {
    modifiers_ = modifiers;
    // The modifier keys' key-map bits follow the modifier word, so a later set_key_map call can
    // overwrite them and the two can disagree until the next set_modifiers.
    vrf_set_key_map_bit(keys_, vrc_LnxCommandCode, (modifiers & vrc_LnxCommandKey) != 0);
    vrf_set_key_map_bit(keys_, vrc_LnxShiftCode, (modifiers & vrc_LnxShiftKey) != 0);
    vrf_set_key_map_bit(keys_, vrc_LnxOptionCode, (modifiers & vrc_LnxOptionKey) != 0);
    vrf_set_key_map_bit(keys_, vrc_LnxControlCode, (modifiers & vrc_LnxControlKey) != 0);
}

void VemoLnxHostEventSource::key(uint8_t code, uint8_t character, bool down, bool repeat) {
    // Codes of 128 and above are dropped whole: neither a key-map bit nor a record.
    if (code >= 128) return;
    vrf_set_key_map_bit(keys_, code, down);
    // A key-up only clears its bit and queues nothing.
    if (!down) return;
    VemoLnxEventRecord record;
    record.kind = repeat ? vrx_LnxAutoKey : vrx_LnxKeyDown;
    // The key code goes in bits 8-15 and the character in the low byte; for example, code 12 with
    // 'q' (0x71) gives 0x0C00 | 0x71 = 0x0C71.
    record.message = uint32_t(code) << 8 | character;
    record.h = global_h_;
    record.v = global_v_;
    record.modifiers = modifiers_;
    queue_.push_back(std::move(record));
}

void VemoLnxHostEventSource::set_key_map(const VemoLnxKeyMap& keys) { keys_ = keys; }

void VemoLnxHostEventSource::get_mouse(int32_t& h, int32_t& v) {
    h = global_h_;
    v = global_v_;
}

bool VemoLnxHostEventSource::read_event(VemoLnxEventRecord& record) {
    if (queue_.empty()) return false;
    record = std::move(queue_.front());
    queue_.pop_front();
    return true;
}
