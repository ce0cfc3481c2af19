/*
 * Checks that a render thread driven through ZarvoQtRenderContext takes the GL context off the
 * main thread while it runs frames, and gives it back when stopped. It confirms this by reading
 * back the colour of the cleared centre pixel. The fixture shows a 64 x 64 double-buffered window
 * and creates the context on the main thread. Each test wraps them in hooks, then starts the
 * thread or leaves it unstarted. It then checks which thread owns the context, and has it current,
 * after each step.
 */
#include "qt/ZarvoQtRenderContext.h"

#include "ZarvoAppFixture.h"
#include "core/ZarvoRenderThread.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <array>
#include <atomic>
#include <cstdint>

namespace {

// A view that clears to a colour of its own in each frame.
class ClearingView final : public ZarvoRenderClient {
public:
    bool isFrontView() const override { return true; }
    bool isExposed() const override { return true; }
    bool isRecording() const override { return false; }
    void periodical(const std::vector<ZarvoMouseEvent>&) override { ++steps; }
    // Clears to (red, 0, 1, 1), so with red at its default 1 the centre reads 255,0,255,255 as
    // bytes.
    void render() override {
        QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
        gl->glClearColor(red, 0.0f, 1.0f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    // Atomic because the render thread steps and draws the view while the test thread reads steps
    // or sets red.
    std::atomic<int> steps{0};
    std::atomic<float> red{1.0f};
};

// Needs a context current on the calling thread; the coordinates are in device pixels, so a 64 x
// 64 window at ratio 2 is read at (64, 64).
std::array<uint8_t, 4> centrePixel(QWindow& window) {
    std::array<uint8_t, 4> rgba{};
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    gl->glReadPixels(int(window.width() * window.devicePixelRatio()) / 2,
                     int(window.height() * window.devicePixelRatio()) / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                     rgba.data());
    return rgba;
}

class ZarvoQtRenderContextTest : public ZarvoAppFixture {
protected:
    void SetUp() override {
        ZarvoAppFixture::SetUp();
        QSurfaceFormat format;
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
        format.setSwapInterval(1);
        window.setSurfaceType(QSurface::OpenGLSurface);
        window.setFormat(format);
        window.resize(64, 64);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        context.setFormat(format);
        ASSERT_TRUE(context.create());
    }

    QWindow window;
    QOpenGLContext context;
};

}  // namespace

TEST_F(ZarvoQtRenderContextTest, RenderThreadTakesTheContextAndGivesItBack) {
    ZarvoQtRenderContext hooks(context, window);
    ClearingView view;
    ZarvoRenderThread thread(hooks, view);
    // With the loop paused, frames run only when runFrames asks, so exactly two periodical steps
    // are counted.
    thread.setLoopPaused(true);
    thread.start();
    thread.setInitialized();

    ASSERT_TRUE(thread.runFrames(2));
    EXPECT_EQ(view.steps, 2);
    bool onItsThread = false;
    std::array<uint8_t, 4> pixel{};
    ASSERT_TRUE(thread.run([&] {
        onItsThread = QOpenGLContext::currentContext() == &context && context.thread() == QThread::currentThread() &&
                      QThread::currentThread() != window.thread();
        // Drawn again without swapping, so the back buffer holds this frame.
        view.render();
        pixel = centrePixel(window);
    }));
    EXPECT_TRUE(onItsThread);
    EXPECT_EQ(pixel, (std::array<uint8_t, 4>{255, 0, 255, 255}));
    // While the thread holds the context, the main thread must not have it current.
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr) << "never current on the main thread";

    bool lastRanThere = false;
    thread.stop([&] { lastRanThere = QOpenGLContext::currentContext() == &context; });
    EXPECT_TRUE(lastRanThere);
    EXPECT_EQ(context.thread(), QThread::currentThread()) << "handed back to its maker";
    EXPECT_EQ(zarvitThreadsRunning, 0);

    // The main thread may use it again once the thread is gone.
    ASSERT_TRUE(hooks.makeCurrent());
    // Red at 0 makes the clear give 0,0,255,255, which shows this drawing comes from the main
    // thread.
    view.red = 0.0f;
    view.render();
    EXPECT_EQ(centrePixel(window), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    hooks.doneCurrent();
}

// Stopping a thread that never started still runs the teardown callback, with the context current,
// and leaves nothing current afterwards.
TEST_F(ZarvoQtRenderContextTest, TeardownOfAThreadNeverStartedRunsOnTheMainThread) {
    ZarvoQtRenderContext hooks(context, window);
    ClearingView view;
    ZarvoRenderThread thread(hooks, view);
    bool current = false;
    thread.stop([&] { current = QOpenGLContext::currentContext() == &context; });
    EXPECT_TRUE(current);
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
    EXPECT_EQ(context.thread(), QThread::currentThread());
}
