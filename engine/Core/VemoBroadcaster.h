// VemoBroadcaster: sends a message to every linked VemoListener, in link order. Links are many to
// many; neither side owns the other, and deleting either side removes its links from the other.
#pragma once

#include <list>

#include "Core/VemoListWalk.h"
#include "Core/VemoTypes.h"

class VemoListener;

class VemoBroadcaster {
public:
    VemoBroadcaster();
    virtual ~VemoBroadcaster();
    VemoBroadcaster(const VemoBroadcaster&) = delete;
    VemoBroadcaster& operator=(const VemoBroadcaster&) = delete;

    // Delivers to every listener in link order until one sets its `aborted`. Listeners may link,
    // unlink or delete listeners, or delete this broadcaster, while it is delivering. The entry
    // after each listener is taken before its call, so what the last one links is first reached
    // by the next broadcast.
    virtual void broadcast_message(VemoLong message, void* data);
    // A deletion message: every listener hears it, whatever one does with its `aborted` and
    // whatever one raises, since a listener that never heard of the end would keep a pointer to
    // the dead sender. The first error a listener raised passes once all have heard.
    void broadcast_deletion(VemoLong message, void* data);
    // Links one more time (no check for an existing link: a double link delivers twice).
    virtual void addlistener(VemoListener* listener);
    // Removes every link joining this broadcaster and the listener.
    virtual void removelistener(VemoListener* listener);

    // In link order; the same listener may stand in it more than once. While a broadcast is
    // delivering, removed entries are left as null and erased when the outermost delivery ends,
    // so that the positions held by the delivering loops stay valid.
    std::list<VemoListener*> listeners;

protected:
    // The frames watching this broadcaster's life outside a delivery: one opened here learns
    // when what the broadcaster calls deletes it.
    VemoLifeGuard*& broadcaster_frames() { return delivery_.frames(); }

private:
    friend class VemoListener;

    // Takes one entry out of `listeners`, the listener side already unlinked.
    void drop_entry(std::list<VemoListener*>::iterator position);
    void deliver(VemoLong message, void* data, bool stoppable);

    VemoListWalk delivery_;
};
