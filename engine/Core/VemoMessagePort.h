// VemoMessagePort: the receiving side of every message of the engine, a 32-bit id with one
// untyped data pointer (the ids are listed in Core/VemoMessageIds.h).
#pragma once

#include "Core/VemoTypes.h"

class VemoMessagePort {
public:
    VemoMessagePort() = default;
    virtual ~VemoMessagePort();

    // Receives one message; the base ignores it.
    virtual void listen_to_message(VemoLong message, void* data);
    // Answers a menu-state query for a command: a port that knows the command sets both flags
    // and returns true. The base returns false and leaves the flags alone.
    virtual bool update_message_state(VemoLong command, bool& enabled, bool& checked);
};
