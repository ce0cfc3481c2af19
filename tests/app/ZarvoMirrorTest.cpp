// The mirror with the test command's one screen, and with screens the test adds and removes
// (the second one a part of the real screen beside the document window).
#include <QAction>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QScreen>
#include <QTest>

#include "ZarvoMirrorFixture.h"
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
    const QRect whole = QGuiApplication::primaryScreen()->geometry();
    fake.add(whole);
    fake.add(QRect(whole.right() - 520, whole.top() + 300, 512, 512));
    app->setDisplays(&fake);
    ZarvoDocumentWindow* w = document(0);
    ASSERT_NE(w, nullptr);
    app->mirrorView(w->view());
    ASSERT_NE(ZarvoMirror::getMirror(), nullptr);
    ASSERT_FALSE(frame(*w->view()).mirror.empty());
    EXPECT_TRUE(app->applicationWillTerminate());
    EXPECT_EQ(ZarvoMirror::getMirror(), nullptr);
    EXPECT_EQ(zarvitThreadsRunning, 0);
    app->setDisplays(nullptr);
}
