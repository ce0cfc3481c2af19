#include "core/ZarvoViewFrame.h"

#include "core/ZarvoProcessState.h"

ZarvoViewFrame::ZarvoViewFrame(ZarvoPalette* palette, VemoCanvas* canvas)
    : motion(palette), painting(motion, palette, canvas) {}

bool ZarvoViewFrame::strokeStep(float dt) {
    if (motion.mouseIsDown) {
        stepX_ = motion.mouseX;
        stepY_ = motion.mouseY;
    }
    // A stroke's first step is its first dab, in the start colour: the colour drifts from the
    // step after it.
    motion.processColorInterpolation(motion.mouseIsDown && !pressStepped_ ? 0.0f : dt);
    motion.handToolStep();
    const bool suppress = !motion.mouseIsDown || ZarvoViewMotion::isHandTool(motion.strokeTool);
    return painting.paintBrush(suppress);
}

bool ZarvoViewFrame::pressStep() {
    // The colour started over at the press: the first dab takes the start colour.
    motion.processColorInterpolation(0.0f);
    stepX_ = motion.mouseX;
    stepY_ = motion.mouseY;
    return painting.paintBrush(false);
}

bool ZarvoViewFrame::periodical(float dt, const ZarvoMouseEvent* events, size_t count) {
    ZarvoRenderLockGuard guard(renderLock());
    bool painted = false;
    const auto paintsAtPress = [this] {
        return motion.mouseIsDown && !pressStepped_ && !ZarvoViewMotion::isHandTool(motion.strokeTool);
    };
    for (size_t i = 0; i < count; ++i) {
        const ZarvoMouseEvent& e = events[i];
        // A stroke's first dab goes where the button went down, before the mouse moves on: the
        // frame's own step joins it to where the mouse is at the end of the frame.
        if (e.kind != ZarvoMouseEvent::press && paintsAtPress() &&
            (e.localX != motion.mouseX || e.localY != motion.mouseY || e.kind == ZarvoMouseEvent::release)) {
            painted |= pressStep();
            pressStepped_ = true;
        }
        switch (e.kind) {
        case ZarvoMouseEvent::press:
            // A second button pressed during a drag only moves the mouse.
            if (motion.mouseIsDown) {
                motion.mouseMoved(e);
                break;
            }
            motion.mouseDown(e);
            pressStepped_ = false;
            break;
        case ZarvoMouseEvent::release:
            motion.mouseMoved(e);
            if (!motion.mouseIsDown) break;
            // A hand tool's click shorter than a frame still takes its step, and a stroke is
            // painted up to where the button was released, also when the mouse moved there
            // within this frame.
            if (!pressStepped_ || (!ZarvoViewMotion::isHandTool(motion.strokeTool) &&
                                   (motion.mouseX != stepX_ || motion.mouseY != stepY_)))
                painted |= strokeStep(dt);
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
