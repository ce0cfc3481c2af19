#include "World/VemoRadioGroup.h"

#include <vector>

#include "Core/VemoMessageIds.h"
#include "World/VemoAbstractButton.h"
#include "World/VemoRadioBroadcaster.h"

VemoRadioGroup::~VemoRadioGroup() = default;

void VemoRadioGroup::add_button(VemoAbstractButton* button) {
    if (button != nullptr) button->radio_broadcaster.addlistener(this);
}

void VemoRadioGroup::remove_button(VemoAbstractButton* button) {
    if (button != nullptr) button->radio_broadcaster.removelistener(this);
}

void VemoRadioGroup::listen_to_message(VemoLong message, void* data) {
    if (message != vrsg_RadioSelected) return;
    auto* const chosen = static_cast<VemoAbstractButton*>(data);
    // Only the links to buttons' radio broadcasters are members: a program may link the group
    // to other broadcasters too. The members are gathered first, so that a button that leaves
    // the group when deselected does not disturb the walk; each is deselected only while it is
    // still a member, since deselecting one may delete another (which leaves the group).
    std::vector<VemoRadioBroadcaster*> members;
    for (const VemoBroadcasterLink& link : broadcasters) {
        if (auto* radio = dynamic_cast<VemoRadioBroadcaster*>(link.broadcaster)) members.push_back(radio);
    }
    for (VemoRadioBroadcaster* radio : members) {
        if (is_linked(radio) && radio->its_button != chosen) radio->its_button->deselect();
    }
}

bool VemoRadioGroup::is_linked(const VemoBroadcaster* b) const {
    // Only addresses are compared: a broadcaster that went may not be touched.
    for (const VemoBroadcasterLink& link : broadcasters)
        if (link.broadcaster == b) return true;
    return false;
}
