// The mirror's tests: an application with its palette and documents, views whose loops stand
// still (frames come when a test asks), and the pictures of the view and of the mirror as they
// are drawn, each read back before its swap.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPushButton>
#include <QTest>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ZarvoAppFixture.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "core/ZarvoPalette.h"
#include "core/ZarvoProcessState.h"
#include "core/ZarvoRenderThread.h"
#include "core/ZarvoViewFrame.h"
#include "core/ZarvoViewScene.h"
#include "fakes/FakeDisplays.h"
#include "fakes/FakeWorkspace.h"
#include "qt/ZarvoApp.h"
#include "qt/ZarvoDocumentController.h"
#include "qt/ZarvoDocumentWindow.h"
#include "qt/ZarvoMirror.h"
#include "qt/ZarvoOpenGLView.h"
#include "qt/ZarvoPalettePanel.h"

namespace zarvo_mirror_test {

// The back buffer of the current context, w x h, bottom row first, RGBA.
inline std::vector<uint8_t> readBack(int w, int h) {
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
    f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    f->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Pixels whose colour (alpha aside: the two contexts may differ in it) differs.
inline size_t differingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return size_t(-1);
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        if (std::memcmp(&a[i], &b[i], 3) != 0) ++n;
    return n;
}

// The tile as blocks, red by column and green by row, with a salt so that two views differ.
inline void paintBlocks(ZarvoOpenGLView& view, uint8_t salt) {
    ZarvoRenderLockGuard guard(renderLock());
    VemoCanvas* c = view.scene()->canvas();
    c->lock(3);
    auto* p = reinterpret_cast<uint8_t*>(c->pixels);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            uint8_t* q = p + (size_t(y) * 512 + size_t(x)) * 4;
            q[0] = uint8_t(40 + 60 * (x / 128) + salt);
            q[1] = uint8_t(40 + 60 * (y / 128));
            q[2] = uint8_t((x ^ y) + salt);
            q[3] = 0xFF;
        }
    c->unlock();
}

class ZarvoMirrorFixture : public ZarvoAppFixture {
protected:
    void SetUp() override {
        ZarvoAppFixture::SetUp();
        palette = std::make_unique<ZarvoPalette>();
        app = std::make_unique<ZarvoApp>(*palette, workspace);
        panel = app->panel();
        setOverlays(true);
        documents = std::make_unique<ZarvoDocumentController>(*app, *panel);
    }
    void TearDown() override {
        if (ZarvoMirror* m = ZarvoMirror::getMirror()) m->beforeSwap = nullptr;
        documents.reset();
        app.reset();
        palette.reset();
        EXPECT_EQ(ZarvoMirror::getMirror(), nullptr);
        EXPECT_EQ(QOpenGLContext::currentContext(), nullptr) << "no context is ever current on the main thread";
        ZarvoAppFixture::TearDown();
    }

    template <class T>
    T* control(const char* name) {
        T* c = panel->findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    void setOverlays(bool on) {
        control<QCheckBox>("crossCheckbox")->setChecked(on);
        control<QCheckBox>("bufferCheckbox")->setChecked(on);
        palette->publishSnapshot(panel->controlSnapshot());
    }

    // A still document with its tile painted, off the middle and turned, its loop paused.
    ZarvoDocumentWindow* document(uint8_t salt) {
        for (const char* stop : {"stopRotationButton", "stopScrollButton", "stopScaleButton"})
            control<QPushButton>(stop)->click();
        ZarvoDocumentWindow* w = documents->newDocument();
        EXPECT_NE(w, nullptr);
        if (!w) return nullptr;
        ZarvoOpenGLView* v = w->view();
        v->renderThread()->setLoopPaused(true);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        EXPECT_TRUE(v->renderThread()->runFrames(1));
        paintBlocks(*v, salt);
        ZarvoRenderLockGuard guard(renderLock());
        ZarvoCamera& c = v->frame()->motion.camera;
        c.x += 97 + salt;
        c.y += 41;
        c.anglez = 0.3f;
        c.z = -300;
        return w;
    }

    // The test command's one screen and a second one that the test makes beside the document
    // window, as large as its view, given to the application; then a document mirrored there.
    ZarvoDocumentWindow* mirroredOnFakeScreens(FakeDisplays& fake) {
        const QRect whole = QGuiApplication::primaryScreen()->geometry();
        fake.add(whole);
        fake.add(QRect(whole.right() - 520, whole.top() + 300, 512, 512));
        app->setDisplays(&fake);
        ZarvoDocumentWindow* w = document(0);
        if (w) app->mirrorView(w->view());
        return w;
    }

    // One frame of the view without a step; the mirror's picture (when it draws one) and the
    // view's own, each read before its swap.
    struct Frame {
        std::vector<uint8_t> mirror;
        std::vector<uint8_t> view;
        bool mirrorOnRenderThread = false;
    };
    Frame frame(ZarvoOpenGLView& view) {
        Frame out;
        ZarvoMirror* m = ZarvoMirror::getMirror();
        const QThread* main = QThread::currentThread();
        if (m)
            m->beforeSwap = [&out, m, main] {
                out.mirrorOnRenderThread = QThread::currentThread() != main &&
                                           QOpenGLContext::currentContext() == m->context() &&
                                           m->context()->thread() == QThread::currentThread();
                out.mirror = readBack(m->pictureWidth(), m->pictureHeight());
            };
        const bool ran = view.renderThread()->renderFrame(
            false, [&] { out.view = readBack(view.viewWidth(), view.viewHeight()); });
        EXPECT_TRUE(ran);
        if (m) m->beforeSwap = nullptr;
        return out;
    }

    // What the view itself shows with its camera `dz` nearer and both overlays hidden.
    std::vector<uint8_t> viewAt(ZarvoOpenGLView& view, float dz) {
        const bool cross = palette->snapshot().cross, buffer = palette->snapshot().buffer;
        setOverlays(false);
        float z = 0;
        {
            ZarvoRenderLockGuard guard(renderLock());
            z = view.frame()->motion.camera.z;
            view.frame()->motion.camera.z = z + dz;
        }
        std::vector<uint8_t> out = frame(view).view;
        {
            ZarvoRenderLockGuard guard(renderLock());
            view.frame()->motion.camera.z = z;
        }
        control<QCheckBox>("crossCheckbox")->setChecked(cross);
        control<QCheckBox>("bufferCheckbox")->setChecked(buffer);
        palette->publishSnapshot(panel->controlSnapshot());
        return out;
    }

    FakeWorkspace workspace;
    std::unique_ptr<ZarvoPalette> palette;
    std::unique_ptr<ZarvoApp> app;
    ZarvoPalettePanel* panel = nullptr;
    std::unique_ptr<ZarvoDocumentController> documents;
};

}  // namespace zarvo_mirror_test
