// Helpers shared by the world tests: a world with layers and elements made on the heap and
// linked the way programs link them.
#pragma once

#include <memory>
#include <vector>

#include "Core/VemoMatrix_4x4.h"
#include "World/VemoElement.h"
#include "World/VemoLayer.h"
#include "World/VemoWorld.h"

// A world with n layers linked in order.
inline std::unique_ptr<VemoWorld> world_with_layers(int n) {
    auto w = std::make_unique<VemoWorld>();
    for (int i = 0; i < n; ++i) (new VemoLayer)->link(w.get());
    return w;
}

inline VemoLayer* layer_at(VemoWorld& w, VemoLong i) { return w.get_layer_at(i); }

// A new element linked to a container (a world, an element or a plain container).
template <class E = VemoElement>
E* new_linked(VemoElementContainer* c, VemoLong id = 0) {
    auto* e = new E;
    e->its_id = id;
    e->link(c);
    return e;
}

inline std::vector<VemoElement*> list_of(const std::list<VemoElement*>& l) { return {l.begin(), l.end()}; }

// A perspective projection looking down +z with a 90 degree field: |x| <= z and |y| <= z are
// inside, from z = 1 (near) to z = 1000 (far).
inline VemoMatrix_4x4 perspective_along_z() {
    const float n = 1.0f, f = 1000.0f;
    VemoMatrix_4x4 m;
    m.m[0][0] = 1.0f;
    m.m[1][1] = 1.0f;
    m.m[2][3] = 1.0f;
    m.m[2][2] = (f + n) / (f - n);
    m.m[3][2] = -2.0f * f * n / (f - n);
    m.hint = vrx_Matrix_Projection;
    return m;
}
