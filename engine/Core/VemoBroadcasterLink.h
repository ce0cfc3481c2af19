// VemoBroadcasterLink: a listener's record of one link to a broadcaster: the broadcaster and the
// position of the listener's entry in that broadcaster's list.
#pragma once

#include <list>

class VemoBroadcaster;
class VemoListener;

struct VemoBroadcasterLink {
    VemoBroadcaster* broadcaster;
    std::list<VemoListener*>::iterator position;
};
