// VemoRadioGroup: holds radio buttons together. It listens to each member's radio broadcaster,
// and when one member is selected it deselects the others.
#pragma once

#include "Core/VemoListener.h"

class VemoAbstractButton;
class VemoBroadcaster;

class VemoRadioGroup : public VemoListener {
public:
    VemoRadioGroup() = default;
    // Leaves every member (the listener base unlinks it).
    ~VemoRadioGroup() override;

    void listen_to_message(VemoLong message, void* data) override;

    virtual void add_button(VemoAbstractButton* button);
    virtual void remove_button(VemoAbstractButton* button);

private:
    // True while the broadcaster is linked to the group.
    bool is_linked(const VemoBroadcaster* b) const;
};
