// VemoListener: the side of a broadcast link that receives; remembers every link it has so that
// either side can undo them.
#pragma once

#include <list>

#include "Core/VemoBroadcasterLink.h"
#include "Core/VemoMessagePort.h"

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

    // Deliveries to this listener watch its life through the port's life_frames().
};
