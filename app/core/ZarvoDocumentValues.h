// ZarvoDocumentValues: the animation settings that a document stores besides its tile: the
// speeds, the camera, the zoom limits and the frame factor. A document file carries them; the
// view takes them over on its render thread (adoptInto) and hands its live ones to a save
// (fromView).
#pragma once

#include <cstdint>

#include "core/ZarvoViewMotion.h"

struct ZarvoDocumentValues {
    // The factor a view never runs below (a factor of 0 would make the time step infinite).
    static constexpr double minFpsFactor = 0.01;

    // The values of a new document, and what a file of an older version leaves in place.
    float rotationSpeed = 0.9f;  // radians per millisecond
    double fpsFactor = 1.0;
    ZarvoCamera camera;          // position and angles (radians)
    float scrollSpeed = 0.0f;
    float scaleSpeed = 0.0f;
    float scaleStart = 0.0f;     // zoom limits as fractions; start is stored before end
    float scaleEnd = 1.0f;
    bool scalePingpong = true;

    // Every float and the double are finite.
    bool finite() const;
    // The same with every value that is not finite replaced by its new-document value.
    ZarvoDocumentValues withFiniteValues() const;

    // The live values of a view: its motion state and the frame factor of its render thread.
    // The caller holds renderLock.
    static ZarvoDocumentValues fromView(const ZarvoViewMotion& motion, double fpsFactor);
    // Puts the values on a view's motion as its set-up would: the speeds held to what a view runs
    // with, the zoom limits held to [0, 1] with the end not below the start, the camera's z held
    // to the zoom range, its anglez brought within one turn, its tilts (anglex, angley)
    // at 0 so that it looks straight down at the plane, and the camera realigned between
    // the middle tiles. Answers the frame factor for the render thread, raised to at
    // least minFpsFactor. The caller holds renderLock.
    double adoptInto(ZarvoViewMotion& motion) const;
    // The factor as a view takes it: at least minFpsFactor (NaN counts as 0).
    static double adoptedFpsFactor(double factor);

    bool operator==(const ZarvoDocumentValues& other) const;
};
