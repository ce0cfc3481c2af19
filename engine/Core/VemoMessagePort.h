// VemoMessagePort: the receiving side of every message of the engine, a 32-bit id with one
// untyped data pointer (the ids are listed in Core/VemoMessageIds.h).
//
// The lifetime rule. Every place that calls out to code the program controls (a listener, a
// supervisor, a done message, an element's update, a click, an event handler) and touches an
// object afterwards (the caller, the callee, its parent, its world, its window, the next entry
// of a list it walks) opens a VemoLifeGuard on that object's life_frames() across the call and,
// once the guard says it died, touches it no more. A list walked across such calls survives the
// deletion and the move of any entry (VemoListWalk, or a walk that finds its place again after
// each call). A walk that marks the entries it reached with its own number (the world's update
// passes) takes a greater number for the mark of a walk a call out ran within it (a modal loop's
// passes): that entry has had its turn, and is not reached a second time. Every object kind a
// program can delete is a port (elements, worlds, viewports, windows, buttons, focus holders,
// local message handlers), so every one carries the chain.
//
// An object on its way out leaves every list, map and chain by which others find it (the window
// list, its window's engines, its renderer's targets, its target's ports, an engine's buffers,
// the frame clock's worlds) before it announces its end or the end of what it owns: a listener
// of the announcement may run a pass of the periodicals or delete the owner of that list, which
// would otherwise find the dying object there and delete it a second time or update what is
// left of it. A list the dying object cannot reach itself (a window's engine links, which its
// render target cannot safely follow back) is cleared by its owner when the announcement comes;
// until then the owner lets go of an entry on its way out and never deletes it. An owner that
// deletes what it owns on its way out (a world or an element deleting its elements) is named by
// none of them from then on, neither as their world nor as their parent: program code told of
// one end must not reach the dying owner through an element still waiting for its own. Once an
// object has announced its end it announces nothing more about itself (a window whose deletion
// message makes its engine select a renderer takes no target and tells no one). Its
// announcement goes out with broadcast_deletion and reaches every listener whatever an earlier
// one does with its aborted flag, since a listener that never heard of the end keeps a pointer
// to the dead object. Data handed to several listeners in turn names nothing that an earlier
// listener deleted (a pick held with VemoHeldPick, which a dying element leaves).
// A stored element is deleted with its owner only when no one else holds it through its
// database lock; otherwise the owner lets go of its own lock and the last holder's release
// decides its end.
#pragma once

#include "Core/VemoTypes.h"

class VemoLifeGuard;

class VemoMessagePort {
public:
    VemoMessagePort() = default;
    // Tells every open frame on this port that it died.
    virtual ~VemoMessagePort();
    VemoMessagePort(const VemoMessagePort&) = delete;
    VemoMessagePort& operator=(const VemoMessagePort&) = delete;

    // Receives one message; the base ignores it.
    virtual void listen_to_message(VemoLong message, void* data);
    // Answers a menu-state query for a command: a port that knows the command sets both flags
    // and returns true. The base returns false and leaves the flags alone.
    virtual bool update_message_state(VemoLong command, bool& enabled, bool& checked);

    // The chain of frames that watch this port: a VemoLifeGuard opened on it learns when the
    // port is deleted while the frame is open (a click that deletes what was clicked). A class
    // with two port bases names the one it uses.
    VemoLifeGuard*& life_frames() { return life_frames_; }

private:
    VemoLifeGuard* life_frames_ = nullptr;
};
