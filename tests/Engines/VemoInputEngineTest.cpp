// The portable input engine and device bases.
#include <gtest/gtest.h>

#include "Engines/VemoHIDElement.h"
#include "Engines/VemoHumanInterfaceDevice.h"
#include "Engines/VemoInputEngine.h"

namespace {

// SystemAt overrides only the system position. The result of get_mouse_position therefore shows
// how the base adds the offset: 100 + 10 = 110 and 200 - 5 = 195. The system position itself stays
// 100, 200.
struct SystemAt : VemoInputEngine {
    SystemAt(int16_t h, int16_t v) : VemoInputEngine(vrx_Engine_Platform, nullptr), h(h), v(v) {}
    void get_sysmouse_position(int16_t& out_h, int16_t& out_v) override {
        out_h = h;
        out_v = v;
    }
    int16_t h, v;
};

// CountedDevice raises a caller's counter when it is destroyed. This lets a test count how many
// devices the engine deletes.
struct CountedDevice : VemoHumanInterfaceDevice {
    CountedDevice(VemoInputEngine* engine, int* deaths) : VemoHumanInterfaceDevice(engine), deaths(deaths) {}
    ~CountedDevice() override { ++*deaths; }
    int* deaths;
};

TEST(InputEngineTest, TheOffsetIsAddedToTheSystemPositionOnly) {
    SystemAt engine(100, 200);
    engine.mouse_offset_h = 10;
    engine.mouse_offset_v = -5;
    int16_t h = 0;
    int16_t v = 0;
    engine.get_mouse_position(h, v);
    EXPECT_EQ(h, 110);
    EXPECT_EQ(v, 195);
    engine.get_sysmouse_position(h, v);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(v, 200);
}

// The base engine reports a system position of 0,0 and overwrites the -1 starting values. So
// get_mouse_position yields the offset alone: 0 + 7 and 0 - 3.
TEST(InputEngineTest, TheBaseReportsNothingButTheOffset) {
    VemoInputEngine engine(vrx_Engine_Platform, nullptr);
    EXPECT_EQ(engine.engine_id, vrx_Engine_Platform);
    EXPECT_FALSE(engine.mouse_down());
    EXPECT_EQ(engine.get_command_keys_status(), 0);
    EXPECT_TRUE(engine.devices.empty());
    int16_t h = -1;
    int16_t v = -1;
    engine.get_sysmouse_position(h, v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(v, 0);
    engine.mouse_offset_h = 7;
    engine.mouse_offset_v = -3;
    engine.get_mouse_position(h, v);
    EXPECT_EQ(h, 7);
    EXPECT_EQ(v, -3);
}

// Each device is pushed as a raw pointer from new. A count of 2 after the scope ends shows that
// the engine's destructor deletes every device in its list.
TEST(InputEngineTest, DevicesDieWithTheEngine) {
    int deaths = 0;
    {
        VemoInputEngine engine(vrx_Engine_Platform, nullptr);
        engine.devices.push_back(new CountedDevice(&engine, &deaths));
        engine.devices.push_back(new CountedDevice(&engine, &deaths));
    }
    EXPECT_EQ(deaths, 2);
}

TEST(InputEngineTest, DeviceAndElementBases) {
    VemoInputEngine engine(vrx_Engine_Platform, nullptr);
    VemoHumanInterfaceDevice device(&engine);
    EXPECT_EQ(device.device_type, 8);
    EXPECT_TRUE(device.name.empty());
    EXPECT_TRUE(device.kind_name.empty());
    EXPECT_EQ(device.lock(), nullptr);
    EXPECT_EQ(device.element_list, nullptr);
    EXPECT_EQ(device.lock_count, 0);
    EXPECT_EQ(device.input_engine, &engine);

    VemoHIDElement element(&device);
    EXPECT_EQ(element.element_type, 9);
    EXPECT_TRUE(element.name.empty());
    EXPECT_EQ(element.kind_code, 0);
    EXPECT_EQ(element.command_keys, 0);
    EXPECT_EQ(element.device, &device);
    // An element made with only a device is its own master element.
    EXPECT_EQ(element.master_element, &element);
    VemoHIDElementData data;
    data.value = 42;
    // read_data on the base element leaves the data untouched, so the value 42 set beforehand
    // survives.
    element.read_data(data);
    EXPECT_EQ(data.value, 42);
}

}  // namespace
