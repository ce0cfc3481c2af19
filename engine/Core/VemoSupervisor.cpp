#include "Core/VemoSupervisor.h"

#include <iterator>

#include "Core/VemoLifeGuard.h"

VemoSupervisor::VemoSupervisor() : its_supervisor(nullptr) {}

VemoSupervisor::VemoSupervisor(VemoSupervisor* supervisor) : its_supervisor(nullptr) {
    set_supervisor(supervisor);
}

VemoSupervisor::~VemoSupervisor() {
    // Out of its supervisor's list first: program code called while the subordinates die may
    // delete that supervisor, which must not find this one there and delete it again.
    VemoSupervisor* const boss = its_supervisor;
    set_supervisor(nullptr);
    if (main_supervisor == this) main_supervisor = boss;
    // Each subordinate leaves the list as it dies (and one that program code deletes meanwhile
    // leaves it too), so the front is always a live one; theirs go the same way, depth first.
    VemoLifeGuard boss_alive(vrf_life_frames_of(boss));
    while (!supervisor_list.empty()) delete supervisor_list.front();
    // A dying subordinate that was the main supervisor handed that role to this one.
    if (main_supervisor == this) main_supervisor = boss_alive.died ? nullptr : boss;
}

void VemoSupervisor::listen_to_message(VemoLong message, void* data) {
    if (its_supervisor != nullptr) its_supervisor->listen_to_message(message, data);
}

bool VemoSupervisor::update_message_state(VemoLong command, bool& enabled, bool& checked) {
    if (its_supervisor == nullptr) return false;
    return its_supervisor->update_message_state(command, enabled, checked);
}

void VemoSupervisor::set_supervisor(VemoSupervisor* supervisor) {
    if (its_supervisor != nullptr) its_supervisor->supervisor_list.erase(node);
    its_supervisor = supervisor;
    if (supervisor != nullptr) {
        supervisor->supervisor_list.push_back(this);
        node = std::prev(supervisor->supervisor_list.end());
    }
}
