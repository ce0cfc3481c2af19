#include "core/ZarvoViewMotion.h"

#include <algorithm>
#include <cmath>

#include "Core/Vemo3DPoint.h"
#include "Core/VemoMatrix_4x4.h"
#include "Core/VemoTypes.h"
#include "core/ZarvoPalette.h"
#include "core/ZarvoRenderThread.h"

namespace {

float clampZ(float z) { return ZarvoViewMotion::heldZ(z); }

// A fraction held to [0, 1]; NaN counts as 0.
float unitFraction(float f) { return f >= 0.0f ? std::min(f, 1.0f) : 0.0f; }

}  // namespace

ZarvoViewMotion::ZarvoViewMotion(ZarvoPalette* p) : palette(p) {}

float ZarvoViewMotion::frameStep(double wantedRate, double fpsFactor) {
    // The same floor as the speed fields apply to the factor; it also keeps the step finite.
    if (!(fpsFactor >= 0.01)) fpsFactor = 0.01;
    // Past what the render loop can make, the frames would come no faster (or no slower): the
    // step is that of the loop's frame.
    fpsFactor = ZarvoRenderThread::heldFpsFactor(wantedRate, fpsFactor);
    const float perFrame = float(wantedRate * 1000.0);
    return float(double(perFrame) / fpsFactor);
}

namespace {

float heldTo(float speed, float max) { return std::isnan(speed) ? 0.0f : std::clamp(speed, -max, max); }

}  // namespace

float ZarvoViewMotion::heldRotationSpeed(float speed) { return heldTo(speed, maxRotationSpeed); }

float ZarvoViewMotion::heldScrollSpeed(float speed) { return heldTo(speed, maxScrollSpeed); }

bool ZarvoViewMotion::isHandTool(int32_t tool) {
    return tool == zarvoToolRotate || tool == zarvoToolScroll || tool == zarvoToolScale;
}

bool ZarvoViewMotion::isTile(int32_t column, int32_t row) {
    const auto inside = [](int32_t k) { return k >= -outerRings && k < gridSize + outerRings; };
    return inside(column) && inside(row);
}

int32_t ZarvoViewMotion::elementIndex(int32_t column, int32_t row) {
    if (column >= 0 && column < gridSize && row >= 0 && row < gridSize) return row * gridSize + column;
    return gridSize * gridSize + (row + outerRings) * planeSpan + (column + outerRings);
}

float ZarvoViewMotion::withinTurn(float angle) {
    constexpr float turn = 6.2831855f;
    if (!std::isfinite(angle) || (angle >= -turn && angle <= turn)) return angle;
    // remainder is exact: what is left of the angle after whole turns, within [-pi, pi].
    return float(std::remainder(double(angle), 2.0 * 3.14159265358979323846));
}

float ZarvoViewMotion::heldZ(float z) { return std::clamp(z, zFar, zNear); }

bool ZarvoViewMotion::handToolHeld() const { return mouseIsDown && isHandTool(strokeTool); }

void ZarvoViewMotion::applyRotation(float dt) { camera.anglez = withinTurn(camera.anglez - rotationSpeed * dt); }

void ZarvoViewMotion::applyScrolling(float dt) {
    float vx = 0.0f;
    float vy = -dt * scrollSpeed * 10.0f;
    vrf_turn_z(vx, vy, camera.anglez);
    // moveViewX turns the vector once more, so the scroll direction turns twice as fast as the
    // camera; the plane's drift follows the camera's turn that way on screen.
    moveViewX(vx, vy, false);
}

void ZarvoViewMotion::applyScaling(float dt) {
    if (scaleSpeed == 0.0f) return;
    float step = (scaleSpeed * dt) * 10.0f;
    if (scalePingpong) step *= scalePingpongReverse;
    camera.z += step;
    const float zs = zoomStart();
    const float ze = zoomEnd();
    if (scalePingpong) {
        if (camera.z > zs) {
            camera.z = zs;
            scalePingpongReverse = -scalePingpongReverse;
        } else if (camera.z < ze) {
            camera.z = ze;
            scalePingpongReverse = -scalePingpongReverse;
        }
    } else {
        // The camera jumps to the other limit without carrying the overshoot.
        if (camera.z > zs)
            camera.z = ze;
        else if (camera.z < ze)
            camera.z = zs;
    }
}

void ZarvoViewMotion::moveViewX(float dx, float dy, bool viewCoords) {
    const float f = viewCoords ? findViewWorldFactor() : 1.0f;
    float wx = -dx * f;
    float wy = -dy * f;
    vrf_turn_z(wx, wy, camera.anglez);
    camera.x += wx;
    camera.y += wy;
    realignViewPort();
}

float ZarvoViewMotion::findViewWorldFactor() const {
    return findViewWorldFactor(projection, tilesZ, camera.z, viewWidth, viewHeight);
}

float ZarvoViewMotion::findViewWorldFactor(const ZarvoLayerProjection& p, float tz, float cameraZ, float w,
                                           float h) {
    if (!(w > 0.0f && h > 0.0f)) return 0.0f;
    // The layer's perspective matrix for this view, as the render builds it.
    const float half = p.fov / 2.0f;
    const float c = std::cos(half) / std::sin(half);
    VemoMatrix_4x4 m;
    m.hint = vrx_Matrix_Projection;
    m.m[0][0] = c * (h / w);
    m.m[1][1] = c;
    m.m[2][2] = (p.farZ + p.nearZ) / (p.farZ - p.nearZ);
    m.m[3][2] = -(2.0f * p.farZ * p.nearZ) / (p.farZ - p.nearZ);
    m.m[2][3] = 1.0f;
    // A point 100 units to the side at the tiles' depth, in normalised device units.
    float point[4] = {100.0f, 0.0f, tz - cameraZ, 1.0f};
    m.multiply(point);
    const float ndcX = point[0] / point[3];
    return 100.0f / (ndcX * w * 0.5f);
}

double ZarvoViewMotion::realignAxis(float& v, float step, float lo, float hi) {
    if (!std::isfinite(v) || !(step > 0.0f)) return 0.0;
    const double d = step;
    if (v > hi) {
        // Steps down only ever lower a positive value, so each is exact: the result is the value
        // in (lo, hi] that is congruent to v. fmod is exact; lo and hi are whole multiples of the
        // step (tiles stand at i W).
        const double r = std::fmod(double(v), d);
        const float to = r == 0.0 ? hi : float(double(lo) + r);
        const double steps = -std::round((double(v) - double(to)) / d);
        v = to;
        return steps;
    }
    if (v >= lo) return 0.0;
    double steps = 0.0;
    if (v < 0.0f) {
        // Steps up from a negative value are exact while the result stays at or below 0, so
        // they end exactly at the remainder in (-step, 0]; the rest are taken one by one in
        // single precision, as each of them may round.
        const float near0 = float(std::fmod(double(v), d));
        steps = std::round((double(near0) - double(v)) / d);
        v = near0;
    }
    while (v < lo) {
        v += step;
        steps += 1.0;
    }
    return steps;
}

void ZarvoViewMotion::realignViewPort() {
    const float w = float(tileWidth);
    const float h = float(tileHeight);
    const double sx = realignAxis(camera.x, w, w * middleTile, w * (middleTile + 1));
    const double sy = realignAxis(camera.y, h, h * middleTile, h * (middleTile + 1));
    if (sx != 0.0) lastEX = vrf_saturate_cast<int32_t>(double(lastEX) + sx * double(tileWidth));
    if (sy != 0.0) lastEY = vrf_saturate_cast<int32_t>(double(lastEY) + sy * double(tileHeight));
    if (sx != 0.0 || sy != 0.0) lastPickedElement = noElement;
}

float ZarvoViewMotion::zoomStart() const { return (1.0f - scaleStart) * zSpan + zFar; }

float ZarvoViewMotion::zoomEnd() const { return (1.0f - scaleEnd) * zSpan + zFar; }

void ZarvoViewMotion::setScaleLimits(float start, float end) {
    scaleStart = unitFraction(start);
    scaleEnd = std::max(unitFraction(end), scaleStart);
}

float ZarvoViewMotion::mouseToRotate(float x, float y, float w, float h) {
    return float(std::atan2(double(w) / 2.0 - double(x), double(y) - double(h) / 2.0));
}

float ZarvoViewMotion::mouseToRotate() const { return mouseToRotate(mouseX, mouseY, viewWidth, viewHeight); }

void ZarvoViewMotion::mouseMoved(const ZarvoMouseEvent& e) {
    mouseX = e.localX;
    mouseY = e.localY;
    screenX = e.globalX;
    screenY = e.globalY;
}

namespace {

// A turn or zoom that the last drag left pending goes into the camera.
void commitHandTools(ZarvoViewMotion& m) {
    if (m.handRotate != 0.0f) {
        m.camera.anglez = ZarvoViewMotion::withinTurn(m.camera.anglez - m.handRotate);
        m.handRotate = 0.0f;
        m.baseHandRotate = 0.0f;
    }
    if (m.tempHandScale != 0.0f) {
        m.camera.z = clampZ(m.camera.z + m.tempHandScale * 200.0f);
        m.baseHandScaleY = 0.0f;
        m.tempHandScale = 0.0f;
    }
}

}  // namespace

void ZarvoViewMotion::mouseDown(const ZarvoMouseEvent& press) {
    // A release and the next press may reach the same frame: what the earlier drag left pending
    // is committed before the new drag starts from fresh bases.
    commitHandTools(*this);
    mouseMoved(press);
    colorInterpolateState = 0.0f;
    mouseIsDown = true;
    mouseDownFirstDraw = true;
    strokeTool = press.tool;
    baseHandRotate = mouseToRotate();
    baseHandMoveX = screenX;
    baseHandMoveY = screenY;
    baseHandScaleY = screenY;
    handRotate = 0.0f;
}

void ZarvoViewMotion::mouseUp(const ZarvoMouseEvent& release) {
    mouseMoved(release);
    mouseIsDown = false;
    mouseDownFirstDraw = true;
}

void ZarvoViewMotion::handToolStep() {
    if (!mouseIsDown) {
        commitHandTools(*this);
        return;
    }
    switch (strokeTool) {
    case zarvoToolRotate:
        handRotate = mouseToRotate() - baseHandRotate;
        break;
    case zarvoToolScroll:
        // Screen y grows downward: dragging up is a positive dy.
        moveViewX(screenX - baseHandMoveX, baseHandMoveY - screenY, true);
        baseHandMoveX = screenX;
        baseHandMoveY = screenY;
        break;
    case zarvoToolScale: {
        const float d = baseHandScaleY - screenY;
        tempHandScale = d > 0.0f ? d * 0.02f : d * 0.01f;
        break;
    }
    default:
        break;
    }
}

float ZarvoViewMotion::previewAngleZ() const {
    return mouseIsDown && strokeTool == zarvoToolRotate ? camera.anglez - handRotate : camera.anglez;
}

float ZarvoViewMotion::previewZ() const {
    return tempHandScale != 0.0f ? clampZ(camera.z + tempHandScale * 200.0f) : camera.z;
}

void ZarvoViewMotion::processColorInterpolation(float dt) {
    float speed = 0.0f;
    bool circular = false;
    if (palette) {
        const ZarvoPaletteSnapshot s = palette->snapshot();
        speed = s.colorSpeed;
        circular = s.colorCircular;
    }
    float state = colorInterpolateState + (dt / 1000.0f) * (speed * 5.0f);
    if (state > 1.0f) {
        if (circular) {
            // Taking 1 off until the state is at most 1, in one exact step: the fraction, or 1
            // for a whole number. An infinite state has no fraction and stops at 1.
            const double r = std::isfinite(state) ? std::fmod(double(state), 1.0) : 0.0;
            state = r == 0.0 ? 1.0f : float(r);
        } else {
            state = 1.0f;
        }
    }
    colorInterpolateState = state;
    if (mouseIsDown && palette) palette->rebuildWithColorState(state);
}
