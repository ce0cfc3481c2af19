// VemoHeldPick: a pick request whose results a caller keeps across a call out to program code
// (the world's tracking pick while the active chain answers it, a host-context target's pick
// while the viewport draws and chooses). An element deleted while the
// request is held leaves it, as it leaves the pick of the frame running: no result and not the
// nearest name it any more, and its results hold no hit.
#pragma once

#include <cstddef>

class VemoElement;
class VemoPickRequest;

class VemoHeldPick {
public:
    // Holds the request for the lifetime of this object.
    explicit VemoHeldPick(VemoPickRequest& request);
    ~VemoHeldPick();
    VemoHeldPick(const VemoHeldPick&) = delete;
    VemoHeldPick& operator=(const VemoHeldPick&) = delete;

    // Called by an element on its way out: every held request names it no more.
    static void forget(const VemoElement* element);
    // How many requests the calling thread holds.
    static std::size_t count();

private:
    VemoPickRequest& request_;
};
