// The mirror with the test command's one screen, and with screens the test adds and removes
// (the second one a part of the real screen beside the document window).
#include <QAction>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QScreen>
#include <QTest>

#include "Engines/VemoEngineImpSlave.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "ZarvoMirrorFixture.h"
#include "ZarvoWindowManagerClose.h"
#include "fakes/FakeDisplays.h"
#include "qt/ZarvoDisplays.h"

using namespace zarvo_mirror_test;

TEST_F(ZarvoMirrorFixture, WithOneScreenTheMirrorCommandsAreOffAndNoMirrorIsMade) {
    ASSERT_EQ(app->displays().displays().size(), 1);
    ZarvoDocumentWindow* w = document(0);
    ASSERT_NE(w, nullptr);
    app->menuAboutToShow();
    EXPECT_FALSE(app->mirrorAction()->isEnabled());
    EXPECT_FALSE(app->stopMirroringAction()->isEnabled());
    app->mirrorView(w->view());
    EXPECT_EQ(ZarvoMirror::getMirror(), nullptr);
    EXPECT_EQ(ZarvoMirror::startMirroring(app->displays()), nullptr);
    EXPECT_EQ(ZarvoMirror::getViewToMirror(), nullptr);
    EXPECT_TRUE(frame(*w->view()).mirror.empty());
    EXPECT_TRUE(workspace.opened.isEmpty());
}

TEST_F(ZarvoMirrorFixture, AnAddedScreenTurnsTheMirrorOnAndItsRemovalStopsIt) {
    FakeDisplays fake;
    const QRect whole = QGuiApplication::primaryScreen()->geometry();
    fake.add(whole);
    app->setDisplays(&fake);
    ZarvoDocumentWindow* w = document(0);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(app->mirrorAction()->isEnabled());

    // Beside the document window, as large as its view.
    fake.add(QRect(whole.right() - 520, whole.top() + 300, 512, 512));
    EXPECT_TRUE(app->mirrorAction()->isEnabled());
    EXPECT_FALSE(app->stopMirroringAction()->isEnabled());
    app->mirrorAction()->trigger();
    ZarvoMirror* m = ZarvoMirror::getMirror();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->display().id, fake.list.at(1).id);
    EXPECT_EQ(m->geometry(), fake.list.at(1).geometry);
    EXPECT_TRUE(app->stopMirroringAction()->isEnabled());
    EXPECT_EQ(ZarvoMirror::getViewToMirror(), w->view());
    // A second start is the same mirror.
    EXPECT_EQ(ZarvoMirror::startMirroring(fake), m);
    const Frame shown = frame(*w->view());
    EXPECT_TRUE(shown.mirrorOnRenderThread);
    EXPECT_EQ(shown.mirror.size(), size_t(m->pictureWidth()) * size_t(m->pictureHeight()) * 4);

    // Another screen going leaves the mirror alone; its own screen going stops it.
    fake.add(QRect(0, 0, 100, 100));
    fake.removeAt(2);
    EXPECT_EQ(ZarvoMirror::getMirror(), m);
    fake.removeAt(1);
    EXPECT_EQ(ZarvoMirror::getMirror(), nullptr);
    EXPECT_FALSE(app->stopMirroringAction()->isEnabled());
    EXPECT_FALSE(app->mirrorAction()->isEnabled());
    EXPECT_TRUE(frame(*w->view()).mirror.empty());
    app->setDisplays(nullptr);
}

TEST_F(ZarvoMirrorFixture, QuittingStopsTheMirrorBeforeTheRenderThreads) {
    FakeDisplays fake;
    ZarvoDocumentWindow* w = mirroredOnFakeScreens(fake);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(ZarvoMirror::getMirror(), nullptr);
    ASSERT_FALSE(frame(*w->view()).mirror.empty());
    EXPECT_TRUE(app->applicationWillTerminate());
    EXPECT_EQ(ZarvoMirror::getMirror(), nullptr);
    EXPECT_EQ(zarvitThreadsRunning, 0);
    app->setDisplays(nullptr);
}

// The window manager lists the frameless mirror and offers Close: closing it ends the mirror as
// Stop Mirroring does, and Mirror makes a new one.
TEST_F(ZarvoMirrorFixture, TheWindowManagerClosingTheMirrorEndsIt) {
    FakeDisplays fake;
    ZarvoDocumentWindow* w = mirroredOnFakeScreens(fake);
    ASSERT_NE(w, nullptr);
    ZarvoMirror* m = ZarvoMirror::getMirror();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m));
    ASSERT_FALSE(frame(*w->view()).mirror.empty());

    closeAsTheWindowManagerDoes(*m);
    EXPECT_TRUE(QTest::qWaitFor([] { return ZarvoMirror::getMirror() == nullptr; }, 10000));
    EXPECT_FALSE(app->stopMirroringAction()->isEnabled());
    EXPECT_TRUE(frame(*w->view()).mirror.empty());
    // The view drew its canvases into the mirror's context: those textures went with it.
    EXPECT_TRUE(w->view()->renderThread()->run([v = w->view()] {
        for (VemoCanvas* c : {v->scene()->canvas(), v->scene()->crossCanvas(), v->scene()->bufferBorderCanvas()})
            for (VemoEngineImpSlave* s : c->slaves)
                EXPECT_TRUE(!s || s->engine == v->scene()->renderTarget()) << "a texture of the mirror is left";
    }));

    app->mirrorAction()->trigger();
    m = ZarvoMirror::getMirror();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m));
    EXPECT_FALSE(frame(*w->view()).mirror.empty());
    app->stopMirroring();
    app->setDisplays(nullptr);
}

// Two screens, the mirror on the second, and the first goes (a laptop's lid closed): the mirror
// would cover the only screen left, so it ends.
TEST_F(ZarvoMirrorFixture, WithOneScreenLeftTheMirrorEnds) {
    FakeDisplays fake;
    ZarvoDocumentWindow* w = mirroredOnFakeScreens(fake);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(ZarvoMirror::getMirror(), nullptr);
    fake.removeAt(0);
    EXPECT_EQ(ZarvoMirror::getMirror(), nullptr);
    EXPECT_FALSE(app->stopMirroringAction()->isEnabled());
    EXPECT_FALSE(app->mirrorAction()->isEnabled());
    EXPECT_TRUE(frame(*w->view()).mirror.empty());
    app->setDisplays(nullptr);
}
