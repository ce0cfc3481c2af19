// One deferred draw of a layer's presorted pass: the element, its model-view matrix and the
// depth the layer sorts it by.
#pragma once

#include "Core/VemoMatrix_4x4.h"

class VemoElement;

struct VemoRenderPreSortedElement {
    VemoElement* element = nullptr;
    VemoMatrix_4x4 model;
    float sort_z = 0.0f;
};
