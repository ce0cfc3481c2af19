// VemoFocus: a mix-in for objects that can hold the keyboard focus; at most one object of the
// program holds it, and window menus ask it first about the state of their commands. Every
// change of holder is told to the holder that lost it and then to the one that gained it.
#pragma once

#include <cstdint>

#include "Core/VemoMessagePort.h"

// Bit of focus_flags: the object refuses the focus.
constexpr uint16_t vrx_Focus_Refuse = 0x1;

class VemoFocus : public VemoMessagePort {
public:
    VemoFocus() = default;
    VemoFocus(const VemoFocus&) = delete;
    VemoFocus& operator=(const VemoFocus&) = delete;
    // The holder gives the focus up when it goes; only the base update_focus hears it.
    ~VemoFocus() override;

    // true: takes the focus from the current holder (unless refused or already held). The old
    // holder hears of its loss first; when its reaction deletes this object or gives the focus
    // to anyone, nothing more happens. false: gives it up when held.
    virtual void set_focus(bool take);
    // Called after every change of holder; the base does nothing.
    virtual void update_focus(bool has_focus);

    uint16_t focus_flags = 0;

    static inline VemoFocus* focus = nullptr;  // the holder, null when none
};
