#include "Core/VemoMessagePort.h"

VemoMessagePort::~VemoMessagePort() = default;

void VemoMessagePort::listen_to_message(VemoLong, void*) {}

bool VemoMessagePort::update_message_state(VemoLong, bool&, bool&) { return false; }
