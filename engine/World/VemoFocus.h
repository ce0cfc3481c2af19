// VemoFocus: a mix-in for objects that can hold the keyboard focus; at most one object of the
// program holds it, and window menus ask it first about the state of their commands.
#pragma once

#include "Core/VemoMessagePort.h"

class VemoFocus : public VemoMessagePort {
public:
    VemoFocus() = default;
    // The holder gives the focus up when it goes.
    ~VemoFocus() override;

    static inline VemoFocus* focus = nullptr;  // the holder, null when none
};
