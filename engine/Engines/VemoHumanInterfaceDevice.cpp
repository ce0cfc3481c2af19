/*
 * Portable device with no elements: lock answers null, so element_list stays null, and unlock and
 * the force-feedback calls do nothing.
 */
#include "Engines/VemoHumanInterfaceDevice.h"

VemoHumanInterfaceDevice::VemoHumanInterfaceDevice(VemoInputEngine* engine) : input_engine(engine) {}

VemoHumanInterfaceDevice::~VemoHumanInterfaceDevice() = default;

VemoHumanInterfaceDevice::ElementList* VemoHumanInterfaceDevice::lock() { return nullptr; }

void VemoHumanInterfaceDevice::unlock() {}

void VemoHumanInterfaceDevice::start_force_feedback() {}

void VemoHumanInterfaceDevice::stop_force_feedback() {}
