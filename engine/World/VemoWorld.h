// VemoWorld: the root of a scene. It owns its top-level elements (and through them every
// sub-element) and its layers, and keeps the list of its lights. Stored as record "Econ".
// This is its structural part: element and layer lists, linking and the deletion order.
#pragma once

#include <list>

#include "Core/VemoListener.h"
#include "World/VemoElementContainer.h"

class VemoLayer;
class VemoLight;

class VemoWorld : public VemoElementContainer, public VemoListener {
public:
    // Listens to the frame clock's logic updates.
    VemoWorld();
    // Deletes the layers before the elements, so no element is left on a deleted layer.
    ~VemoWorld() override;

    // e becomes a top-level element at the end of the list, on the last layer.
    void container_link_element(VemoElement* e) override;

    // The index of a layer in the layer list, -1 when it is not there; the layer at an index,
    // null past the end.
    VemoLong get_layer_index(const VemoLayer* layer) const;
    VemoLayer* get_layer_at(VemoLong index) const;

    std::list<VemoLayer*> layers;  // draw order; owned
    std::list<VemoLight*> lights;  // link order; not owned
};
