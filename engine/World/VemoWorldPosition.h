// A position relative to a parent (world coordinates at the top of a hierarchy).
#pragma once

struct VemoWorldPosition {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};
