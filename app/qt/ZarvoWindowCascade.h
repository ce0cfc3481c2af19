// ZarvoWindowCascade: where a new document window stands on its screen. The first stands at the
// top left of the screen's free area (the area without panels and docks); each next one a step
// down and to the right of the front one. Where that step would take it past the area's bottom,
// it starts a new column at the area's top, still a step right of the front one; past the right
// edge, it goes back to the top left. Contents too large for the area shrink until the window,
// frame and all, fits; where even that cannot fit, the window stands at the area's top left.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

class ZarvoWindowCascade {
public:
    // The step between two cascaded windows, about a title bar's height.
    static constexpr int step = 24;
    // A usual title bar and border: the frame assumed for a window until the window manager has
    // framed one of ours (or where there is none).
    static constexpr QMargins usualFrame{4, 32, 4, 8};

    struct Place {
        QPoint frameTopLeft;  // where the frame's top left corner goes
        QSize size;           // the contents' size
    };

    // area: the screen's free area; size: the size the contents ask for; frame: the frame the
    // window system puts around the contents; after: the top left of the front window's frame,
    // when there is one.
    static Place place(const QRect& area, QSize size, const QMargins& frame, std::optional<QPoint> after);
    // The largest contents a window in that frame can have inside the area.
    static QSize room(const QRect& area, const QMargins& frame) {
        return QSize(area.width() - frame.left() - frame.right(),
                     area.height() - frame.top() - frame.bottom());
    }
};
