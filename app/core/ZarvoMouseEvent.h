// ZarvoMouseEvent: one mouse event of a painting view, as the main thread queues it for the
// view's next frame and as the frame step reads it.
#pragma once

#include <cstdint>

// Positions are device pixels with y growing downward: local to the view, and global on the
// screen.
struct ZarvoMouseEvent {
    enum Kind : int32_t { press = 0, move = 1, release = 2 };
    Kind kind = move;
    float localX = 0.0f;
    float localY = 0.0f;
    float globalX = 0.0f;
    float globalY = 0.0f;
    // The palette's tool at the press (ZarvoTool); moves and releases carry the tool of the
    // press before them.
    int32_t tool = 0;

    bool operator==(const ZarvoMouseEvent&) const = default;
};

using ZarvoMouseKind = ZarvoMouseEvent::Kind;
