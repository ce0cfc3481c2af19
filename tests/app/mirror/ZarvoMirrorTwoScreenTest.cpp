// The mirror on a real second screen: this program runs under an X server with two screens,
// the second as large as a new document's view (512 x 512), so that the mirror's picture can be
// compared with the view's own pixel for pixel.
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QTest>
#include <QThread>

#include <vector>

#include "Graphics/Renderers/VemoGLCanvas.h"
#include "World/VemoCanvasElement.h"
#include "ZarvoMirrorFixture.h"
#include "core/ZarvoGLMirrorRenderTarget.h"
#include "fakes/FakeDisplays.h"
#include "qt/ZarvoDisplays.h"
#include "qt/ZarvoViewExport.h"

using namespace zarvo_mirror_test;

namespace {

class ZarvoMirrorTwoScreenTest : public ZarvoMirrorFixture {
protected:
    void SetUp() override {
        ZarvoMirrorFixture::SetUp();
        ASSERT_EQ(QGuiApplication::screens().size(), 2) << "run under an X server with two screens";
        second = QGuiApplication::screens().at(1);
    }

    // Mirrors the window's view through the Window menu's command.
    void mirror(ZarvoDocumentWindow* w) {
        documents->setFront(w);
        ASSERT_TRUE(app->mirrorAction()->isEnabled());
        app->mirrorAction()->trigger();
    }

    // The mirror's OpenGL names of the view's canvases (looked at on the view's thread).
    std::vector<GLuint> mirrorTextures(ZarvoOpenGLView& view) {
        std::vector<GLuint> names;
        ZarvoMirror* m = ZarvoMirror::getMirror();
        EXPECT_TRUE(view.renderThread()->run([&] {
            for (VemoCanvas* c : {view.scene()->canvas(), view.scene()->crossCanvas(), view.scene()->bufferBorderCanvas()})
                for (VemoEngineImpSlave* s : c->slaves) {
                    if (!s || s->engine != m->renderTarget()) continue;
                    auto* g = static_cast<VemoGLCanvas*>(s);
                    if (g->texture_name) names.push_back(g->texture_name);
                    names.insert(names.end(), g->tile_names.begin(), g->tile_names.end());
                }
        }));
        return names;
    }

    QScreen* second = nullptr;
};

}  // namespace

TEST_F(ZarvoMirrorTwoScreenTest, MirrorCoversTheSecondScreenWithTheViewFiftyNearerAndNoOverlays) {
    ZarvoDocumentWindow* w = document(0);
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    ASSERT_EQ(v->viewWidth(), 512);
    ASSERT_EQ(v->viewHeight(), 512);
    EXPECT_FALSE(app->stopMirroringAction()->isEnabled());
    mirror(w);

    ZarvoMirror* m = ZarvoMirror::getMirror();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ZarvoMirror::getViewToMirror(), v);
    EXPECT_TRUE(app->stopMirroringAction()->isEnabled());
    EXPECT_EQ(m->screen(), second);
    EXPECT_EQ(m->geometry(), second->geometry());
    EXPECT_TRUE(m->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(m->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m));
    EXPECT_EQ(m->pictureWidth(), 512);
    EXPECT_EQ(m->pictureHeight(), 512);

    ZarvoCamera before;
    {
        ZarvoRenderLockGuard guard(renderLock());
        before = v->frame()->motion.camera;
    }
    const Frame shown = frame(*v);
    ASSERT_EQ(shown.mirror.size(), size_t(512 * 512 * 4)) << "the mirror drew with the view's frame";
    EXPECT_TRUE(shown.mirrorOnRenderThread);
    {
        ZarvoRenderLockGuard guard(renderLock());
        const ZarvoCamera& after = v->frame()->motion.camera;
        EXPECT_EQ(after.x, before.x);
        EXPECT_EQ(after.y, before.y);
        EXPECT_EQ(after.z, before.z);
        EXPECT_EQ(after.anglez, before.anglez);
        // The view's own picture still has its overlays.
        EXPECT_EQ(v->scene()->crossCanvasElement()->hide_count, 0);
        EXPECT_EQ(v->scene()->bufferCanvasElement()->hide_count, 0);
    }
    const std::vector<uint8_t> reference = viewAt(*v, ZarvoMirror::zOffset);
    EXPECT_EQ(differingPixels(shown.mirror, reference), 0u);
    // Not a picture that would pass anyway: the view's own differs from it.
    EXPECT_GT(differingPixels(shown.view, reference), 1000u);
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
}

// The mirror only shows: the document keeps the keyboard, so its keys and Zarvo's commands (Quit
// among them, which acts only while a widget window of Zarvo is active) go on working. Here no
// window manager runs, so a mirror that asked to be activated would take the focus at once after
// it was mapped; it is given that time.
TEST_F(ZarvoMirrorTwoScreenTest, TheMirrorLeavesTheKeyboardFocusWithTheDocument) {
    ZarvoDocumentWindow* w = document(0);
    ASSERT_NE(w, nullptr);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    mirror(w);
    ZarvoMirror* m = ZarvoMirror::getMirror();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m));
    EXPECT_TRUE(m->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    const bool taken = QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == m || !w->isActiveWindow(); }, 2000);
    EXPECT_FALSE(taken) << "the mirror took the keyboard focus";
    EXPECT_NE(QGuiApplication::focusWindow(), m);
    EXPECT_EQ(QApplication::activeWindow(), w);
}

TEST_F(ZarvoMirrorTwoScreenTest, TheMirrorNeverGoesPastTheNearestCameraPlace) {
    ZarvoDocumentWindow* w = document(0);
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    mirror(w);
    {
        ZarvoRenderLockGuard guard(renderLock());
        v->frame()->motion.camera.z = ZarvoViewMotion::zNear - 10;
    }
    const Frame shown = frame(*v);
    const std::vector<uint8_t> nearest = viewAt(*v, 10);
    EXPECT_EQ(differingPixels(shown.mirror, nearest), 0u);
}

TEST_F(ZarvoMirrorTwoScreenTest, SwitchingViewsDeletesTheOldTexturesInTheMirrorContext) {
    ZarvoDocumentWindow* a = document(0);
    ZarvoDocumentWindow* b = document(70);
    ASSERT_TRUE(a && b);
    mirror(a);
    ZarvoMirror* m = ZarvoMirror::getMirror();
    ASSERT_NE(m, nullptr);
    ASSERT_FALSE(frame(*a->view()).mirror.empty());
    const std::vector<GLuint> names = mirrorTextures(*a->view());
    ASSERT_FALSE(names.empty());

    mirror(b);
    EXPECT_EQ(ZarvoMirror::getMirror(), m);
    EXPECT_EQ(ZarvoMirror::getViewToMirror(), b->view());
    EXPECT_TRUE(mirrorTextures(*a->view()).empty());
    {
        ZarvoRenderLockGuard guard(renderLock());
        EXPECT_TRUE(a->view()->scene()->canvas()->slaves.empty()) << "the view's own textures went too";
    }
    // Before B draws anything, in the mirror's context on B's thread: A's names are gone.
    std::vector<bool> stillTextures;
    bool onB = false;
    ASSERT_TRUE(b->view()->renderThread()->run([&] {
        m->renderTarget()->set_context();
        onB = QOpenGLContext::currentContext() == m->context() && m->context()->thread() == QThread::currentThread();
        QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
        for (GLuint n : names) stillTextures.push_back(f->glIsTexture(n) == GL_TRUE);
    }));
    EXPECT_TRUE(onB);
    EXPECT_EQ(stillTextures, std::vector<bool>(names.size(), false));

    // B's next frame is on the mirror; A's frames no longer are.
    const Frame fromB = frame(*b->view());
    EXPECT_TRUE(fromB.mirrorOnRenderThread);
    EXPECT_EQ(differingPixels(fromB.mirror, viewAt(*b->view(), ZarvoMirror::zOffset)), 0u);
    EXPECT_TRUE(frame(*a->view()).mirror.empty());
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
}

TEST_F(ZarvoMirrorTwoScreenTest, ClosingTheViewLeavesTheMirrorThenStopAndMirrorAgain) {
    ZarvoDocumentWindow* a = document(0);
    ZarvoDocumentWindow* b = document(70);
    ASSERT_TRUE(a && b);
    mirror(b);
    ASSERT_FALSE(frame(*b->view()).mirror.empty());
    b->setModified(false);
    b->close();
    QApplication::processEvents();

    ZarvoMirror* m = ZarvoMirror::getMirror();
    ASSERT_NE(m, nullptr) << "the second screen stays taken";
    EXPECT_EQ(ZarvoMirror::getViewToMirror(), nullptr);
    EXPECT_TRUE(m->isVisible());
    ASSERT_NE(m->context(), nullptr);
    EXPECT_EQ(m->context()->thread(), nullptr) << "current nowhere while no view is shown";
    EXPECT_TRUE(app->stopMirroringAction()->isEnabled());
    EXPECT_TRUE(frame(*a->view()).mirror.empty());

    app->stopMirroringAction()->trigger();
    EXPECT_EQ(ZarvoMirror::getMirror(), nullptr);
    EXPECT_FALSE(app->stopMirroringAction()->isEnabled());

    mirror(a);
    ASSERT_NE(ZarvoMirror::getMirror(), nullptr);
    EXPECT_EQ(ZarvoMirror::getViewToMirror(), a->view());
    const Frame again = frame(*a->view());
    EXPECT_EQ(differingPixels(again.mirror, viewAt(*a->view(), ZarvoMirror::zOffset)), 0u);
    app->stopMirroring();
    EXPECT_EQ(ZarvoMirror::getMirror(), nullptr);
}

TEST_F(ZarvoMirrorTwoScreenTest, ARemovedScreenStopsTheMirror) {
    FakeDisplays fake;
    for (const ZarvoDisplay& d : app->displays().displays()) fake.add(d.geometry, d.screen);
    app->setDisplays(&fake);
    ZarvoDocumentWindow* w = document(0);
    ASSERT_NE(w, nullptr);
    mirror(w);
    ASSERT_NE(ZarvoMirror::getMirror(), nullptr);
    ASSERT_FALSE(frame(*w->view()).mirror.empty());

    fake.removeAt(1);
    EXPECT_EQ(ZarvoMirror::getMirror(), nullptr);
    EXPECT_FALSE(app->stopMirroringAction()->isEnabled());
    EXPECT_FALSE(app->mirrorAction()->isEnabled());
    EXPECT_TRUE(frame(*w->view()).mirror.empty());
    fake.add(second->geometry(), second);
    EXPECT_TRUE(app->mirrorAction()->isEnabled());
    app->setDisplays(nullptr);
}

TEST_F(ZarvoMirrorTwoScreenTest, RecordingAMovieKeepsTheMirrorDrawing) {
    ZarvoDocumentWindow* w = document(0);
    ASSERT_NE(w, nullptr);
    mirror(w);
    ZarvoMirror* m = ZarvoMirror::getMirror();
    ASSERT_NE(m, nullptr);
    int pictures = 0;
    m->beforeSwap = [&] { ++pictures; };
    // A movie frame is the view's frame made in a job: the mirror draws with it.
    std::unique_ptr<VemoCanvas> frame = w->exporter()->glToCanvas(true);
    m->beforeSwap = nullptr;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(pictures, 1);
    // While recording, the view's commands (the mirror among them) are off; Stop Mirroring is not.
    w->view()->setRecordMode(true);
    EXPECT_FALSE(app->mirrorAction()->isEnabled());
    EXPECT_TRUE(app->stopMirroringAction()->isEnabled());
    w->view()->setRecordMode(false);
    EXPECT_TRUE(app->mirrorAction()->isEnabled());
}
