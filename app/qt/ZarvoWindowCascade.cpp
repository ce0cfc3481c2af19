#include "qt/ZarvoWindowCascade.h"

#include <algorithm>

ZarvoWindowCascade::Place ZarvoWindowCascade::place(const QRect& area, QSize size, const QMargins& frame,
                                                    std::optional<QPoint> after) {
    Place out;
    // The contents keep their size where the area allows it, and never fall below one pixel.
    out.size = size.boundedTo(room(area, frame)).expandedTo(QSize(1, 1));
    const int frameW = out.size.width() + frame.left() + frame.right();
    const int frameH = out.size.height() + frame.top() + frame.bottom();

    out.frameTopLeft = area.topLeft();
    if (!after) return out;
    QPoint next = *after + QPoint(step, step);
    // A front window above or left of the area (moved partly off it by the user) does not take
    // the next one off the area with it.
    next.setX(std::max(next.x(), area.left()));
    next.setY(std::max(next.y(), area.top()));
    // QRect's right and bottom are the last pixels inside: a frame ending on them still fits.
    const bool fitsAcross = next.x() + frameW - 1 <= area.right();
    const bool fitsDown = next.y() + frameH - 1 <= area.bottom();
    // Past the bottom, the cascade starts a new column at the top, a step right of the front
    // window, so that the new window does not land on the first one; past the right edge too, it
    // starts again at the top left.
    if (fitsAcross) out.frameTopLeft = QPoint(next.x(), fitsDown ? next.y() : area.top());
    return out;
}
