// VemoWorld: the root of a scene. It owns its top-level elements (and through them every
// sub-element), its layers and its input engine, and keeps the list of its lights. A rate
// manager decides when the elements get their logic update and with how many milliseconds;
// after each update the world tracks the mouse for the in-world widgets that listen to it.
// Stored as record "Econ".
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "Core/VemoBroadcaster.h"
#include "Core/VemoListener.h"
#include "Core/VemoRateManager.h"
#include "World/VemoElementContainer.h"

class VemoInputEngine;
class VemoLayer;
class VemoLight;

class VemoWorld : public VemoElementContainer, public VemoListener {
public:
    using ElementPos = std::list<VemoElement*>::iterator;

    // Listens to the frame clock's logic updates.
    VemoWorld();
    // Deletes the layers before the elements, so no element is left on a deleted layer; then
    // the input engine.
    ~VemoWorld() override;

    // e becomes a top-level element at the end of the list, on the last layer.
    void container_link_element(VemoElement* e) override;

    // Nesting: the first pause and the last resume stop the stopwatch at 0 and pass the pause
    // down to every element, so the time spent paused never reaches the elements.
    virtual void pause(bool p);
    // When not paused and the rate manager says an update is due: every element's update with
    // the milliseconds since the previous one, then mouse tracking when someone listens to it.
    virtual void update_logic();
    // vrsg_UpdateLogic updates; vrsg_EngineDeleted of the own input engine forgets it.
    void listen_to_message(VemoLong message, void* data) override;
    // Deletes the current engine unless it is the given one, then owns the given one and hears
    // its deletion.
    virtual void set_input_engine(VemoInputEngine* engine);
    // The input engine, made for the first window on first use; null while there is no window.
    virtual VemoInputEngine* get_input_engine();
    // What one update carries down the element trees: the frame watching the world, the pass
    // number and the milliseconds.
    struct UpdatePass {
        const VemoLifeGuard& world;
        uint64_t number;
        float elapsed_ms;
    };
    // Updates the elements of the list and their sub-trees, each once in the pass; an element
    // flagged vrx_Element_DeleteAfterUpdate is deleted with its sub-tree right after its own
    // update. An update may delete or move elements and delete the list's owner (watched by
    // `owner`) or the world: no freed entry is read, deleted elements are not reached, nothing
    // of a deleted world is touched, and an element moved to a place the walk has still to
    // reach is not updated again. Passes run within an update (a modal loop's frames, which update
    // this or another world) are passes of their own; the pass around them skips every element
    // updated since it began, by itself or by them.
    virtual void update_elements(std::list<VemoElement*>& list, const VemoLifeGuard& owner, const UpdatePass& pass);
    // One walk of pauses or resumes: the frame watching the world and the walk's number.
    struct ElementWalk {
        const VemoLifeGuard& world;
        uint64_t number;
    };
    // Pauses or resumes the elements of the list and their sub-trees, each once in the walk. A
    // pause may delete or move elements, the list's owner or the world, as an update may: the
    // walk goes on as update_elements' does.
    virtual void pause_elements(bool p, std::list<VemoElement*>& list, const VemoLifeGuard& owner, const ElementWalk& walk);
    // Asks the main supervisor for a pick under the mouse (a viewport of this world at or above
    // it in the chain serves it; when there is none, the nearest viewport of this world chained
    // below the active viewport does) and, when a viewport served it, broadcasts it as
    // vrsg_MouseTrack.
    virtual void mouse_track();

    // The index of a layer in the layer list, -1 when it is not there; the layer at an index,
    // null past the end.
    VemoLong get_layer_index(const VemoLayer* layer) const;
    VemoLayer* get_layer_at(VemoLong index) const;

    VemoLong pause_count = 0;  // updates only while 0
    VemoRateManager rate_manager;
    std::list<VemoLayer*> layers;  // draw order; owned
    std::list<VemoLight*> lights;  // link order; not owned
    VemoInputEngine* input_engine = nullptr;  // owned
    VemoBroadcaster broadcaster;              // vrsg_MouseTrack, to the widgets

    // Counts the updates of every world; an element remembers the last one it got.
    static inline uint64_t update_passes = 0;
    // Counts the walks of pauses and resumes of every world, as update_passes counts updates.
    static inline uint64_t pause_walks = 0;
};
