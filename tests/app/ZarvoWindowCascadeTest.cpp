// Where a new document window stands: cascaded from the front one, inside the screen's free
// area, its contents shrunk only where the area is too small for them.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "qt/ZarvoWindowCascade.h"

namespace {

// The cases are written in multiples of the step, so they hold whatever its value is.
constexpr int s = ZarvoWindowCascade::step;
// A document window's contents at their own size, in a frame like openbox's.
const QSize documentSize(512, 557);
// Margins are left 1, top 20, right 1, bottom 5. A framed 512x557 document is therefore 514x582.
// The cases' limits come from this: 1024 - 514 = 510 and 768 - 582 = 186.
const QMargins openboxFrame(1, 20, 1, 5);

// One placement: the free area, the contents' own size, the frame, and the point the new window
// cascades from (nullopt for the first window). It also holds the expected frame top-left and the
// expected contents size.
struct CascadeCase {
    const char* what;
    QRect area;
    QSize size;
    QMargins frame;
    std::optional<QPoint> after;
    QPoint frameTopLeft;
    QSize placedSize;
};

// The case's name is what gtest prints for a failing parameter.
std::ostream& operator<<(std::ostream& os, const CascadeCase& c) { return os << c.what; }

class ZarvoWindowCascadeTest : public ::testing::TestWithParam<CascadeCase> {};

TEST_P(ZarvoWindowCascadeTest, PlacesTheWindowWhollyInsideTheFreeArea) {
    const CascadeCase& c = GetParam();
    // place gives the frame's top-left and the contents' size. The size excludes the frame.
    const ZarvoWindowCascade::Place at = ZarvoWindowCascade::place(c.area, c.size, c.frame, c.after);
    EXPECT_EQ(at.frameTopLeft, c.frameTopLeft);
    EXPECT_EQ(at.size, c.placedSize);
    // Frame and all, the window lies in the area wherever the area can hold it.
    const QRect outer(at.frameTopLeft, at.size.grownBy(c.frame));
    // On failure, the message prints the framed rectangle that left the area.
    EXPECT_TRUE(c.area.contains(outer))
        << "frame " << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height();
}

// Going by these cases, the step is added to both coordinates of the front window's point. Past
// the bottom, the window starts a new column at the area's top. Past the right, it goes back to
// the area's corner. Contents shrink only by what the frame leaves: at 640x480 the height is 480 -
// 25 = 455, and at 300x200 the size is 298x175.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZarvoWindowCascadeTest,
    ::testing::Values(
        CascadeCase{"first window, 1280x1024", QRect(0, 0, 1280, 1024), documentSize, openboxFrame,
                    std::nullopt, QPoint(0, 0), documentSize},
        CascadeCase{"second window, 1280x1024", QRect(0, 0, 1280, 1024), documentSize, openboxFrame,
                    QPoint(0, 0), QPoint(s, s), documentSize},
        CascadeCase{"first window, 1024x768", QRect(0, 0, 1024, 768), documentSize, openboxFrame,
                    std::nullopt, QPoint(0, 0), documentSize},
        CascadeCase{"a dock along the top", QRect(0, 30, 1280, 994), documentSize, openboxFrame, std::nullopt,
                    QPoint(0, 30), documentSize},
        CascadeCase{"no frame (no window manager)", QRect(0, 0, 1024, 768), documentSize, QMargins(),
                    QPoint(0, 0), QPoint(s, s), documentSize},
        // 768 - (557 + 25) = 186: the frame's bottom on the area's last row still fits.
        CascadeCase{"ends on the bottom row", QRect(0, 0, 1024, 768), documentSize, openboxFrame,
                    QPoint(100, 186 - s), QPoint(100 + s, 186), documentSize},
        CascadeCase{"one row past the bottom: a new column at the top", QRect(0, 0, 1024, 768), documentSize,
                    openboxFrame, QPoint(100, 187 - s), QPoint(100 + s, 0), documentSize},
        CascadeCase{"past the bottom under a dock: the new column starts below it", QRect(0, 30, 1024, 738),
                    documentSize, openboxFrame, QPoint(100, 200), QPoint(100 + s, 30), documentSize},
        CascadeCase{"past the bottom and the right: back at the corner", QRect(0, 0, 1024, 768), documentSize,
                    openboxFrame, QPoint(511 - s, 187 - s), QPoint(0, 0), documentSize},
        // 1024 - 514 = 510: the frame's right on the area's last column still fits.
        CascadeCase{"ends on the last column", QRect(0, 0, 1024, 768), documentSize, openboxFrame,
                    QPoint(510 - s, 40), QPoint(510, 40 + s), documentSize},
        CascadeCase{"one column past the right", QRect(0, 0, 1024, 768), documentSize, openboxFrame,
                    QPoint(511 - s, 40), QPoint(0, 0), documentSize},
        CascadeCase{"front window partly above and left of the area", QRect(0, 30, 1280, 994), documentSize,
                    openboxFrame, QPoint(-100, -50), QPoint(0, 30), documentSize},
        CascadeCase{"front window on a screen to the right", QRect(1280, 0, 1280, 1024), documentSize,
                    openboxFrame, QPoint(1300, 10), QPoint(1300 + s, 10 + s), documentSize},
        CascadeCase{"640x480: shorter contents", QRect(0, 0, 640, 480), documentSize, openboxFrame,
                    std::nullopt, QPoint(0, 0), QSize(512, 455)},
        CascadeCase{"640x480, second window: at the top", QRect(0, 0, 640, 480), documentSize, openboxFrame,
                    QPoint(0, 0), QPoint(s, 0), QSize(512, 455)},
        CascadeCase{"640x480, past the right: at the corner", QRect(0, 0, 640, 480), documentSize,
                    openboxFrame, QPoint(640 - 514 - s + 1, 0), QPoint(0, 0), QSize(512, 455)},
        CascadeCase{"300x200: narrower and shorter", QRect(0, 0, 300, 200), documentSize, openboxFrame,
                    std::nullopt, QPoint(0, 0), QSize(298, 175)},
        CascadeCase{"a second screen of 512x512", QRect(1280, 0, 512, 512), documentSize, openboxFrame,
                    std::nullopt, QPoint(1280, 0), QSize(510, 487)}));

// A frame as large as the area leaves the contents one pixel, not none or less.
TEST(ZarvoWindowCascade, AFrameThatFillsTheAreaLeavesTheContentsOnePixel) {
    // The frame's 20 + 20 and 15 + 15 equal the area's 40x30, which leaves no room for contents.
    // The framed window is larger than the area here, which is why this case is not in the suite
    // above.
    const ZarvoWindowCascade::Place at = ZarvoWindowCascade::place(QRect(10, 20, 40, 30), documentSize,
                                                                   QMargins(20, 15, 20, 15), QPoint(10, 20));
    // Zero contents are held up to 1x1.
    EXPECT_EQ(at.size, QSize(1, 1));
    // Stepping from the area's corner fits neither down nor right, so the frame goes back to the
    // corner.
    EXPECT_EQ(at.frameTopLeft, QPoint(10, 20));
}

}  // namespace
