// VemoPickRequest: one pick under a point of a viewport: what the element kinds are to record,
// the pick rectangle, the results gathered during the pick frame and the nearest accepted hit.
#pragma once

#include <cstdint>
#include <vector>

#include "World/VemoPickResult.h"

// Modes: what the element kinds record.
constexpr int32_t vrx_Pick_PerElement = 0;  // one sub-result per hit element
constexpr int32_t vrx_Pick_PerPolygon = 1;  // one sub-result per hit polygon
constexpr int32_t vrx_Pick_Surface = 2;     // per polygon, with the surface point (u, v)

// Flags.
constexpr uint16_t vrx_Pick_SurfaceHitsOnly = 0x1;  // mode 2: only sub-results with a surface point win

class VemoPickRequest {
public:
    int32_t mode = vrx_Pick_PerElement;
    uint16_t flags = 0;
    float x = 0.0f, y = 0.0f;  // centre of the pick rectangle in the viewport's pixels, from its top left
    float w = 0.0f, h = 0.0f;  // size of the pick rectangle in pixels
    std::vector<VemoPickResult> results;  // in the order the elements were drawn
    VemoPickResult nearest;               // kind 0 when nothing was accepted
    float ndc_x = 0.0f, ndc_y = 0.0f;     // the pick point in normalised device coordinates, y up
    // Half the pick rectangle's size in normalised device coordinates, set with ndc_x and ndc_y
    // by the layer; 0 when nobody set them.
    float ndc_half_w = 0.0f, ndc_half_h = 0.0f;
    // Clears of the depth buffer and of the picture at the pick point so far, counted by the
    // layers while the pick frame runs; only their changes from one result to the next matter.
    uint32_t depth_clears = 0, picture_clears = 0;
};
