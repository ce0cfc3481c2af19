// Documents in a real application: the palette, the document controller and its windows, with
// a plain square brush that paints red, and views whose frames run only when the test asks.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZarvoAppFixture.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "core/ZarvoPalette.h"
#include "core/ZarvoProcessState.h"
#include "core/ZarvoRenderThread.h"
#include "core/ZarvoViewFrame.h"
#include "core/ZarvoViewScene.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/GeometricViewportPick.h"
#include "qt/ZarvoApp.h"
#include "qt/ZarvoDocument.h"
#include "qt/ZarvoDocumentController.h"
#include "qt/ZarvoDocumentWindow.h"
#include "qt/ZarvoFloatSlider.h"
#include "qt/ZarvoGLWindow.h"
#include "qt/ZarvoOpenGLView.h"
#include "qt/ZarvoPalettePanel.h"

// Each test gets a palette whose every brush slot holds the same opaque square, the application,
// its panel, and a document controller whose shown messages are collected; controls are reached by
// object name.
class ZarvoDocumentFixture : public ZarvoAppFixture {
protected:
    // Side in pixels of the square brush; 8 gives 8 * 8 * 4 = 256 RGBA bytes.
    static constexpr int brushSide = 8;

    void SetUp() override {
        ZarvoAppFixture::SetUp();
        palette = std::make_unique<ZarvoPalette>();
        ZarvoRGBAImage brush;
        brush.width = brush.height = brushSide;
        // Every channel of every pixel is 0xFF.
        brush.pixels.assign(size_t(brushSide * brushSide * 4), 0xFF);
        // The same image in every slot, so a dab looks the same whichever brush is selected.
        for (int i = 0; i < ZarvoPalette::brushCount; ++i) palette->setBrush(i, brush);
        app = std::make_unique<ZarvoApp>(*palette, workspace);
        panel = app->panel();
        control<ZarvoFloatSlider>("colorSpeedSlider")->setFloatValue(0.0);
        control<QCheckBox>("drawShadowCheckbox")->setChecked(false);
        control<QCheckBox>("crossCheckbox")->setChecked(false);
        // Publishes the panel's controls as they stand after the three changes above, so the
        // palette's snapshot holds a colour speed of 0 and both overlays off.
        palette->publishSnapshot(panel->controlSnapshot());
        documents = std::make_unique<ZarvoDocumentController>(*app, *panel);
        // Appends each text the controller shows, in order, so tests can check what was reported.
        QObject::connect(documents.get(), &ZarvoDocumentController::messageShown,
                         [this](const QString& text) { messages.push_back(text); });
    }
    // Reverse order of construction: the controller was built from the app and panel, and the app
    // from the palette, so each goes before what it refers to.
    void TearDown() override {
        documents.reset();
        app.reset();
        palette.reset();
        ZarvoAppFixture::TearDown();
    }

    template <class T>
    T* control(const char* name) {
        // Searches all descendants of the panel; a missing name records a non-fatal failure naming
        // it and yields nullptr.
        T* c = panel->findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    // A window's view whose frames run only when the test asks; its first frame ran.
    ZarvoDocumentWindow* still(ZarvoDocumentWindow* w) {
        EXPECT_NE(w, nullptr);
        // A null window has already failed the expectation above; returning keeps the steps below
        // from dereferencing it.
        if (!w) return nullptr;
        // Paused before anything is drawn, so from here on frames come only from runFrames.
        w->view()->renderThread()->setLoopPaused(true);
        w->view()->pickViewport = geometric_pick_viewport;
        // The one frame is run only once the window is exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        EXPECT_TRUE(w->view()->renderThread()->runFrames(1));
        return w;
    }
    // A new document that stands still.
    ZarvoDocumentWindow* stillDocument() {
        // Stopping the three motions before the document is made lets it start without rotation,
        // scroll or scale.
        for (const char* stop : {"stopRotationButton", "stopScrollButton", "stopScaleButton"})
            control<QPushButton>(stop)->click();
        return still(documents->newDocument());
    }
    // Two new documents that stand still, the second made after the first, laid out.
    void twoStillDocuments(ZarvoDocumentWindow*& first, ZarvoDocumentWindow*& second) {
        first = stillDocument();
        ASSERT_NE(first, nullptr);
        second = stillDocument();
        ASSERT_NE(second, nullptr);
        // Lets pending events, such as the windows' placement, run before a test reads geometry.
        QApplication::processEvents();
    }

    static std::vector<uint8_t> tileBytes(ZarvoOpenGLView& view) {
        // The render lock and then the canvas lock are held while copying, so no frame writes the
        // pixels mid-copy; a 512 x 512 canvas gives 1,048,576 bytes.
        ZarvoRenderLockGuard guard(renderLock());
        VemoCanvas* c = view.scene()->canvas();
        c->lock(1);
        std::vector<uint8_t> out(size_t(c->width) * size_t(c->height) * 4);
        std::memcpy(out.data(), c->pixels, out.size());
        c->unlock();
        return out;
    }
    // One red dab at the view's point, and the tick that reports it.
    static void paintAt(ZarvoOpenGLView& view, QPoint at) {
        // The click, then one frame to draw the dab, then the main-thread tick that reports it.
        QTest::mouseClick(view.surface(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(view.renderThread()->runFrames(1));
        view.mainThreadTimer();
    }
    static ZarvoViewMotion motionOf(ZarvoOpenGLView& view) {
        // The motion is copied while the render lock is held.
        ZarvoRenderLockGuard guard(renderLock());
        return view.frame()->motion;
    }
    static std::vector<char> fileBytes(const std::filesystem::path& p) {
        std::vector<char> out;
        FILE* f = std::fopen(p.c_str(), "rb");
        // A file that cannot be opened gives an empty vector, the same as an empty file.
        if (!f) return out;
        char buf[65536];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
        return out;
    }
    static void writeFile(const std::filesystem::path& p, const std::vector<char>& bytes) {
        FILE* f = std::fopen(p.c_str(), "wb");
        // On failure the ASSERT returns from this function, before fwrite.
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    static QString q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

    // Passed by reference to the app; declared first, so it is destroyed last.
    FakeWorkspace workspace;
    std::unique_ptr<ZarvoPalette> palette;
    std::unique_ptr<ZarvoApp> app;
    ZarvoPalettePanel* panel = nullptr;
    std::unique_ptr<ZarvoDocumentController> documents;
    std::vector<QString> messages;
};
