// ZarvoMouseQueue: the mouse events of one painting view, filled by the main thread and taken
// whole by the view's frame at its start, so a click shorter than a frame still reaches the
// frame as a press and a release.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/ZarvoMouseEvent.h"

class ZarvoMouseQueue {
public:
    // Main thread. A press records `tool`; a move or release takes the tool of the last press.
    // A move right after a move replaces it: the frame looks at the mouse once, so only the
    // last position between two other events matters, and the queue stays short while no
    // frame runs.
    void push(ZarvoMouseKind kind, double x, double y, double globalX, double globalY, int32_t tool = -1);
    // Frame: every event queued since the last take, oldest first; the queue is empty after.
    std::vector<ZarvoMouseEvent> take();
    bool empty() const;

private:
    mutable std::mutex mutex_;
    std::vector<ZarvoMouseEvent> events_;
    int32_t pressTool_ = -1;
};
