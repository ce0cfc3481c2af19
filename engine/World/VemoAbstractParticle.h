// VemoAbstractParticle: the start of every particle record an emitter hands out. The first 16
// bytes belong to the emitter's derived kind; the list position is the emitter's own. A derived
// emitter's particle type begins with this one.
#pragma once

#include <list>

struct VemoAbstractParticle {
    unsigned char user_data[16];
    // Where the particle stands in the emitter's live list; the list's end while it is not live.
    std::list<VemoAbstractParticle*>::iterator live_position;
};
