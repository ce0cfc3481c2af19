#include "Core/VemoBroadcaster.h"

#include <exception>
#include <iterator>

#include "Core/VemoLifeGuard.h"
#include "Core/VemoListener.h"

// Windows, viewports and render targets unlink or delete each other on deletion messages, so a
// delivery must survive any change of the list or the death of the broadcaster (VemoListWalk).

VemoBroadcaster::VemoBroadcaster() = default;

VemoBroadcaster::~VemoBroadcaster() {
    delivery_.owner_died();
    for (VemoListener* listener : listeners) {
        if (listener == nullptr) continue;
        listener->broadcasters.remove_if(
            [this](const VemoBroadcasterLink& link) { return link.broadcaster == this; });
    }
}

void VemoBroadcaster::broadcast_message(VemoLong message, void* data) {
    deliver(message, data, true);
}

void VemoBroadcaster::broadcast_deletion(VemoLong message, void* data) {
    deliver(message, data, false);
}

void VemoBroadcaster::deliver(VemoLong message, void* data, bool stoppable) {
    if (listeners.empty()) return;
    VemoListWalk::Scope<VemoListener> scope(delivery_, listeners);
    // No entry is erased while the scope is open, so the remembered entry stays valid whatever
    // the listener does. It is taken before the call: listeners linked during an earlier
    // delivery are reached, while a last listener that unlinks and links itself again lands
    // behind the remembered end instead of being delivered to without end.
    // A deletion message goes on past a listener that raises: the listeners after it would
    // keep the dead sender. The first error is raised again once every listener heard.
    std::exception_ptr raised;
    for (auto it = listeners.begin(); it != listeners.end();) {
        const auto next = std::next(it);
        VemoListener* const listener = *it;
        it = next;
        if (listener == nullptr) continue;
        listener->aborted = false;
        bool stop;
        {
            VemoLifeGuard receiving(listener->life_frames());
            try {
                listener->listen_to_message(message, data);
            } catch (...) {
                if (stoppable) throw;
                if (raised == nullptr) raised = std::current_exception();
            }
            stop = stoppable && !receiving.died && listener->aborted;
        }
        if (scope.guard.died) break;
        if (stop) break;
    }
    if (raised != nullptr) std::rethrow_exception(raised);
}

void VemoBroadcaster::addlistener(VemoListener* listener) {
    listener->broadcasters.push_back(VemoBroadcasterLink{this, {}});
    listeners.push_back(listener);
    listener->broadcasters.back().position = std::prev(listeners.end());
}

void VemoBroadcaster::removelistener(VemoListener* listener) {
    if (listener == nullptr) return;
    for (auto it = listeners.begin(); it != listeners.end();) {
        const auto next = std::next(it);
        if (*it == listener) {
            listener->broadcasters.remove_if(
                [this](const VemoBroadcasterLink& link) { return link.broadcaster == this; });
            drop_entry(it);
        }
        it = next;
    }
}

void VemoBroadcaster::drop_entry(std::list<VemoListener*>::iterator position) {
    delivery_.drop(listeners, position);
}
