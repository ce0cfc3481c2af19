// VemoHumanInterfaceDevice: a device of an input engine (the keyboard). Its element list
// exists only while the device is locked; the base has no elements and no force feedback.
#pragma once

#include <list>
#include <string>

#include "Core/VemoTypes.h"

class VemoHIDElement;
class VemoInputEngine;

enum vrx_HIDDeviceType : VemoLong {
    vrx_HIDKeyboard = 1,
    vrx_HIDDeviceBase = 8,
};

class VemoHumanInterfaceDevice {
public:
    using ElementList = std::list<VemoHIDElement*>;

    explicit VemoHumanInterfaceDevice(VemoInputEngine* engine);
    virtual ~VemoHumanInterfaceDevice();
    VemoHumanInterfaceDevice(const VemoHumanInterfaceDevice&) = delete;
    VemoHumanInterfaceDevice& operator=(const VemoHumanInterfaceDevice&) = delete;

    // The element list, built on the first lock; the base has none and answers null.
    virtual ElementList* lock();
    virtual void unlock();
    virtual void start_force_feedback();
    virtual void stop_force_feedback();

    VemoLong device_type = vrx_HIDDeviceBase;
    std::string name;
    std::string kind_name;
    ElementList* element_list = nullptr;  // owned, with its elements; null while unlocked
    VemoLong lock_count = 0;
    VemoInputEngine* input_engine;
};
