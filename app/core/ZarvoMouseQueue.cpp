/*
 * Collects a view's mouse events under one mutex from the main thread and hands them to the frame
 * in a single swap, with runs of moves collapsed into the latest.
 */
#include "core/ZarvoMouseQueue.h"

void ZarvoMouseQueue::push(ZarvoMouseKind kind, double x, double y, double globalX, double globalY, int32_t tool) {
    std::lock_guard<std::mutex> guard(mutex_);
    // pressTool_ outlives take(), so a release queued after the frame took its press still carries
    // that press's tool.
    if (kind == ZarvoMouseKind::press) pressTool_ = tool;
    const ZarvoMouseEvent event{kind, float(x), float(y), float(globalX), float(globalY), pressTool_};
    if (kind == ZarvoMouseKind::move && !events_.empty() && events_.back().kind == ZarvoMouseKind::move) {
        events_.back() = event;
        return;
    }
    events_.push_back(event);
}

std::vector<ZarvoMouseEvent> ZarvoMouseQueue::take() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<ZarvoMouseEvent> taken;
    taken.swap(events_);
    return taken;
}

bool ZarvoMouseQueue::empty() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_.empty();
}
