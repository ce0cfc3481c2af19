// Three turn angles in radians, about x, y and z.
#pragma once

struct VemoWorldAngle {
    float anglex = 0.0f;
    float angley = 0.0f;
    float anglez = 0.0f;
};
