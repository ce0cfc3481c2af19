#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "ZarvoDocumentFixture.h"
#include "ZarvoProgramRun.h"
#include "Core/VemoRect.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "OS/Linux/Platform/VemoLnxHostEventSource.h"
#include "OS/Linux/Platform/VemoLnxKeyTable.h"
#include "core/ZarvoPalette.h"
#include "core/ZarvoProcessState.h"
#include "core/ZarvoRenderThread.h"
#include "core/ZarvoViewFrame.h"
#include "core/ZarvoViewScene.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/GeometricViewportPick.h"
#include "qt/ZarvoApp.h"
#include "qt/ZarvoColorWell.h"
#include "qt/ZarvoDocumentController.h"
#include "qt/ZarvoDocumentWindow.h"
#include "qt/ZarvoFloatSlider.h"
#include "qt/ZarvoGLWindow.h"
#include "qt/ZarvoOpenGLView.h"
#include "qt/ZarvoPalettePanel.h"

namespace {

uint32_t pixelAt(const std::vector<uint8_t>& bytes, int x, int y) {
    const uint8_t* p = bytes.data() + (size_t(y) * 512 + size_t(x)) * 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct Box {
    int left = 512, top = 512, right = -1, bottom = -1;  // inclusive
    int count = 0;
};

// Where the tile has pixels other than opaque black.
Box paintedBox(const std::vector<uint8_t>& bytes) {
    Box b;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            if (pixelAt(bytes, x, y) != 0x000000FF) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x);
                b.bottom = std::max(b.bottom, y);
                ++b.count;
            }
    return b;
}

// How many separate pieces the tile's paint makes: pixels other than opaque black, joined to
// their four neighbours, also across the tile's edges, since the tile repeats over the plane.
int paintedPieces(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> seen(512 * 512, 0);
    int pieces = 0;
    std::vector<int> todo;
    for (int start = 0; start < 512 * 512; ++start) {
        if (seen[size_t(start)] || pixelAt(bytes, start % 512, start / 512) == 0x000000FF) continue;
        ++pieces;
        seen[size_t(start)] = 1;
        todo.push_back(start);
        while (!todo.empty()) {
            const int p = todo.back();
            todo.pop_back();
            const int x = p % 512, y = p / 512;
            for (const auto& [nx, ny] : {std::pair{(x + 1) % 512, y}, std::pair{(x + 511) % 512, y},
                                        std::pair{x, (y + 1) % 512}, std::pair{x, (y + 511) % 512}}) {
                const int n = ny * 512 + nx;
                if (seen[size_t(n)] || pixelAt(bytes, nx, ny) == 0x000000FF) continue;
                seen[size_t(n)] = 1;
                todo.push_back(n);
            }
        }
    }
    return pieces;
}

ZarvoCamera cameraOf(ZarvoOpenGLView& view) {
    ZarvoRenderLockGuard guard(renderLock());
    return view.frame()->motion.camera;
}

// Every dab of the fixture's brush (opaque white, tinted with the start colour red and never
// drifting) is a plain red square.
class ZarvoOpenGLViewTest : public ZarvoDocumentFixture {
protected:
    // A document whose camera stands still, with frames only when the test asks for them and
    // picks found geometrically through its viewport.
    ZarvoDocumentWindow* stillDocument(bool geometricPick = true) {
        for (const char* stop : {"stopRotationButton", "stopScrollButton", "stopScaleButton"})
            control<QPushButton>(stop)->click();
        ZarvoDocumentWindow* w = documents->newDocument();
        EXPECT_NE(w, nullptr);
        if (!w) return nullptr;
        ZarvoOpenGLView* v = w->view();
        v->renderThread()->setLoopPaused(true);
        if (geometricPick) v->pickViewport = geometric_pick_viewport;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        // The first frame brings the camera between the middle tiles.
        EXPECT_TRUE(v->renderThread()->runFrames(1));
        return w;
    }

    void selectTool(const char* button) { control<QToolButton>(button)->click(); }
};

TEST_F(ZarvoOpenGLViewTest, ANewDocumentIsASquareViewOf512DevicePixelsWithItsInfoLine) {
    ZarvoDocumentWindow* w = documents->newDocument();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ZarvoOpenGLView* v = w->view();
    EXPECT_EQ(v->surface()->deviceSize(), QSize(512, 512));
    EXPECT_EQ(documents->frontView(), v);
    EXPECT_EQ(panel->frontView(), v);
    EXPECT_TRUE(v->isFrontView());
    EXPECT_EQ(zarvitThreadsRunning.load(), 1);
    EXPECT_TRUE(w->windowTitle().startsWith("Untitled"));
    EXPECT_FALSE(w->isWindowModified());

    // 0.0005 radians a millisecond at frame factor 1.
    control<ZarvoFloatSlider>("rotationSpeedSlider")->setFloatValue(0.0005 * 57.29577951308232);
    control<ZarvoFloatSlider>("fpsSlider")->setFloatValue(1.0);
    v->rotationSpeedChanged();
    EXPECT_EQ(w->infoLine()->text(), "Size: 512      Degrees Per Sec.: 28    Frames Per Sec.: 40");

    // The info line follows the speed actions.
    control<ZarvoFloatSlider>("rotationSpeedSlider")->setFloatValue(0.0);
    v->rotationSpeedChanged();
    EXPECT_EQ(w->infoLine()->text(), "Size: 512      Degrees Per Sec.: 0    Frames Per Sec.: 40");
    control<ZarvoFloatSlider>("rotationSpeedSlider")->setFloatValue(0.0005 * 57.29577951308232);
    control<ZarvoFloatSlider>("fpsSlider")->setFloatValue(0.5);
    v->rotationSpeedChanged();
    EXPECT_EQ(w->infoLine()->text(), "Size: 512      Degrees Per Sec.: 28    Frames Per Sec.: 20");
    control<ZarvoFloatSlider>("fpsSlider")->setFloatValue(1.0);
    v->rotationSpeedChanged();

    // Wider than high: the view stays square, as large as the height allows.
    w->resize(w->width() + 200, w->height() - 100);
    QTRY_COMPARE(v->surface()->deviceSize(), QSize(412, 412));
    QTRY_COMPARE(w->infoLine()->text(), QString("Size: 412      Degrees Per Sec.: 28    Frames Per Sec.: 40"));
}

TEST_F(ZarvoOpenGLViewTest, SpeedsComeFromThePaletteAtSetUp) {
    control<ZarvoFloatSlider>("rotationSpeedSlider")->setFloatValue(0.75);
    control<ZarvoFloatSlider>("scrollSpeedSlider")->setFloatValue(0.25);
    control<ZarvoFloatSlider>("scaleSpeedSlider")->setFloatValue(-0.125);
    control<ZarvoFloatSlider>("fpsSlider")->setFloatValue(0.0);
    control<QLineEdit>("scaleStartTextField")->setText("150");
    control<QLineEdit>("scaleEndTextField")->setText("20");
    control<QCheckBox>("scalePingpongCheckbox")->setChecked(true);
    ZarvoDocumentWindow* w = documents->newDocument();
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    ZarvoRenderLockGuard guard(renderLock());
    const ZarvoViewMotion& m = v->frame()->motion;
    EXPECT_EQ(m.rotationSpeed, 0.75f * 0.017453294f);
    EXPECT_EQ(m.scrollSpeed, 0.25f);
    EXPECT_EQ(m.scaleSpeed, -0.125f);
    EXPECT_EQ(m.scaleStart, 1.0f);  // clamped to 1, and the end raised to it
    EXPECT_EQ(m.scaleEnd, 1.0f);
    EXPECT_TRUE(m.scalePingpong);
    EXPECT_EQ(m.scalePingpongReverse, 1.0f);
    EXPECT_EQ(v->renderThread()->fpsFactor(), 0.01);
    EXPECT_EQ(v->renderThread()->wantedRate(), 0.025);
    EXPECT_TRUE(m.mouseDownFirstDraw);
}

TEST_F(ZarvoOpenGLViewTest, ClosingTearsTheViewDownAndEndsItsThread) {
    ZarvoDocumentWindow* w = documents->newDocument();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ZarvoOpenGLView* v = w->view();
    ZarvoRenderThread* thread = v->renderThread();
    EXPECT_TRUE(thread->running());
    EXPECT_EQ(zarvitThreadsRunning.load(), 1);
    QPointer<ZarvoDocumentWindow> guard(w);
    w->close();
    EXPECT_TRUE(v->released());
    EXPECT_EQ(v->scene(), nullptr);
    EXPECT_EQ(v->frame(), nullptr);
    EXPECT_FALSE(thread->running());
    EXPECT_EQ(zarvitThreadsRunning.load(), 0);
    EXPECT_TRUE(documents->documents().empty());
    EXPECT_EQ(documents->frontView(), nullptr);
    EXPECT_EQ(panel->frontView(), nullptr);
    QTRY_VERIFY(guard.isNull());  // the window goes with the next pass of the event loop
}

TEST_F(ZarvoOpenGLViewTest, CloseThenDestroyTearsDownOnce) {
    ZarvoOpenGLView view(*panel);
    ASSERT_TRUE(view.hasContext());
    view.zarvoInit();
    int lastJobs = 0;
    // A second teardown finds nothing to do: its job would run at once if it were posted.
    view.stopAndReleaseAll();
    EXPECT_FALSE(view.renderThread()->run([&] { ++lastJobs; }));
    view.stopAndReleaseAll();
    EXPECT_EQ(lastJobs, 0);
    EXPECT_EQ(view.scene(), nullptr);
    EXPECT_EQ(zarvitThreadsRunning.load(), 0);
}

TEST_F(ZarvoOpenGLViewTest, ClosingDuringTheFirstFrameAndBeforeSetUpEndCleanly) {
    {
        // Never set up: nothing runs, nothing to tear down.
        ZarvoOpenGLView view(*panel);
        EXPECT_FALSE(view.initialized());
    }
    EXPECT_EQ(zarvitThreadsRunning.load(), 0);
    for (int round = 0; round < 5; ++round) {
        ZarvoDocumentWindow* w = documents->newDocument();
        ASSERT_NE(w, nullptr);
        // Closed at once, while the thread may be in its first frame.
        w->close();
        EXPECT_EQ(zarvitThreadsRunning.load(), 0);
    }
}

class ZarvoOpenGLViewPickTest : public ZarvoOpenGLViewTest, public testing::WithParamInterface<bool> {};

// With OpenGL's selection through the view's render target, and with the geometric stand-in.
INSTANTIATE_TEST_SUITE_P(Picks, ZarvoOpenGLViewPickTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Geometric" : "OpenGL"; });

TEST_P(ZarvoOpenGLViewPickTest, ADragPaintsTheTileWhereTheCameraSays) {
    ZarvoDocumentWindow* w = stillDocument(GetParam());
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    ZarvoGLWindow* surface = v->surface();
    const ZarvoCamera camera = cameraOf(*v);
    EXPECT_EQ(camera.x, 2560.0f);  // the middle of tile [5][5]
    EXPECT_EQ(camera.y, 2560.0f);
    float f = 0;
    {
        ZarvoRenderLockGuard guard(renderLock());
        f = v->frame()->motion.findViewWorldFactor();
    }
    EXPECT_NEAR(f, 2.0 * 310.0 * std::tan(1.0471977 / 2) / 512.0, 1e-5);

    // Press at the centre, frame, drag 60 pixels right and 40 down, frame, release.
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(256, 256));
    ASSERT_TRUE(v->renderThread()->runFrames(1));
    const Box first = paintedBox(tileBytes(*v));
    QTest::mouseMove(surface, QPoint(316, 296));
    ASSERT_TRUE(v->renderThread()->runFrames(1));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(316, 296));
    ASSERT_TRUE(v->renderThread()->runFrames(1));

    // The reference: the camera's point on the tiles is the centre of tile [5][5], pixel
    // (256, 256); a view pixel covers f world units there, canvas rows run down the view.
    EXPECT_NEAR(first.left, 256 - brushSide / 2, 1);
    EXPECT_NEAR(first.top, 256 - brushSide / 2, 1);
    EXPECT_EQ(first.right - first.left + 1, brushSide);
    EXPECT_EQ(first.count, brushSide * brushSide);
    const std::vector<uint8_t> bytes = tileBytes(*v);
    const double x2 = 256 + 60 * f - brushSide / 2, y2 = 256 + 40 * f - brushSide / 2;
    const int ix = int(std::lround(x2)), iy = int(std::lround(y2));
    // Somewhere within a pixel of the reference the second dab's far corner is red (its near
    // corner lies on the line from the first dab).
    bool found = false;
    for (int dy = -1; dy <= 1 && !found; ++dy)
        for (int dx = -1; dx <= 1 && !found; ++dx) {
            const int cx = ix + dx + brushSide - 1, cy = iy + dy + brushSide - 1;
            if (pixelAt(bytes, cx, cy) != 0x000000FF && pixelAt(bytes, cx + 1, cy) == 0x000000FF &&
                pixelAt(bytes, cx, cy + 1) == 0x000000FF)
                found = true;
        }
    const Box all = paintedBox(bytes);
    EXPECT_TRUE(found) << "reference corner " << x2 << ", " << y2 << "; painted " << all.left << ", " << all.top
                       << " to " << all.right << ", " << all.bottom;
    // The draw tool joins a stroke's first move to its first dab: one piece of paint, longer
    // than the two dabs.
    EXPECT_EQ(paintedPieces(bytes), 1);
    EXPECT_GT(all.count, 2 * brushSide * brushSide);

    // The document shows the change; Undo becomes available.
    v->mainThreadTimer();
    EXPECT_TRUE(w->isWindowModified());
    EXPECT_TRUE(app->undoAction()->isEnabled());
}

TEST_P(ZarvoOpenGLViewPickTest, EveryStrokeIsContinuousFromItsFirstDabWhileTheCameraMoves) {
    ZarvoDocumentWindow* w = stillDocument(GetParam());
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    ZarvoGLWindow* surface = v->surface();
    {
        // The plane turns and scrolls half a tile a frame, so the camera is realigned by whole
        // tiles during the strokes.
        ZarvoRenderLockGuard guard(renderLock());
        v->frame()->motion.rotationSpeed = 0.002f;
        v->frame()->motion.scrollSpeed = 1.0f;
    }
    const VemoFARGBColor black{{0.0f, 0.0f, 0.0f}, 1.0f};
    for (int stroke = 0; stroke < 6; ++stroke) {
        SCOPED_TRACE(stroke);
        v->frame()->painting.clearBackground(black);
        const int y = 120 + 50 * stroke;
        const QPoint from(100, y), to(300, y + 40);
        QTest::mousePress(surface, Qt::LeftButton, {}, from);
        if (stroke % 2 == 0) {
            // The press has a frame of its own, and the next frame comes when the mouse is far on.
            ASSERT_TRUE(v->renderThread()->runFrames(1));
            ASSERT_EQ(paintedBox(tileBytes(*v)).count, brushSide * brushSide);
        }
        // Otherwise the press and the move reach the same frame.
        QTest::mouseMove(surface, to);
        ASSERT_TRUE(v->renderThread()->runFrames(1));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, to);
        ASSERT_TRUE(v->renderThread()->runFrames(1));
        const std::vector<uint8_t> bytes = tileBytes(*v);
        // One piece of paint from the press to the mouse: 200 view pixels are more than 100
        // pixels of the tile, drawn with a brush of 8.
        EXPECT_EQ(paintedPieces(bytes), 1);
        EXPECT_GT(paintedBox(bytes).count, 100 * brushSide);
    }
}

TEST_P(ZarvoOpenGLViewPickTest, AClickShorterThanAFrameLeavesOneDab) {
    ZarvoDocumentWindow* w = stillDocument(GetParam());
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    int dabs = 0;
    {
        ZarvoRenderLockGuard guard(renderLock());
        v->frame()->painting.dabObserver = [&](int32_t, int32_t) { ++dabs; };
    }
    QTest::mouseClick(v->surface(), Qt::LeftButton, {}, QPoint(200, 300));
    ASSERT_TRUE(v->renderThread()->runFrames(3));
    EXPECT_EQ(dabs, 1);
    const Box b = paintedBox(tileBytes(*v));
    EXPECT_EQ(b.count, brushSide * brushSide);
}

TEST_F(ZarvoOpenGLViewTest, UndoSwapsAndClearFillsWithTheClearColour) {
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    EXPECT_FALSE(app->undoAction()->isEnabled());
    QTest::mouseClick(v->surface(), Qt::LeftButton, {}, QPoint(256, 256));
    ASSERT_TRUE(v->renderThread()->runFrames(1));
    const std::vector<uint8_t> painted = tileBytes(*v);
    v->mainThreadTimer();
    ASSERT_TRUE(app->undoAction()->isEnabled());
    w->setWindowModified(false);

    app->undoAction()->trigger();
    EXPECT_EQ(paintedBox(tileBytes(*v)).count, 0);
    EXPECT_TRUE(w->isWindowModified());  // undo marks the document edited
    app->undoAction()->trigger();
    EXPECT_EQ(tileBytes(*v), painted);

    // The colour as the palette holds it (a well's colour has 16-bit channels, which cannot
    // hold one half).
    ZarvoPaletteSnapshot s = palette->snapshot();
    s.clearColor = VemoFARGBColor{{1.0f, 0.0f, 0.0f}, 0.5f};
    palette->publishSnapshot(s);
    app->clearAction()->trigger();
    const std::vector<uint8_t> cleared = tileBytes(*v);
    for (size_t i = 0; i < cleared.size(); i += 4)
        ASSERT_EQ(pixelAt(cleared, int(i / 4 % 512), int(i / 4 / 512)), 0xFF00007Fu) << i;
    app->undoAction()->trigger();
    EXPECT_EQ(tileBytes(*v), painted);
}

TEST_F(ZarvoOpenGLViewTest, CursorsFollowTheToolAndTheButton) {
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    ZarvoGLWindow* surface = w->view()->surface();
    EXPECT_EQ(surface->cursor().shape(), Qt::CrossCursor);
    selectTool("toolConnectedDrawButton");
    EXPECT_EQ(surface->cursor().shape(), Qt::CrossCursor);
    for (const char* tool : {"toolRotateButton", "toolScrollButton", "toolScaleButton"}) {
        SCOPED_TRACE(tool);
        selectTool(tool);
        EXPECT_EQ(surface->cursor().shape(), Qt::OpenHandCursor);
        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(100, 100));
        EXPECT_EQ(surface->cursor().shape(), Qt::ClosedHandCursor);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(100, 100));
        EXPECT_EQ(surface->cursor().shape(), Qt::OpenHandCursor);
    }
    selectTool("toolDrawButton");
    EXPECT_EQ(surface->cursor().shape(), Qt::CrossCursor);
}

TEST_F(ZarvoOpenGLViewTest, ScrollAndRotateDragsMoveTheCamera) {
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    ZarvoGLWindow* surface = v->surface();
    float f = 0;
    {
        ZarvoRenderLockGuard guard(renderLock());
        f = v->frame()->motion.findViewWorldFactor();
    }

    // Dragging 10 pixels up moves the camera by 10 pixels' worth of the plane, and paints nothing.
    selectTool("toolScrollButton");
    const ZarvoCamera before = cameraOf(*v);
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(256, 256));
    ASSERT_TRUE(v->renderThread()->runFrames(1));
    QTest::mouseMove(surface, QPoint(256, 246));
    ASSERT_TRUE(v->renderThread()->runFrames(1));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(256, 246));
    ASSERT_TRUE(v->renderThread()->runFrames(1));
    const ZarvoCamera after = cameraOf(*v);
    EXPECT_FLOAT_EQ(after.x, before.x);
    // (Less any whole tiles of the realignment that keeps the camera between the middle tiles.)
    EXPECT_NEAR(std::remainder(double(after.y) - before.y, 512.0), -10.0 * f, 1e-3);
    EXPECT_EQ(paintedBox(tileBytes(*v)).count, 0);

    // The stored angle changes only when the rotate drag ends.
    selectTool("toolRotateButton");
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(256, 100));
    ASSERT_TRUE(v->renderThread()->runFrames(1));
    QTest::mouseMove(surface, QPoint(400, 256));
    ASSERT_TRUE(v->renderThread()->runFrames(2));
    EXPECT_EQ(cameraOf(*v).anglez, after.anglez);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(400, 256));
    ASSERT_TRUE(v->renderThread()->runFrames(1));
    const float turned = ZarvoViewMotion::mouseToRotate(400, 256, 512, 512) - ZarvoViewMotion::mouseToRotate(256, 100, 512, 512);
    EXPECT_NEAR(cameraOf(*v).anglez, after.anglez - turned, 1e-5);
}

TEST_F(ZarvoOpenGLViewTest, WithTwoDocumentsOnlyTheFrontOneMoves) {
    control<ZarvoFloatSlider>("rotationSpeedSlider")->setFloatValue(1.0);
    ZarvoDocumentWindow* back = documents->newDocument();
    ZarvoDocumentWindow* front = documents->newDocument();
    ASSERT_NE(back, nullptr);
    ASSERT_NE(front, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(back));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(front));
    // Let the window system's activations settle (other tests may share the display), then
    // put one in front as its activation does.
    QTest::qWait(100);
    documents->setFront(front);
    EXPECT_FALSE(back->view()->isFrontView());
    EXPECT_TRUE(front->view()->isFrontView());
    const float backAngle = cameraOf(*back->view()).anglez;
    const float frontAngle = cameraOf(*front->view()).anglez;
    QTRY_VERIFY_WITH_TIMEOUT(cameraOf(*front->view()).anglez != frontAngle, 5000);
    QTest::qWait(200);
    EXPECT_EQ(cameraOf(*back->view()).anglez, backAngle);
    // The background view still serves jobs.
    bool ran = false;
    EXPECT_TRUE(back->view()->renderThread()->run([&] { ran = true; }));
    EXPECT_TRUE(ran);
    // The other one in front.
    documents->setFront(back);
    QTRY_VERIFY_WITH_TIMEOUT(cameraOf(*back->view()).anglez != backAngle, 5000);
}

// The names of the textures that exist in the current context, among the first few hundred.
std::vector<GLuint> liveTextures() {
    QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
    std::vector<GLuint> names;
    for (GLuint n = 1; n < 512; ++n)
        if (f->glIsTexture(n)) names.push_back(n);
    return names;
}

// Renders a frame without a step and reads it back, rows bottom-up, RGBA.
std::vector<uint8_t> renderAndRead(ZarvoOpenGLView& view) {
    std::vector<uint8_t> pixels;
    const bool ran = view.renderThread()->run([&] {
        view.render();
        QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
        f->glFinish();
        pixels.resize(size_t(view.viewWidth()) * size_t(view.viewHeight()) * 4);
        f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        f->glReadPixels(0, 0, view.viewWidth(), view.viewHeight(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    });
    EXPECT_TRUE(ran);
    return pixels;
}

TEST_F(ZarvoOpenGLViewTest, TheFirstFrameReadiesTheOpenGLPickOnceBeforeAnyStroke) {
    // The view's own OpenGL pick: its first use is slow, and a stroke must not wait for it.
    ZarvoDocumentWindow* w = stillDocument(false);
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    EXPECT_EQ(v->picksPrepared(), 1);
    EXPECT_TRUE(v->renderThread()->runFrames(3));
    EXPECT_EQ(v->picksPrepared(), 1);
}

TEST_F(ZarvoOpenGLViewTest, TheFirstFrameShowsTheBlackPlaneWithOneTexture) {
    ZarvoDocumentWindow* w = stillDocument(false);
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    std::vector<GLuint> textures;
    ASSERT_TRUE(v->renderThread()->run([&] { textures = liveTextures(); }));
    EXPECT_EQ(textures.size(), 1u);  // the tile's, shared by all 144 tiles

    const std::vector<uint8_t> plane = renderAndRead(*v);
    ASSERT_EQ(plane.size(), size_t(512 * 512 * 4));
    size_t notBlack = 0;
    for (size_t i = 0; i < plane.size(); i += 4)
        if (plane[i] | plane[i + 1] | plane[i + 2]) ++notBlack;
    EXPECT_EQ(notBlack, 0u);

    // With the mark shown, its half-transparent white and black lines meet at the centre: grey
    // pixels right above the centre, the plane's black in the corners.
    control<QCheckBox>("crossCheckbox")->setChecked(true);
    const std::vector<uint8_t> marked = renderAndRead(*v);
    auto at = [&](int x, int yDown) { return marked.data() + (size_t(511 - yDown) * 512 + size_t(x)) * 4; };
    int grey = 0;
    for (int y = 200; y < 256; ++y)
        for (int x = 250; x < 262; ++x) {
            const uint8_t* p = at(x, y);
            if (p[0] > 100 && p[0] < 160 && p[0] == p[1] && p[1] == p[2]) ++grey;
        }
    EXPECT_GT(grey, 20);
    for (auto [x, y] : {std::pair{0, 0}, {511, 0}, {0, 511}, {511, 511}, {100, 400}}) {
        const uint8_t* p = at(x, y);
        EXPECT_EQ(p[0] | p[1] | p[2], 0) << x << ", " << y;
    }
    ASSERT_TRUE(v->renderThread()->run([&] { textures = liveTextures(); }));
    EXPECT_EQ(textures.size(), 2u);  // the mark's texture too
}

// The tile painted as 4 x 4 blocks of 128 pixels, each with its own colour: red grows with the
// block's column, green with its row.
uint32_t blockColour(int bx, int by) { return uint32_t(40 + 60 * bx) << 24 | uint32_t(40 + 60 * by) << 16 | 0x80FFu; }

void paintBlocks(ZarvoOpenGLView& view) {
    ZarvoRenderLockGuard guard(renderLock());
    VemoCanvas* c = view.scene()->canvas();
    c->lock(3);
    for (int by = 0; by < 4; ++by)
        for (int bx = 0; bx < 4; ++bx) {
            const uint32_t rgba = blockColour(bx, by);
            VemoARGBColor colour{};
            colour.red = uint16_t((rgba >> 24) * 257);
            colour.green = uint16_t((rgba >> 16 & 0xFF) * 257);
            colour.blue = uint16_t((rgba >> 8 & 0xFF) * 257);
            colour.alpha = 65535;
            VemoRect r{bx * 128, by * 128, bx * 128 + 128, by * 128 + 128};
            c->fill(colour, &r, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
        }
    c->unlock();
}

// A read-back pixel (rows bottom-up) as RGBA.
uint32_t readPixel(const std::vector<uint8_t>& pixels, int width, int x, int yUp) {
    const uint8_t* p = pixels.data() + (size_t(yUp) * size_t(width) + size_t(x)) * 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 8; shift < 32; shift += 8)
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
    return true;
}

TEST_F(ZarvoOpenGLViewTest, TheThumbnailShowsTheTileWhereTheLayersPerspectivePutsIt) {
    ZarvoDocumentWindow* w = stillDocument(false);
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    paintBlocks(*v);
    const std::vector<uint8_t> plane = renderAndRead(*v);
    control<QCheckBox>("bufferCheckbox")->setChecked(true);
    const std::vector<uint8_t> shown = renderAndRead(*v);
    ASSERT_EQ(shown.size(), size_t(512 * 512 * 4));

    // The reference: the thumbnail stands 128 right of and 128 below the camera's axis, 308 in
    // front, 64 across, seen through the layer's perspective (60 degrees, square view).
    const ZarvoLayerProjection projection;
    const double cot = std::cos(double(projection.fov) / 2) / std::sin(double(projection.fov) / 2);
    const double z = 308.0, side = 64.0, cx = 128.0, cy = -128.0;
    auto toCamera = [&](double windowCoord) { return (windowCoord / 512.0 * 2.0 - 1.0) * z / cot; };
    int probes = 0, differFromPlane = 0;
    for (int yUp = 0; yUp < 512; yUp += 3)
        for (int x = 0; x < 512; x += 3) {
            const double ex = toCamera(x + 0.5), ey = toCamera(yUp + 0.5);
            // Canvas pixel under the probe: columns to the right, rows downwards.
            const double u = (ex - (cx - side / 2)) / side * 512.0, vRow = ((cy + side / 2) - ey) / side * 512.0;
            if (u < 0 || u >= 512 || vRow < 0 || vRow >= 512) continue;
            // Well inside a block: within a few canvas pixels of a block's edge a probe could
            // see either neighbour.
            const double margin = 12.0;
            if (std::fmod(u, 128.0) < margin || std::fmod(u, 128.0) > 128.0 - margin) continue;
            if (std::fmod(vRow, 128.0) < margin || std::fmod(vRow, 128.0) > 128.0 - margin) continue;
            const uint32_t expected = blockColour(int(u / 128), int(vRow / 128));
            const uint32_t got = readPixel(shown, 512, x, yUp);
            ++probes;
            EXPECT_TRUE(near(got, expected, 2)) << "probe " << x << ", " << yUp << " (canvas " << u << ", " << vRow
                                                << "): " << std::hex << got << " != " << expected;
            if (!near(readPixel(plane, 512, x, yUp), expected, 2)) ++differFromPlane;
        }
    EXPECT_GT(probes, 200);
    // The probes test the thumbnail, not the plane behind it.
    EXPECT_GT(differFromPlane, probes / 2);

    // The border's 66 units reach one unit past the thumbnail; two units out the plane shows.
    const double pixelsPerUnit = 512.0 / 2.0 * cot / z;
    const int outside = int(std::lround((cx + side / 2 + 2) * pixelsPerUnit + 256.0 + 0.5));
    const int middleUp = int(std::lround(cy * pixelsPerUnit + 256.0));
    EXPECT_EQ(readPixel(shown, 512, outside, middleUp), readPixel(plane, 512, outside, middleUp));
    // Just inside the border's outer edge: one of its greys, never the plane or the tile.
    const int onBorder = int(std::floor((cx + side / 2 + 0.5) * pixelsPerUnit + 256.0));
    const uint32_t border = readPixel(shown, 512, onBorder, middleUp);
    EXPECT_EQ(border >> 24, border >> 16 & 0xFF) << std::hex << border;
    EXPECT_EQ(border >> 24, border >> 8 & 0xFF) << std::hex << border;
    EXPECT_GE(border >> 24, 0x4Cu) << std::hex << border;

    // Off again: the plane alone.
    control<QCheckBox>("bufferCheckbox")->setChecked(false);
    EXPECT_EQ(renderAndRead(*v), plane);
}

TEST_F(ZarvoOpenGLViewTest, ARotateDragTurnsThePictureBeforeTheStoredAngle) {
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    ZarvoGLWindow* surface = v->surface();
    paintBlocks(*v);
    const float angle = cameraOf(*v).anglez;
    const std::vector<uint8_t> before = renderAndRead(*v);

    // A quarter turn: from straight above the centre to straight right of it.
    selectTool("toolRotateButton");
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(256, 100));
    ASSERT_TRUE(v->renderThread()->runFrames(1));
    QTest::mouseMove(surface, QPoint(400, 256));
    ASSERT_TRUE(v->renderThread()->runFrames(1));
    const std::vector<uint8_t> preview = renderAndRead(*v);
    EXPECT_EQ(cameraOf(*v).anglez, angle);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(400, 256));
    ASSERT_TRUE(v->renderThread()->runFrames(1));
    const float stored = cameraOf(*v).anglez;
    EXPECT_NE(stored, angle);
    const std::vector<uint8_t> after = renderAndRead(*v);

    // The camera turned by delta about its axis: what the view showed at offset s from the
    // centre (x right, y up) it now shows at s turned by delta, counter-clockwise.
    const double delta = double(stored) - angle;
    // Dragging from the top to the right turns the camera clockwise as the view shows it.
    EXPECT_NEAR(std::remainder(delta, 2 * M_PI), -M_PI / 2, 1e-5);
    int probes = 0, matched = 0, unchanged = 0;
    for (int yUp = 0; yUp < 512; yUp += 4)
        for (int x = 0; x < 512; x += 4) {
            const double sx = x + 0.5 - 256.0, sy = yUp + 0.5 - 256.0;
            const double bx = sx * std::cos(delta) + sy * std::sin(delta);
            const double by = -sx * std::sin(delta) + sy * std::cos(delta);
            const int px = int(std::floor(bx + 256.0)), py = int(std::floor(by + 256.0));
            if (px < 0 || px >= 512 || py < 0 || py >= 512) continue;
            ++probes;
            const uint32_t got = readPixel(preview, 512, x, yUp);
            if (near(got, readPixel(before, 512, px, py), 2)) ++matched;
            if (near(got, readPixel(before, 512, x, yUp), 2)) ++unchanged;
        }
    ASSERT_GT(probes, 10000);
    // All but the probes on the blocks' edges.
    EXPECT_GT(matched, probes * 97 / 100) << matched << " of " << probes;
    EXPECT_LT(unchanged, probes * 3 / 4) << unchanged << " of " << probes;
    // The stored angle shows the picture the preview showed.
    EXPECT_EQ(after, preview);
}

TEST_F(ZarvoOpenGLViewTest, TeardownDeletesTheTexturesInTheLastJob) {
    ZarvoDocumentWindow* w = stillDocument(false);
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    std::vector<GLuint> before;
    ASSERT_TRUE(v->renderThread()->run([&] { before = liveTextures(); }));
    ASSERT_FALSE(before.empty());
    std::vector<GLuint> after{999};
    bool onRenderThread = false;
    std::thread::id renderThreadId;
    ASSERT_TRUE(v->renderThread()->run([&] { renderThreadId = std::this_thread::get_id(); }));
    v->releasedHook = [&] {
        after = liveTextures();
        onRenderThread = std::this_thread::get_id() == renderThreadId;
    };
    w->close();
    EXPECT_TRUE(after.empty());
    EXPECT_TRUE(onRenderThread);
    EXPECT_EQ(zarvitThreadsRunning.load(), 0);
}

TEST_F(ZarvoOpenGLViewTest, TheHostEventSourceHearsTheViewsMouseAndKeys) {
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    VemoLnxHostEventSource& host = ZarvoOpenGLView::hostEventSource();
    EXPECT_TRUE(VemoLnxEventSource::host_installed());
    EXPECT_EQ(&VemoLnxEventSource::installed(), &host);
    QTest::mousePress(w->view()->surface(), Qt::LeftButton, Qt::ControlModifier, QPoint(30, 40));
    EXPECT_EQ(host.local_h(), 30);
    EXPECT_EQ(host.local_v(), 40);
    EXPECT_TRUE(host.button());
    EXPECT_EQ(host.modifiers(), vrc_LnxCommandKey);
    QTest::mouseRelease(w->view()->surface(), Qt::LeftButton, {}, QPoint(30, 40));
    EXPECT_FALSE(host.button());
    EXPECT_EQ(host.modifiers(), 0);
    // A key with the native code of "A" on X11 (evdev 30 + 8).
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0, "a");
    w->view()->keyEvent(&press);
    const int code = VemoLnxKeyTable::code_from_x11_keycode(38);
    ASSERT_NE(code, VemoLnxKeyTable::no_key);
    EXPECT_TRUE(vrf_key_map_bit(host.get_keys(), unsigned(code)));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0, "a");
    w->view()->keyEvent(&release);
    EXPECT_FALSE(vrf_key_map_bit(host.get_keys(), unsigned(code)));
}

TEST(ZarvoProgram, WithoutOpenGLItSaysSoAndExitsWithStatus1) {
    QProcess zarvo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "minimal");
    zarvo.setProcessEnvironment(env);
    zarvo.start(QCoreApplication::applicationDirPath() + "/zarvo", QStringList());
    ASSERT_TRUE(zarvo.waitForStarted(10000));
    ASSERT_TRUE(zarvo.waitForFinished(60000));
    EXPECT_EQ(zarvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(zarvo.exitCode(), 1);
    EXPECT_TRUE(zarvo.readAllStandardError().contains("No pixel format -- exiting\n"));
}

// Runs the program with these arguments, none of the desktop's variables but those given (null:
// not set) and with XDG_RUNTIME_DIR at `runtime` (and XAUTHORITY at `xauthority` when given): it
// must start, end normally with status 1 and say one line, which `err` receives. `name` names
// the case in every message.
void run_failing_start(const char* name, const char* display, const char* platform, const char* wayland,
                       const QString& runtime, QByteArray& err, const QStringList& arguments = {},
                       const QString& xauthority = {}) {
    QProcess zarvo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        env.remove(variable);
    if (display) env.insert("DISPLAY", display);
    if (platform) env.insert("QT_QPA_PLATFORM", platform);
    if (wayland) env.insert("WAYLAND_DISPLAY", wayland);
    if (!xauthority.isEmpty()) env.insert("XAUTHORITY", xauthority);
    env.insert("XDG_RUNTIME_DIR", runtime);
    zarvo.setProcessEnvironment(env);
    zarvo.start(QCoreApplication::applicationDirPath() + "/zarvo", arguments);
    ASSERT_TRUE(zarvo.waitForStarted(10000)) << name;
    ASSERT_TRUE(zarvo.waitForFinished(60000)) << name;
    EXPECT_EQ(zarvo.exitStatus(), QProcess::NormalExit) << name;
    EXPECT_EQ(zarvo.exitCode(), 1) << name;
    err = zarvo.readAllStandardError();
    EXPECT_EQ(err.count('\n'), 1) << name << ": " << err.toStdString();
}

TEST(ZarvoProgram, WithoutADesktopItSaysSoInOneLineAndExitsWithStatus1) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const struct {
        const char* name;
        const char* display;   // null: not set
        const char* platform;  // null: not set
        const char* wayland;   // null: not set
    } cases[] = {{"no display at all", nullptr, nullptr, nullptr},
                 {"a Wayland display that is not there", nullptr, nullptr, "wayland-not-there"}};
    for (const auto& c : cases) {
        QByteArray err;
        ASSERT_NO_FATAL_FAILURE(run_failing_start(c.name, c.display, c.platform, c.wayland, runtime.path(), err));
        EXPECT_TRUE(err.contains("graphical desktop") && err.contains("DISPLAY") && err.contains("WAYLAND_DISPLAY"))
            << c.name << ": " << err.toStdString();
        EXPECT_FALSE(err.contains("Reinstalling")) << c.name;
    }
}

// A display named by DISPLAY that cannot be reached is named as one named with -display is, under
// the default platform and under xcb.
TEST(ZarvoProgram, ADisplayNamedByDisplayThatCannotBeReachedIsNamed) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    for (const char* platform : {static_cast<const char*>(nullptr), "xcb"}) {
        const std::string name = platform ? platform : "the default platform";
        QByteArray err;
        ASSERT_NO_FATAL_FAILURE(run_failing_start(name.c_str(), ":4711", platform, nullptr, runtime.path(), err));
        EXPECT_TRUE(err.startsWith("Zarvo could not start: the X display \":4711\" named by DISPLAY cannot be "
                                   "reached"))
            << name << ": " << err.toStdString();
        EXPECT_FALSE(err.contains("-display") || err.contains("Reinstalling")) << name << ": " << err.toStdString();
    }
}

// A socket that takes connections where a Wayland compositor would listen: the display is there.
class ListeningSocket {
public:
    explicit ListeningSocket(const QString& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (size_t(name.size()) >= sizeof(address.sun_path)) return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()) + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd_ >= 0 && (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
                         ::listen(fd_, 4) != 0)) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~ListeningSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;
    bool listening() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The display can be reached but Qt's platform plugin does not start: the line says that the
// plugin failed, with Qt's own words, and nothing about a missing desktop.
TEST(ZarvoProgram, WhenThePlatformPluginFailsOnAReachableDisplayItSaysSoWithQtsWords) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ListeningSocket compositor(runtime.filePath("wayland-test"));
    ASSERT_TRUE(compositor.listening());
    // A Wayland plugin that is installed would talk to the socket, which never answers.
    const bool waylandPlugin =
        !QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms").entryList({"*wayland*"}).isEmpty();
    const QByteArray testDisplay = qgetenv("DISPLAY");
    ASSERT_FALSE(testDisplay.isEmpty());
    const struct {
        const char* name;
        const char* display;   // null: not set
        const char* platform;  // null: not set
        const char* wayland;   // null: not set
        QStringList arguments;
        const char* plugin;    // the plugin Qt's words name
        const char* setting;   // the setting that chose it, named before Qt's words
    } cases[] = {{"a plugin that does not exist", testDisplay.constData(), "nonexistent", nullptr, {}, "nonexistent",
                  "QT_QPA_PLATFORM=nonexistent"},
                 {"a plugin that does not exist, no display set", nullptr, "nonexistent", nullptr, {}, "nonexistent",
                  "QT_QPA_PLATFORM=nonexistent"},
                 {"-platform naming a plugin that does not exist", testDisplay.constData(), nullptr, nullptr,
                  {"-platform", "nonexistent"}, "nonexistent", "-platform nonexistent"},
                 {"-platform over QT_QPA_PLATFORM", testDisplay.constData(), "xcb", nullptr,
                  {"-platform", "nonexistent"}, "nonexistent", "-platform nonexistent"},
                 {"the Wayland plugin missing", nullptr, "wayland", "wayland-test", {}, "wayland",
                  "QT_QPA_PLATFORM=wayland"}};
    for (const auto& c : cases) {
        if (waylandPlugin && c.wayland) continue;
        QByteArray err;
        ASSERT_NO_FATAL_FAILURE(
            run_failing_start(c.name, c.display, c.platform, c.wayland, runtime.path(), err, c.arguments));
        EXPECT_TRUE(err.contains("platform plugin failed to load")) << c.name << ": " << err.toStdString();
        // The setting and its value come before Qt's words; a setting that did not choose is not named.
        const qsizetype setting = err.indexOf(c.setting), qtSays = err.indexOf("Qt says");
        EXPECT_TRUE(setting >= 0 && setting < qtSays) << c.name << ": " << err.toStdString();
        if (!c.arguments.isEmpty()) {
            EXPECT_FALSE(err.contains("QT_QPA_PLATFORM")) << c.name << ": " << err.toStdString();
        }
        // Qt's own message, naming the plugin it could not find.
        EXPECT_TRUE(err.contains(QByteArray("Could not find the Qt platform plugin \"") + c.plugin + "\""))
            << c.name << ": " << err.toStdString();
        EXPECT_FALSE(err.contains("graphical desktop")) << c.name << ": " << err.toStdString();
    }
}

// Wayland chosen where there is only an X display: the line says that no Wayland display was
// found, and does not send the user after DISPLAY, which is set.
TEST(ZarvoProgram, WaylandChosenWithoutAWaylandDisplaySaysNoWaylandDisplayWasFound) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray testDisplay = qgetenv("DISPLAY");
    ASSERT_FALSE(testDisplay.isEmpty());
    const struct {
        const char* name;
        const char* display;  // null: not set
        const char* wayland;  // null: not set
        const char* why;      // what the line says about WAYLAND_DISPLAY
    } cases[] = {{"only an X display", testDisplay.constData(), nullptr, "WAYLAND_DISPLAY is not set"},
                 {"an X display and a Wayland name without a compositor", testDisplay.constData(),
                  "wayland-not-there", "WAYLAND_DISPLAY=wayland-not-there cannot be reached"},
                 {"no display at all", nullptr, nullptr, "WAYLAND_DISPLAY is not set"}};
    for (const auto& c : cases) {
        QByteArray err;
        ASSERT_NO_FATAL_FAILURE(run_failing_start(c.name, c.display, "wayland", c.wayland, runtime.path(), err));
        EXPECT_TRUE(err.contains("QT_QPA_PLATFORM=wayland") && err.contains("no Wayland display was found") &&
                    err.contains(c.why))
            << c.name << ": " << err.toStdString();
        QByteArray rest = err;
        rest.replace("WAYLAND_DISPLAY", "");
        EXPECT_FALSE(rest.contains("DISPLAY") || rest.contains("X11")) << c.name << ": " << err.toStdString();
    }
}

// An X server of its own that takes only clients with its authority cookie, as a display of
// another user or one reached over ssh does.
class CookieXServer {
public:
    explicit CookieXServer(const QString& folder) : authority_(folder + "/server.xauth") {
        QByteArray cookie = QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
        cookie += QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
        cookie_ = QString::fromLatin1(cookie);
        // The server takes every cookie of the file it is given, whatever display the entry names.
        if (!xauth({"add", ":0", ".", cookie_})) return;
        server_.start("Xvfb", {"-displayfd", "1", "-auth", authority_, "-nolisten", "tcp", "-screen", "0", "64x64x24"});
        if (!server_.waitForStarted(10000)) return;
        QByteArray number;
        QElapsedTimer waited;
        waited.start();
        while (!number.contains('\n') && waited.elapsed() < 30000 && server_.waitForReadyRead(30000))
            number += server_.readAllStandardOutput();
        if (number.trimmed().isEmpty()) return;
        display_ = ":" + QString::fromLatin1(number.trimmed());
        // An authority file that a client of this display can use.
        if (!xauth({"add", display_, ".", cookie_})) display_.clear();
    }
    ~CookieXServer() {
        // Asked to end, the server removes its lock file and socket.
        server_.terminate();
        if (!server_.waitForFinished(10000)) {
            server_.kill();
            server_.waitForFinished(10000);
        }
    }
    CookieXServer(const CookieXServer&) = delete;
    CookieXServer& operator=(const CookieXServer&) = delete;
    // Empty when the server did not start.
    QString display() const { return display_; }
    QString authority() const { return authority_; }

private:
    bool xauth(const QStringList& arguments) const {
        QProcess tool;
        tool.start("xauth", QStringList{"-q", "-f", authority_} + arguments);
        return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    QString authority_;
    QString cookie_;
    QString display_;
    QProcess server_;
};

// A display that refuses the connection for want of its authority cookie: the line says that
// the display refused it (with the server's reason), not that there is no display.
TEST(ZarvoProgram, ADisplayThatRefusesTheConnectionIsToldAsRefused) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    CookieXServer server(folder.path());
    ASSERT_FALSE(server.display().isEmpty());
    const QByteArray display = server.display().toLatin1();
    // With its cookie a client gets in: the server is up, and what refuses below is the cookie.
    {
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", server.display());
        env.insert("XAUTHORITY", server.authority());
        client.setProcessEnvironment(env);
        client.start("xdotool", {"getmouselocation"});
        ASSERT_TRUE(client.waitForFinished(30000));
        ASSERT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    }
    const QString noCookie = folder.filePath("none.xauth");
    QFile empty(folder.filePath("empty.xauth"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const struct {
        const char* name;
        const char* platform;  // null: not set
        QString xauthority;
    } cases[] = {{"the default platform, XAUTHORITY naming no file", nullptr, noCookie},
                 {"xcb, XAUTHORITY naming an empty file", "xcb", empty.fileName()}};
    for (const auto& c : cases) {
        QByteArray err;
        ASSERT_NO_FATAL_FAILURE(run_failing_start(c.name, display.constData(), c.platform, nullptr, folder.path(), err,
                                                  {}, c.xauthority));
        EXPECT_TRUE(err.contains("\"" + display + "\" refused the connection")) << c.name << ": " << err.toStdString();
        EXPECT_TRUE(err.contains("XAUTHORITY")) << c.name << ": " << err.toStdString();
        EXPECT_FALSE(err.contains("graphical desktop")) << c.name << ": " << err.toStdString();
    }
}


// An X display over TCP on this machine, "127.0.0.1:N" for a number no server uses (port 6000 + N),
// as an ssh forwarding offers one. As it is made, it takes connections and never answers them: a
// stalled forwarding or a hung server (the kernel accepts each connection into the queue, where
// the client's set-up request waits for ever). relayTo() makes it pass every connection on to a
// real X server, the first only after a while: a display on a slow link.
class TcpXDisplay {
public:
    TcpXDisplay() {
        for (int attempt = 0; attempt < 100 && listener_ < 0; ++attempt) {
            const int number = 200 + int(QRandomGenerator::global()->bounded(700));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(uint16_t(6000 + number));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return;
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 8) == 0) {
                listener_ = fd;
                name_ = "127.0.0.1:" + QByteArray::number(number);
            } else {
                ::close(fd);
            }
        }
    }
    ~TcpXDisplay() {
        if (relay_.joinable()) {
            const char stop = 0;
            (void)!::write(stop_[1], &stop, 1);
            relay_.join();
        }
        for (int fd : {listener_, stop_[0], stop_[1]})
            if (fd >= 0) ::close(fd);
    }
    TcpXDisplay(const TcpXDisplay&) = delete;
    TcpXDisplay& operator=(const TcpXDisplay&) = delete;
    // Empty when no number could be taken.
    QByteArray name() const { return name_; }

    // From now on each connection goes on to the X server of the local display `display`
    // (":N"), the first only after `hold`. False when the relay cannot start.
    bool relayTo(const QByteArray& display, std::chrono::milliseconds hold) {
        const QByteArray number = display.mid(display.indexOf(':') + 1).split('.').first();
        if (listener_ < 0 || number.isEmpty() || ::pipe2(stop_, O_CLOEXEC) != 0) return false;
        relay_ = std::thread([this, path = "/tmp/.X11-unix/X" + number, hold] { relay(path, hold); });
        return true;
    }

private:
    void relay(const QByteArray& path, std::chrono::milliseconds hold) {
        const auto acceptFrom = std::chrono::steady_clock::now() + hold;
        std::vector<std::pair<int, int>> pairs;  // client, server
        for (;;) {
            std::vector<pollfd> fds{{stop_[0], POLLIN, 0}};
            const bool accepting = std::chrono::steady_clock::now() >= acceptFrom;
            if (accepting) fds.push_back({listener_, POLLIN, 0});
            for (const auto& [client, server] : pairs) {
                fds.push_back({client, POLLIN, 0});
                fds.push_back({server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), accepting ? -1 : 50) < 0 && errno != EINTR) break;
            if (fds[0].revents) break;
            std::vector<std::pair<int, int>> open;
            size_t next = accepting ? 2 : 1;
            for (const auto& [client, server] : pairs) {
                const bool fromClient = fds[next++].revents != 0, fromServer = fds[next++].revents != 0;
                if ((!fromClient || pass(client, server)) && (!fromServer || pass(server, client))) {
                    open.emplace_back(client, server);
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
            pairs = std::move(open);
            if (accepting && fds[1].revents) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
                const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (client >= 0 && server >= 0 &&
                    ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                    pairs.emplace_back(client, server);
                } else {
                    for (int fd : {client, server})
                        if (fd >= 0) ::close(fd);
                }
            }
        }
        for (const auto& [client, server] : pairs) {
            ::close(client);
            ::close(server);
        }
    }
    // What `from` has to say goes to `to`; false once either end is gone.
    static bool pass(int from, int to) {
        char buffer[65536];
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got <= 0) return false;
        for (ssize_t sent = 0; sent < got;) {
            const ssize_t n = ::send(to, buffer + sent, size_t(got - sent), MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += n;
        }
        return true;
    }

    int listener_ = -1;
    int stop_[2] = {-1, -1};
    QByteArray name_;
    std::thread relay_;
};

// A display that takes the connection and never answers (a stalled ssh forwarding, a hung X
// server): Zarvo does not wait for ever without a word, it gives up and says that the display does
// not answer, in one line, with status 1, whatever else the desktop's variables name.
TEST(ZarvoProgram, AnXDisplayThatNeverAnswersIsToldAsNotAnswering) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    TcpXDisplay silent;
    ASSERT_FALSE(silent.name().isEmpty());
    ListeningSocket compositor(runtime.filePath("wayland-test"));
    ASSERT_TRUE(compositor.listening());
    const QByteArray testDisplay = qgetenv("DISPLAY");
    const QByteArray name = silent.name();
    const struct {
        const char* name;
        const char* display;   // null: not set
        const char* platform;  // null: not set
        const char* wayland;   // null: not set
        QStringList arguments;
    } cases[] = {{"DISPLAY, the default platform", name.constData(), nullptr, nullptr, {}},
                 {"DISPLAY, xcb", name.constData(), "xcb", nullptr, {}},
                 {"DISPLAY, and a Wayland display Qt does not try first", name.constData(), nullptr, "wayland-test",
                  {}},
                 {"-display over a display that answers", testDisplay.constData(), "xcb", nullptr,
                  {"-display", QString::fromLatin1(name)}}};
    for (const auto& c : cases) {
        QByteArray err;
        // The run's time limit makes a check that waits for ever a failure, not a hang.
        ASSERT_NO_FATAL_FAILURE(
            run_failing_start(c.name, c.display, c.platform, c.wayland, runtime.path(), err, c.arguments));
        EXPECT_TRUE(err.startsWith("Zarvo could not start: the X display \"" + name + "\" does not answer"))
            << c.name << ": " << err.toStdString();
    }
}

// The program with these arguments and the test's display, to the end; its status and stderr.
// A display on a slow link answers late but answers: Zarvo starts on it.
TEST(ZarvoProgram, AnXDisplayThatAnswersLateIsUsed) {
    TcpXDisplay slow;
    ASSERT_FALSE(slow.name().isEmpty());
    ASSERT_TRUE(slow.relayTo(qgetenv("DISPLAY"), std::chrono::milliseconds(2000)));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("WAYLAND_DISPLAY");
    env.insert("DISPLAY", QString::fromLatin1(slow.name()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    // Qt would hand the server shared memory by a descriptor, which no TCP connection carries.
    env.insert("QT_XCB_NO_MITSHM", "1");
    const ZarvoProgramRun run = run_zarvo_program(env, {"--print-resources"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("brushes missing: 0")) << run.out.toStdString();
}

// A display named with -display alone, DISPLAY not set, is a named display as DISPLAY's is: Zarvo
// starts on it when it answers, under the default platform and under xcb.
TEST(ZarvoProgram, ADisplayNamedWithTheDisplayOptionAloneIsUsed) {
    const QString testDisplay = qEnvironmentVariable("DISPLAY");
    ASSERT_FALSE(testDisplay.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        env.remove(variable);
    for (const QStringList& options : {QStringList{"-display", testDisplay}, QStringList{"--display", testDisplay},
                                       QStringList{"-platform", "xcb", "-display", testDisplay}}) {
        const std::string name = options.join(' ').toStdString();
        const ZarvoProgramRun run = run_zarvo_program(env, options + QStringList{"--print-resources"});
        EXPECT_EQ(run.status, 0) << name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("brushes missing: 0")) << name << ": " << run.out.toStdString();
    }
}

// A display named with -display that cannot be reached is the one the line names, with the option,
// whether DISPLAY names a display that works or none; the user is not sent after DISPLAY.
TEST(ZarvoProgram, ADisplayNamedWithTheDisplayOptionThatCannotBeReachedIsNamed) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray testDisplay = qgetenv("DISPLAY");
    ASSERT_FALSE(testDisplay.isEmpty());
    const struct {
        const char* name;
        const char* display;   // null: not set
        const char* platform;  // null: not set
    } cases[] = {{"DISPLAY not set, the default platform", nullptr, nullptr},
                 {"DISPLAY not set, xcb", nullptr, "xcb"},
                 {"DISPLAY naming a display that works", testDisplay.constData(), nullptr}};
    for (const auto& c : cases) {
        QByteArray err;
        ASSERT_NO_FATAL_FAILURE(
            run_failing_start(c.name, c.display, c.platform, nullptr, runtime.path(), err, {"-display", ":4711"}));
        EXPECT_TRUE(err.startsWith("Zarvo could not start: the X display \":4711\" named with -display cannot be "
                                   "reached"))
            << c.name << ": " << err.toStdString();
        EXPECT_FALSE(err.contains("DISPLAY") || err.contains("graphical desktop")) << c.name << ": " << err.toStdString();
    }
}

// -platform and -display given twice: Qt takes the last of each, and so does the start's check.
TEST(ZarvoProgram, APlatformOrADisplayGivenTwiceIsJudgedByTheOneQtTakes) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        // Qt uses xcb, with no display to use: the desktop is missing, whatever the first said.
        QByteArray err;
        ASSERT_NO_FATAL_FAILURE(run_failing_start("-platform offscreen -platform xcb", nullptr, nullptr, nullptr,
                                                  folder.path(), err, {"-platform", "offscreen", "-platform", "xcb"}));
        EXPECT_TRUE(err.contains("graphical desktop")) << err.toStdString();
        EXPECT_FALSE(err.contains("offscreen") || err.contains("platform plugin")) << err.toStdString();
    }
    CookieXServer refusing(folder.path());
    ASSERT_FALSE(refusing.display().isEmpty());
    const QString testDisplay = qEnvironmentVariable("DISPLAY");
    const QString noCookie = folder.filePath("none.xauth");
    {
        // Qt connects to the refusing display: the line says so.
        QByteArray err;
        ASSERT_NO_FATAL_FAILURE(run_failing_start("the refusing display last", testDisplay.toLatin1().constData(),
                                                  "xcb", nullptr, folder.path(), err,
                                                  {"-display", testDisplay, "-display", refusing.display()}, noCookie));
        EXPECT_TRUE(err.contains("\"" + refusing.display().toLatin1() + "\" refused the connection"))
            << err.toStdString();
    }
    // Qt connects to the test's display, which takes Zarvo: it starts.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XAUTHORITY", noCookie);
    const ZarvoProgramRun run =
        run_zarvo_program(env, {"-display", refusing.display(), "-display", testDisplay, "--print-resources"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("brushes missing: 0")) << run.out.toStdString();
}

}  // namespace
