// ZarvoViewFrame: the per-frame step of a painting view without its window: it takes the mouse
// events that arrived since the last frame, then moves the camera, drifts the colour, runs the
// hand tools and paints, in that order. The view owns one, copies its viewport's camera into
// motion.camera before the step and back after it, and renders with the preview values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ZarvoPainting.h"
#include "core/ZarvoViewMotion.h"

class ZarvoViewFrame {
public:
    // palette: the shared palette (may be null); canvas: the view's tile (not owned).
    ZarvoViewFrame(ZarvoPalette* palette, VemoCanvas* canvas);
    ZarvoViewFrame(const ZarvoViewFrame&) = delete;
    ZarvoViewFrame& operator=(const ZarvoViewFrame&) = delete;

    // One frame of time step dt (ms, ZarvoViewMotion::frameStep) with the mouse events that
    // arrived since the last one, oldest first. A stroke of a drawing tool whose press is
    // followed by a move or a release within the same events gets its first dab at the press
    // position before the mouse moves on; the frame's step then joins it to where the mouse is.
    // A hand tool's press released within the same events still gets its step (one at the
    // release position) before the release. A drawing tool's release away from where the last
    // step painted gets a step there first, so the stroke reaches the release. Takes renderLock. Answers whether the tile was
    // written.
    bool periodical(float dt, const ZarvoMouseEvent* events, size_t count);

    ZarvoViewMotion motion;
    ZarvoPainting painting;

private:
    // Colour drift, hand tools and paint, as a frame runs them after the camera's motion.
    bool strokeStep(float dt);
    // The first dab of a stroke at the press position, in the start colour, before the frame's
    // camera motion: the plane as the user saw it when pressing.
    bool pressStep();

    bool pressStepped_ = true;  // the stroke under way had a step (or its press dab) since its press
    float stepX_ = 0.0f;        // the mouse position of the stroke's last step
    float stepY_ = 0.0f;
};
