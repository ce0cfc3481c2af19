#include "OS/Linux/Engines/VemoLnxHID_Keyboard.h"

#include <array>
#include <memory>
#include <string>

#include "OS/Linux/Engines/VemoLnxHIDElement_Key.h"
#include "OS/Linux/Platform/VemoLnxKeyTranslator.h"

namespace {

// Special keys in the order their elements are made.
struct SpecialKeyEntry {
    vrx_SpecialKey key;
    uint8_t code;
};

constexpr SpecialKeyEntry special_keys[] = {
    {vrx_SpecialKey(1), 53},   {vrx_SpecialKey(2), 51},   {vrx_SpecialKey(3), 36},
    {vrx_SpecialKey(5), 76},   {vrx_SpecialKey(6), 123},  {vrx_SpecialKey(7), 124},
    {vrx_SpecialKey(8), 126},  {vrx_SpecialKey(9), 125},  {vrx_SpecialKey(10), 48},
    {vrx_SpecialKey(4), 117},  {vrx_SpecialKey(11), 122}, {vrx_SpecialKey(12), 120},
    {vrx_SpecialKey(13), 99},  {vrx_SpecialKey(14), 118}, {vrx_SpecialKey(15), 96},
    {vrx_SpecialKey(16), 97},  {vrx_SpecialKey(17), 98},  {vrx_SpecialKey(18), 100},
    {vrx_SpecialKey(19), 101}, {vrx_SpecialKey(20), 109}, {vrx_SpecialKey(21), 103},
    {vrx_SpecialKey(22), 111}, {vrx_SpecialKey(23), 105}, {vrx_SpecialKey(24), 107},
    {vrx_SpecialKey(25), 113}, {vrx_SpecialKey(26), 82},  {vrx_SpecialKey(27), 83},
    {vrx_SpecialKey(28), 84},  {vrx_SpecialKey(29), 85},  {vrx_SpecialKey(30), 86},
    {vrx_SpecialKey(31), 87},  {vrx_SpecialKey(32), 88},  {vrx_SpecialKey(33), 89},
    {vrx_SpecialKey(34), 91},  {vrx_SpecialKey(35), 92},  {vrx_SpecialKey(36), 65},
};

const char* const special_key_names[] = {
    "",           "Escape",      "Backspace", "Return",       "Delete",   "Enter",
    "Left Arrow", "Right Arrow", "Top Arrow", "Bottom Arrow", "Tab",      "F1",
    "F2",         "F3",          "F4",        "F5",           "F6",       "F7",
    "F8",         "F9",          "F10",       "F11",          "F12",      "F13",
    "F14",        "F15",         "Keypad 0",  "Keypad 1",     "Keypad 2", "Keypad 3",
    "Keypad 4",   "Keypad 5",    "Keypad 6",  "Keypad 7",     "Keypad 8", "Keypad 9",
    "Keypad Dot",
};

const char* command_key_name(uint16_t bit) {
    switch (bit) {
        case vrc_CmdKeyShift:
            return "Shift";
        case vrc_CmdKeyCommand:
            return "Command";
        case vrc_CmdKeyControl:
            return "Control";
        case vrc_CmdKeyAlt:
            return "Alt";
        default:
            return "";
    }
}

// The first element of the list on the same key code, or null.
VemoHIDElement* master_of(VemoHumanInterfaceDevice::ElementList* list, uint8_t code) {
    for (VemoHIDElement* element : *list)
        if (static_cast<VemoLnxHIDElement_Key*>(element)->key_code == code) return element;
    return nullptr;
}

void append(VemoHumanInterfaceDevice::ElementList* list, std::unique_ptr<VemoLnxHIDElement_Key> element) {
    if (VemoHIDElement* master = master_of(list, element->key_code)) element->master_element = master;
    list->push_back(element.get());
    element.release();
}

void delete_elements(VemoHumanInterfaceDevice::ElementList* list) {
    for (VemoHIDElement* element : *list) delete element;
    delete list;
}

}  // namespace

void vrf_NEW_SPECIAL_KEY(vrx_SpecialKey key, uint8_t code, VemoLnxHID_Keyboard* keyboard,
                         VemoHumanInterfaceDevice::ElementList* list, std::set<uint8_t>& taken) {
    auto element = std::make_unique<VemoLnxHIDElement_Key>(keyboard, vrx_HIDSpecialKey, key, code);
    if (key >= 1 && key <= 36) element->name = special_key_names[key];
    taken.insert(code);
    append(list, std::move(element));
}

void vrf_NEW_COMMAND_KEY(uint16_t bit, uint8_t code, VemoLnxHID_Keyboard* keyboard,
                         VemoHumanInterfaceDevice::ElementList* list) {
    auto element = std::make_unique<VemoLnxHIDElement_Key>(keyboard, vrx_HIDCommandKey, bit, code);
    element->name = command_key_name(bit);
    append(list, std::move(element));
}

VemoLnxHID_Keyboard::VemoLnxHID_Keyboard(VemoInputEngine* engine) : VemoHumanInterfaceDevice(engine) {
    device_type = vrx_HIDKeyboard;
    name = "Apple Keyboard";
    kind_name = "Keyboard";
}

VemoLnxHID_Keyboard::~VemoLnxHID_Keyboard() {
    if (element_list != nullptr) delete_elements(element_list);
    element_list = nullptr;
    lock_count = 0;
}

VemoHumanInterfaceDevice::ElementList* VemoLnxHID_Keyboard::lock() {
    if (lock_count++ > 0) return element_list;
    auto* list = new ElementList;
    try {
        std::set<uint8_t> taken;
        for (const SpecialKeyEntry& entry : special_keys)
            vrf_NEW_SPECIAL_KEY(entry.key, entry.code, this, list, taken);
        vrf_NEW_COMMAND_KEY(vrc_CmdKeyShift, 56, this, list);
        vrf_NEW_COMMAND_KEY(vrc_CmdKeyCommand, 55, this, list);
        vrf_NEW_COMMAND_KEY(vrc_CmdKeyControl, 59, this, list);
        vrf_NEW_COMMAND_KEY(vrc_CmdKeyAlt, 58, this, list);

        // One reading of the layout for the whole list: the elements are those of the layout
        // active at the first lock, even while another program switches layouts.
        const auto tables = VemoLnxKeyTranslator::installed().character_tables();
        // In the order of the tables: none, shift, option, both.
        constexpr uint16_t combinations[] = {0, vrc_CmdKeyShift, vrc_CmdKeyAlt,
                                             vrc_CmdKeyShift | vrc_CmdKeyAlt};
        for (size_t table = 0; table < tables.size(); ++table) {
            const uint16_t combination = combinations[table];
            const VemoLnxKeyTranslator::Table& chars = tables[table];
            for (unsigned code = 0; code < chars.size(); ++code) {
                if (taken.count(uint8_t(code)) != 0) continue;
                const uint8_t c = chars[code];
                if (c == 0) continue;
                auto element =
                    std::make_unique<VemoLnxHIDElement_Key>(this, vrx_HIDCharacterKey, c, uint8_t(code));
                element->name = c == ' ' ? std::string("Space") : std::string(1, char(c));
                element->command_keys = combination;
                append(list, std::move(element));
            }
        }
    } catch (...) {
        delete_elements(list);
        --lock_count;
        throw;
    }
    element_list = list;
    return element_list;
}

void VemoLnxHID_Keyboard::unlock() {
    if (lock_count <= 0) {
        lock_count = 0;
        return;
    }
    if (--lock_count != 0) return;
    if (element_list != nullptr) delete_elements(element_list);
    element_list = nullptr;
}
