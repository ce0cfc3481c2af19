#include "Core/VemoListener.h"

#include "Core/VemoBroadcaster.h"

VemoListener::VemoListener() : aborted(false) {}

VemoListener::~VemoListener() {
    for (const VemoBroadcasterLink& link : broadcasters) link.broadcaster->drop_entry(link.position);
}

void VemoListener::remove_all() {
    // Emptied first so that nothing here walks a list the broadcasters are changing.
    std::list<VemoBroadcasterLink> links;
    links.swap(broadcasters);
    for (const VemoBroadcasterLink& link : links) link.broadcaster->drop_entry(link.position);
}
