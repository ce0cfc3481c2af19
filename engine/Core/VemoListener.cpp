#include "Core/VemoListener.h"

#include "Core/VemoBroadcaster.h"
#include "Core/VemoLifeGuard.h"

VemoListener::VemoListener() : aborted(false) {}

VemoListener::~VemoListener() {
    VemoLifeGuard::mark_died(receiving_frames_);
    for (const VemoBroadcasterLink& link : broadcasters) link.broadcaster->drop_entry(link.position);
}

void VemoListener::remove_all() {
    // Emptied first so that nothing here walks a list the broadcasters are changing.
    std::list<VemoBroadcasterLink> links;
    links.swap(broadcasters);
    for (const VemoBroadcasterLink& link : links) link.broadcaster->drop_entry(link.position);
}
