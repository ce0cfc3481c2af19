// One deferred draw of a layer's presorted pass: the element, its model-view matrix and the
// depth the layer sorts it by.
#pragma once

#include <vector>

#include "Core/VemoMatrix_4x4.h"

class VemoElement;

struct VemoRenderPreSortedElement {
    VemoElement* element = nullptr;
    VemoMatrix_4x4 model;
    float sort_z = 0.0f;
    // The element's parents when it was listed, nearest first. An instance hangs the element it
    // shows under itself only while it renders, so after the traversal only this list still
    // names the parents that the second pass must go through to reach the element.
    std::vector<VemoElement*> parents;
};
