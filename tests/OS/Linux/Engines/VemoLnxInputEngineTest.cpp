// The platform input engine over a scripted event source and over the host's source.
#include <SDL.h>
#include <gtest/gtest.h>

#include "Engines/VemoHIDElement.h"
#include "Engines/VemoHumanInterfaceDevice.h"
#include "OS/Linux/Engines/VemoLnxHID_Keyboard.h"
#include "OS/Linux/Engines/VemoLnxInputEngine.h"
#include "OS/Linux/Platform/VemoLnxHostEventSource.h"
#include "OS/NewProcessCheck.h"
#include "fakes/VemoFakeEventSource.h"

namespace {

// get_mouse_position adds the engine's offset to the source's position, so 300+10 gives 310 and
// 40-5 gives 35, while get_sysmouse_position reports the source's position untouched.
TEST(LnxInputEngineTest, OffsetPositionAndButtonFromTheSource) {
    VemoFakeEventSource source;
    ScopedEventSource installed(&source);
    VemoLnxInputEngine engine(nullptr, true, vrx_Engine_Platform);
    source.mouse_h = 300;
    source.mouse_v = 40;
    engine.mouse_offset_h = 10;
    engine.mouse_offset_v = -5;
    int16_t h = 0;
    int16_t v = 0;
    engine.get_mouse_position(h, v);
    EXPECT_EQ(h, 310);
    EXPECT_EQ(v, 35);
    engine.get_sysmouse_position(h, v);
    EXPECT_EQ(h, 300);
    EXPECT_EQ(v, 40);
    // The button is read from the source on each call, so setting button_down changes the very
    // next answer.
    EXPECT_FALSE(engine.mouse_down());
    source.button_down = true;
    EXPECT_TRUE(engine.mouse_down());
    // Nothing is cached: the next read sees the source's new position.
    source.mouse_h = -20;
    engine.get_sysmouse_position(h, v);
    EXPECT_EQ(h, -20);
}

// Each held key code sets one status bit: 56 gives 1, 55 gives 2, 59 gives 4 and 58 gives 8. Bits
// of several codes are ORed, so 56 with 58 gives 9 and all four give 15. Other codes, such as 0
// and 36, add nothing.
TEST(LnxInputEngineTest, CommandKeysFromTheKeyMap) {
    VemoFakeEventSource source;
    ScopedEventSource installed(&source);
    VemoLnxInputEngine engine(nullptr, true, vrx_Engine_Platform);
    struct Case {
        std::vector<unsigned> held;
        uint16_t status;
    };
    const Case cases[] = {
        {{}, 0},       {{56}, 1},    {{55}, 2},
        {{59}, 4},     {{58}, 8},    {{56, 58}, 9},
        {{55, 56}, 3}, {{0, 36}, 0}, {{55, 56, 58, 59}, 15},
    };
    for (const Case& c : cases) {
        // The key map is emptied before each case so that keys held in the previous case do not
        // leak into this one's status.
        source.keys = {};
        for (unsigned code : c.held) source.press(code);
        // The streamed count only tells which case failed.
        EXPECT_EQ(engine.get_command_keys_status(), c.status) << c.held.size();
    }
}

// With true as the second constructor argument the engine makes no devices. With false it makes
// exactly one: a keyboard whose input_engine points back at the engine and whose element list is
// still null.
TEST(LnxInputEngineTest, DevicesUnlessLeftOut) {
    VemoFakeEventSource source;
    ScopedEventSource installed(&source);
    VemoLnxInputEngine bare(nullptr, true, vrx_Engine_Platform);
    EXPECT_TRUE(bare.devices.empty());
    VemoLnxInputEngine engine(nullptr, false, vrx_Engine_Platform);
    ASSERT_EQ(engine.devices.size(), 1u);
    VemoHumanInterfaceDevice* keyboard = engine.devices.front();
    EXPECT_NE(dynamic_cast<VemoLnxHID_Keyboard*>(keyboard), nullptr);
    EXPECT_EQ(keyboard->device_type, 1);
    EXPECT_EQ(keyboard->name, "Apple Keyboard");
    EXPECT_EQ(keyboard->kind_name, "Keyboard");
    EXPECT_EQ(keyboard->input_engine, &engine);
    EXPECT_EQ(keyboard->element_list, nullptr);
    // Making the engines read nothing yet.
    EXPECT_EQ(source.key_reads, 0);
}

TEST(LnxInputEngineTest, TheHostSourceFeedsTheEngineWithoutSDL) {
    // In a process where nothing has started SDL: the host source and the engine over it start none.
    expect_in_new_process([] {
        VemoLnxHostEventSource host;
        ScopedEventSource installed(&host);
        VemoLnxInputEngine engine(nullptr, false, vrx_Engine_Platform);
        // set_mouse takes the global position first and the local one after. get_sysmouse_position
        // reports the global 1500,700, and local_h/local_v report the local 20,30.
        host.set_mouse(1500, 700, 20, 30);
        host.set_button(true);
        host.set_modifiers(vrc_LnxCommandKey | vrc_LnxShiftKey);
        int16_t h = 0;
        int16_t v = 0;
        engine.get_sysmouse_position(h, v);
        EXPECT_EQ(h, 1500);
        EXPECT_EQ(v, 700);
        EXPECT_EQ(host.local_h(), 20);
        EXPECT_EQ(host.local_v(), 30);
        EXPECT_TRUE(engine.mouse_down());
        // Command and Shift set as modifiers on the source come out as status 3.
        EXPECT_EQ(engine.get_command_keys_status(), 3);

        // A key-down queues one record whose message packs the key code into the high byte and the
        // character into the low one, so code 0 with 'A' gives just 'A'. The record also carries
        // the modifiers and the global mouse position in force, and the code's bit is set in the
        // key map.
        host.key(0, 'A', true, false);
        VemoLnxEventRecord record;
        ASSERT_TRUE(host.next_event(record));
        EXPECT_EQ(record.kind, vrx_LnxKeyDown);
        EXPECT_EQ(record.message, (0u << 8) | 'A');
        EXPECT_EQ(record.modifiers, vrc_LnxCommandKey | vrc_LnxShiftKey);
        EXPECT_EQ(record.h, 1500);
        EXPECT_EQ(record.v, 700);
        EXPECT_FALSE(host.next_event(record));
        EXPECT_TRUE(vrf_key_map_bit(host.get_keys(), 0));

        // The keyboard's elements read the fed key map.
        VemoHumanInterfaceDevice::ElementList* elements = engine.devices.front()->lock();
        ASSERT_NE(elements, nullptr);
        VemoHIDElementData data;
        int shift_read = -1;
        for (VemoHIDElement* element : *elements)
            if (element->name == "Shift") {
                element->read_data(data);
                shift_read = data.value;
            }
        // The element named "Shift" reads 1 because Shift is among the modifiers set above.
        EXPECT_EQ(shift_read, 1);
        engine.devices.front()->unlock();

        // A key-up clears the code's bit without queuing a record, and clearing the modifiers
        // brings the status back to 0.
        host.key(0, 0, false, false);
        host.set_modifiers(0);
        EXPECT_FALSE(vrf_key_map_bit(host.get_keys(), 0));
        EXPECT_EQ(engine.get_command_keys_status(), 0);
        EXPECT_FALSE(host.next_event(record));  // a release queues nothing
        // SDL_WasInit(0) returns the mask of every started subsystem, so 0 shows that neither the
        // host source nor the engine started SDL.
        EXPECT_EQ(SDL_WasInit(0), 0u);
    });
}

TEST(LnxInputEngineTest, TheHostSourceQueuesRepeatsAndTakesAWholeKeyMap) {
    // In a process where nothing has started SDL: the host source starts none.
    expect_in_new_process([] {
        VemoLnxHostEventSource host;
        // With the last argument true the record is an auto-key: code 96 and character 16 pack
        // into (96 << 8) | 16, which is 24592.
        host.key(96, 16, true, true);
        VemoLnxEventRecord record;
        ASSERT_TRUE(host.next_event(record));
        EXPECT_EQ(record.kind, vrx_LnxAutoKey);
        EXPECT_EQ(record.message, (96u << 8) | 16u);
        VemoLnxKeyMap keys{};
        vrf_set_key_map_bit(keys, 58, true);
        vrf_set_key_map_bit(keys, 127, true);
        // set_key_map replaces the whole map, so get_keys returns exactly the two bits set here.
        host.set_key_map(keys);
        EXPECT_EQ(host.get_keys(), keys);
        // A code outside the key map queues nothing.
        host.key(200, 'x', true, false);  // no such key code
        EXPECT_FALSE(host.next_event(record));
        EXPECT_EQ(SDL_WasInit(0), 0u);
    });
}

}  // namespace
