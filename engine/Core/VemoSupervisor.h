// VemoSupervisor: a link in a chain of command. Messages and menu-state queries it does not
// handle climb to its own supervisor; it owns its subordinates and deletes them with itself.
#pragma once

#include <list>

#include "Core/VemoMessagePort.h"

class VemoSupervisor : public VemoMessagePort {
public:
    VemoSupervisor();
    explicit VemoSupervisor(VemoSupervisor* supervisor);
    ~VemoSupervisor() override;
    VemoSupervisor(const VemoSupervisor&) = delete;
    VemoSupervisor& operator=(const VemoSupervisor&) = delete;

    // Pass the message or query up the chain; at the top the message is dropped and the query
    // answers false with both flags untouched.
    void listen_to_message(VemoLong message, void* data) override;
    bool update_message_state(VemoLong command, bool& enabled, bool& checked) override;

    // Leaves the current supervisor and joins the end of the given one's list (null: become
    // the top of an own chain).
    virtual void set_supervisor(VemoSupervisor* supervisor);

    // Where events, menu commands and picks are sent; moves up the chain when it is deleted.
    static inline VemoSupervisor* main_supervisor = nullptr;

    VemoSupervisor* its_supervisor;
    std::list<VemoSupervisor*>::iterator node;   // valid while its_supervisor is set
    std::list<VemoSupervisor*> supervisor_list;  // owned, in joining order
};
