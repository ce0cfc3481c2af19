// Zarvo's windows on the screen they open on, whatever that screen's size. A new document window
// lies wholly inside the free area, with the view at its own size where the area has room for it
// and a smaller square view where it has not; the palette lies wholly inside it too, its controls
// scrolling where the area is too short or too narrow for them, and only there. The test command
// runs this suite on the usual screen and, as entries of their own, on screens of 1280x720 and
// 640x480, and on 640x480 at twice the scale.
#include <gtest/gtest.h>

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cmath>

#include "ZarvoDocumentFixture.h"

namespace {

class ZarvoDocumentPlaceTest : public ZarvoDocumentFixture {};

// Whether a window's frame lies wholly in the area; where it does not, both are named.
::testing::AssertionResult liesIn(const QRect& frame, const QRect& area) {
    if (area.contains(frame)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
           << " in " << area.width() << "x" << area.height();
}

TEST_F(ZarvoDocumentPlaceTest, NewWindowsLieWhollyInTheFreeAreaWithTheWholeViewWhereThereIsRoom) {
    app->showPalette();  // as the launch does, before the first document
    ZarvoDocumentWindow* first = nullptr;
    ZarvoDocumentWindow* second = nullptr;
    ASSERT_NO_FATAL_FAILURE(twoStillDocuments(first, second));
    const QRect area = first->screen()->availableGeometry();
    const int side = ZarvoOpenGLView::newDocumentSide;
    // Where the area has room for both side by side, the first window leaves the palette clear.
    const QRect palette = panel->frameGeometry();
    if (area.width() >=
        first->frameGeometry().width() + palette.width() + ZarvoPalettePanel::frameAllowance) {
        EXPECT_FALSE(first->frameGeometry().intersects(palette));
    }
    // However small the area, the second window does not hide the first one exactly.
    EXPECT_NE(second->frameGeometry().topLeft(), first->frameGeometry().topLeft());
    for (ZarvoDocumentWindow* w : {first, second}) {
        SCOPED_TRACE(w->windowTitle().toStdString());
        EXPECT_TRUE(liesIn(w->frameGeometry(), area));
        auto* view = w->findChild<QWidget*>("glView");
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->width(), view->height());
        // The view's side in device pixels, the unit of its own size.
        const int device = int(std::lround(view->width() * view->devicePixelRatioF()));
        // The window with the view at its own size, menu bar and info line included.
        const QSize whole = w->sizeHint();
        if (area.width() >= whole.width() && area.height() >= whole.height()) {
            EXPECT_EQ(device, side);
        } else {
            // The view keeps what the shrunk window leaves it.
            EXPECT_LT(device, side);
            EXPECT_GE(device, side / 2);
        }
    }
}

TEST_F(ZarvoDocumentPlaceTest, ThePaletteLiesWhollyInTheFreeAreaItsControlsScrollingWhereItIsShort) {
    app->showPalette();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    QApplication::processEvents();
    const QRect area = panel->screen()->availableGeometry();
    const QRect frame = panel->frameGeometry();
    EXPECT_TRUE(liesIn(frame, area));
    auto* contents = panel->findChild<QScrollArea*>("paletteContents");
    ASSERT_NE(contents, nullptr);
    QWidget* controls = contents->widget();
    // The controls are never narrower than they ask to be, scroll bar or not.
    EXPECT_GE(controls->width(), controls->sizeHint().width());
    // They scroll only where the area is too short for all of them, and sideways only where it is
    // too narrow.
    const QWidget* shownPart = contents->viewport();
    const bool roomForAll = controls->sizeHint().height() <= area.height() - frame.height() + shownPart->height();
    EXPECT_EQ(contents->verticalScrollBar()->maximum() > 0, !roomForAll);
    const bool roomAcross = controls->sizeHint().width() <= area.width() - frame.width() + shownPart->width();
    EXPECT_EQ(contents->horizontalScrollBar()->maximum() > 0, !roomAcross);
    // The lowest brush and the Clear button can each be brought into view.
    for (const char* name : {"brush24", "brush4", "clearButton", "toolDrawButton"}) {
        SCOPED_TRACE(name);
        auto* control = panel->findChild<QWidget*>(name);
        ASSERT_NE(control, nullptr);
        contents->ensureWidgetVisible(control, 0, 0);
        const QRect shown(control->mapTo(contents->viewport(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(contents->viewport()->rect().contains(shown));
    }
}

}  // namespace
