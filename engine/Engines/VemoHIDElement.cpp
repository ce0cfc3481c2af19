/*
 * Each new element starts as its own master_element, with its device recorded.
 */
#include "Engines/VemoHIDElement.h"

VemoHIDElement::VemoHIDElement(VemoHumanInterfaceDevice* device) : device(device), master_element(this) {}

VemoHIDElement::~VemoHIDElement() = default;

void VemoHIDElement::read_data(VemoHIDElementData&) {}
