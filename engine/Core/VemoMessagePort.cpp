/*
 * The destructor marks this port's open guard frames as died, and both message hooks do nothing by
 * default.
 */
#include "Core/VemoMessagePort.h"

#include "Core/VemoLifeGuard.h"

VemoMessagePort::~VemoMessagePort() { VemoLifeGuard::mark_died(life_frames_); }

void VemoMessagePort::listen_to_message(VemoLong, void*) {}

bool VemoMessagePort::update_message_state(VemoLong, bool&, bool&) { return false; }
