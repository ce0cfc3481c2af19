// VemoLayer: a group of a world's top-level elements drawn together with one projection and
// one render state, in the order of its element list. It does not own its elements. This is its
// structural part: the world link, the element list and the draw position.
#pragma once

#include <list>

#include "Core/VemoTypes.h"

class VemoElement;
class VemoWorld;

class VemoLayer {
public:
    VemoLayer();
    // Every element still on the layer leaves it; then the layer leaves its world.
    virtual ~VemoLayer();
    VemoLayer(const VemoLayer&) = delete;
    VemoLayer& operator=(const VemoLayer&) = delete;

    // Appends the layer to the world's layer list (after leaving any other world).
    virtual void link(VemoWorld* w);
    virtual void unlink();
    // Moves the layer in its world's list: negative counts as 0, the length or more appends.
    virtual void setDrawPosition(VemoLong pos);
    virtual VemoLong getDrawPosition();  // -1 without a world

    VemoWorld* its_world = nullptr;
    std::list<VemoElement*> elements;  // drawn in this order; not owned
    std::list<VemoLayer*>::iterator world_node{};
    // The list world_node belongs to; null while the layer is in none.
    std::list<VemoLayer*>* world_list = nullptr;
};
