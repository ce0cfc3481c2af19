// ZarvoRenderClient: what a render thread asks of its painting view. The three questions are
// asked without the render lock, so the view answers them from atomic copies of its state; the
// two frame steps run with the render lock held and the view's context current.
#pragma once

#include "core/ZarvoMouseQueue.h"

#include <vector>

class ZarvoRenderClient {
public:
    virtual ~ZarvoRenderClient() = default;

    // The view's window was the last document window activated.
    virtual bool isFrontView() const = 0;
    // The view's window is shown on the screen, so drawing into it shows.
    virtual bool isExposed() const = 0;
    // The view records a movie; its frames then come from the main thread's jobs.
    virtual bool isRecording() const = 0;

    // The per-frame step, given the mouse events queued since the previous frame.
    virtual void periodical(const std::vector<ZarvoMouseEvent>& input) = 0;
    // Renders one frame into the view; the thread swaps the buffers after it.
    virtual void render() = 0;
};
