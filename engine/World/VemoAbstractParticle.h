// VemoAbstractParticle: the start of every particle record an emitter hands out. The first 16
// bytes belong to the emitter's derived kind; the links of the live list are the emitter's own.
// A derived emitter's particle type begins with this one.
#pragma once

struct VemoAbstractParticle {
    unsigned char user_data[16];
    // The neighbours in the emitter's live list; both null while the particle is not live (the
    // list's first particle has no predecessor either).
    VemoAbstractParticle* live_prev;
    VemoAbstractParticle* live_next;
};
