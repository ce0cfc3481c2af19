// VemoListener: the side of a broadcast link that receives; remembers every link it has so that
// either side can undo them.
#pragma once

#include <list>

#include "Core/VemoBroadcasterLink.h"
#include "Core/VemoMessagePort.h"

class VemoLifeGuard;

class VemoListener : public VemoMessagePort {
public:
    VemoListener();
    ~VemoListener() override;
    VemoListener(const VemoListener&) = delete;
    VemoListener& operator=(const VemoListener&) = delete;

    // Unlinks from every broadcaster; the listener can be linked again afterwards.
    virtual void remove_all();

    // One entry per link, in link order.
    std::list<VemoBroadcasterLink> broadcasters;
    // Cleared by the broadcaster before each delivery to this listener; setting it during the
    // delivery stops that broadcast.
    bool aborted;

    // The chain of frames that watch this listener: a VemoLifeGuard opened on it learns when
    // the listener is deleted while the frame is open (a click that deletes what was clicked).
    VemoLifeGuard*& life_frames() { return receiving_frames_; }

private:
    friend class VemoBroadcaster;
    // Open deliveries to this listener, so they learn when it is deleted during its own delivery.
    VemoLifeGuard* receiving_frames_ = nullptr;
};
