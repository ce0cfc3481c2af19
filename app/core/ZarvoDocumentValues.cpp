#include "core/ZarvoDocumentValues.h"

#include <cmath>

namespace {

template <class T>
T finiteOr(T v, T fallback) {
    return std::isfinite(v) ? v : fallback;
}

}  // namespace

bool ZarvoDocumentValues::finite() const {
    const float fs[] = {rotationSpeed, camera.x,    camera.y,   camera.z,   camera.anglex, camera.angley,
                        camera.anglez, scrollSpeed, scaleSpeed, scaleStart, scaleEnd};
    for (float f : fs)
        if (!std::isfinite(f)) return false;
    return std::isfinite(fpsFactor);
}

ZarvoDocumentValues ZarvoDocumentValues::withFiniteValues() const {
    const ZarvoDocumentValues d;
    ZarvoDocumentValues v = *this;
    v.rotationSpeed = finiteOr(v.rotationSpeed, d.rotationSpeed);
    v.fpsFactor = finiteOr(v.fpsFactor, d.fpsFactor);
    v.camera.x = finiteOr(v.camera.x, d.camera.x);
    v.camera.y = finiteOr(v.camera.y, d.camera.y);
    v.camera.z = finiteOr(v.camera.z, d.camera.z);
    v.camera.anglex = finiteOr(v.camera.anglex, d.camera.anglex);
    v.camera.angley = finiteOr(v.camera.angley, d.camera.angley);
    v.camera.anglez = finiteOr(v.camera.anglez, d.camera.anglez);
    v.scrollSpeed = finiteOr(v.scrollSpeed, d.scrollSpeed);
    v.scaleSpeed = finiteOr(v.scaleSpeed, d.scaleSpeed);
    v.scaleStart = finiteOr(v.scaleStart, d.scaleStart);
    v.scaleEnd = finiteOr(v.scaleEnd, d.scaleEnd);
    return v;
}

ZarvoDocumentValues ZarvoDocumentValues::fromView(const ZarvoViewMotion& motion, double fpsFactor) {
    ZarvoDocumentValues v;
    v.rotationSpeed = motion.rotationSpeed;
    v.fpsFactor = fpsFactor;
    v.camera = motion.camera;
    v.scrollSpeed = motion.scrollSpeed;
    v.scaleSpeed = motion.scaleSpeed;
    v.scaleStart = motion.scaleStart;
    v.scaleEnd = motion.scaleEnd;
    v.scalePingpong = motion.scalePingpong;
    return v;
}

double ZarvoDocumentValues::adoptedFpsFactor(double factor) { return factor >= minFpsFactor ? factor : minFpsFactor; }

double ZarvoDocumentValues::adoptInto(ZarvoViewMotion& motion) const {
    // A file may hold any finite speed; the frame step multiplies it by the frame's time.
    motion.rotationSpeed = ZarvoViewMotion::heldRotationSpeed(rotationSpeed);
    motion.camera = camera;
    // Past the zoom range the camera would stand at or beyond the tiles, or see past the plane;
    // far from 0 an angle could no longer turn.
    motion.camera.z = ZarvoViewMotion::heldZ(camera.z);
    motion.camera.anglez = ZarvoViewMotion::withinTurn(camera.anglez);
    // The camera looks straight down at the plane: a tilt would show past its edge.
    motion.camera.anglex = 0.0f;
    motion.camera.angley = 0.0f;
    motion.scrollSpeed = ZarvoViewMotion::heldScrollSpeed(scrollSpeed);
    motion.scaleSpeed = scaleSpeed;
    motion.setScaleLimits(scaleStart, scaleEnd);
    motion.scalePingpong = scalePingpong;
    motion.realignViewPort();
    return adoptedFpsFactor(fpsFactor);
}

bool ZarvoDocumentValues::operator==(const ZarvoDocumentValues& o) const {
    const ZarvoCamera& a = camera;
    const ZarvoCamera& b = o.camera;
    return rotationSpeed == o.rotationSpeed && fpsFactor == o.fpsFactor && a.x == b.x && a.y == b.y && a.z == b.z &&
           a.anglex == b.anglex && a.angley == b.angley && a.anglez == b.anglez && scrollSpeed == o.scrollSpeed &&
           scaleSpeed == o.scaleSpeed && scaleStart == o.scaleStart && scaleEnd == o.scaleEnd &&
           scalePingpong == o.scalePingpong;
}
