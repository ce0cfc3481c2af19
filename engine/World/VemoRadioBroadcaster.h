// VemoRadioBroadcaster: the broadcaster inside each button that a radio group listens to; it
// knows the button it belongs to, so the group can reach the button from the link alone.
#pragma once

#include "Core/VemoBroadcaster.h"

class VemoAbstractButton;

class VemoRadioBroadcaster : public VemoBroadcaster {
public:
    explicit VemoRadioBroadcaster(VemoAbstractButton* button) : its_button(button) {}

    VemoAbstractButton* const its_button;
};
