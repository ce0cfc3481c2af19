#include "core/ZarvoViewFrame.h"

#include "core/ZarvoProcessState.h"

ZarvoViewFrame::ZarvoViewFrame(ZarvoPalette* palette, VemoCanvas* canvas)
    : motion(palette), painting(motion, palette, canvas) {}

bool ZarvoViewFrame::strokeStep(float dt) {
    motion.processColorInterpolation(dt);
    motion.handToolStep();
    const bool suppress = !motion.mouseIsDown || ZarvoViewMotion::isHandTool(motion.strokeTool);
    return painting.paintBrush(suppress);
}

bool ZarvoViewFrame::periodical(float dt, const ZarvoMouseEvent* events, size_t count) {
    ZarvoRenderLockGuard guard(renderLock());
    bool painted = false;
    for (size_t i = 0; i < count; ++i) {
        const ZarvoMouseEvent& e = events[i];
        switch (e.kind) {
        case ZarvoMouseKind::press:
            // A second button pressed during a drag only moves the mouse.
            if (motion.mouseIsDown) {
                motion.mouseMoved(e);
                break;
            }
            motion.mouseDown(e);
            pressStepped_ = false;
            break;
        case ZarvoMouseKind::release:
            motion.mouseMoved(e);
            if (!motion.mouseIsDown) break;
            // A click shorter than a frame would otherwise leave no trace.
            if (!pressStepped_) painted |= strokeStep(dt);
            pressStepped_ = true;
            motion.mouseUp(e);
            break;
        default:
            motion.mouseMoved(e);
            break;
        }
    }
    if (!motion.handToolHeld()) {
        motion.applyRotation(dt);
        motion.applyScrolling(dt);
        motion.applyScaling(dt);
    }
    painted |= strokeStep(dt);
    if (motion.mouseIsDown) pressStepped_ = true;
    return painted;
}
