// ZarvoMirror: the one full-screen mirror of a painting view on the second screen. It is a
// frameless window on top of everything over that screen's whole area that never takes the
// keyboard focus, with an OpenGL context of
// its own (not shared). The context and the mirror's render target live on the mirrored view's
// render thread: they are made, used and deleted there by jobs that the main thread posts, and
// handed from one view's thread to the next when the mirrored view changes. Each frame of the
// mirrored view first renders its world into the mirror, without the overlays and with the
// camera 50 further forward.
#pragma once

#include <QString>
#include <QWindow>
#include <functional>
#include <memory>

#include "qt/ZarvoDisplays.h"

class QOpenGLContext;
class ZarvoGLMirrorRenderTarget;
class ZarvoOpenGLView;
class ZarvoQtRenderContext;

class ZarvoMirror final : public QWindow {
    Q_OBJECT
public:
    // Added to the camera's z for the mirror's picture.
    static constexpr float zOffset = 50.0f;

    // --- Main thread, without renderLock (they wait for render threads) ------------------------
    // Makes the mirror on the second of the displays when there is none; nothing with fewer
    // than two. Answers the mirror, or null.
    static ZarvoMirror* startMirroring(ZarvoDisplays& displays);
    // Ends the mirror when there is one: the mirrored view's textures of it are deleted in the
    // mirror's context, the target and context on the view's thread, then the window closes.
    static void stopMirroring();
    static ZarvoMirror* getMirror();
    // Starts the mirror if needed and makes it show `view` (null: none) from its next frame. The
    // view shown before lets go of it on its own thread first (its textures of the mirror are
    // deleted there). False, with a reason in `why` (empty when there is nothing to tell), when
    // the mirror does not show the view.
    static bool setViewToMirror(ZarvoOpenGLView* view, ZarvoDisplays& displays, QString* why = nullptr);
    static ZarvoOpenGLView* getViewToMirror();
    // The displays changed: a mirror whose screen went away stops, and so does one left with a
    // single screen (it would cover every window of Zarvo there).
    static void displaysChanged(ZarvoDisplays& displays);

    // --- Render thread of the view, renderLock held ----------------------------------------------
    // Renders the view's world into the mirror and swaps the mirror's buffers, when the view is
    // the mirrored one and is built. The view's own render follows and puts back its overlays,
    // camera and bounds.
    static void mirrorRenderView(ZarvoOpenGLView& view);
    // The view's teardown: when it is the mirrored view, the mirror lets go of it (its textures
    // of the mirror deleted in the mirror's context) and keeps showing its last picture.
    static void viewGoes(ZarvoOpenGLView& view);

    // The screen taken and the picture's size in device pixels.
    const ZarvoDisplay& display() const { return display_; }
    int pictureWidth() const { return width_; }
    int pictureHeight() const { return height_; }
    // The context and target (null until a view is first shown); only for the thread that holds
    // them.
    QOpenGLContext* context() const { return ctx_.get(); }
    ZarvoGLMirrorRenderTarget* renderTarget() const { return target_.get(); }
    // Runs on the render thread after each picture is drawn, before the swap, with the mirror's
    // context current (tests read the picture there).
    std::function<void()> beforeSwap;

signals:
    // The window system asked the mirror's window to close (the window manager's Close): the
    // mirror should end as Stop Mirroring ends it. The window stays until then.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit ZarvoMirror(const ZarvoDisplay& display);
    ~ZarvoMirror() override;

    // Render thread, renderLock held.
    void take(ZarvoOpenGLView& view);
    void leave(ZarvoOpenGLView& view);
    void makeContext();
    void releaseContext();
    void render(ZarvoOpenGLView& view);
    // Main thread, with no view shown: the context is current nowhere and the target holds no
    // textures, so both go without an OpenGL call.
    void releaseUnused();

    ZarvoDisplay display_;
    int width_ = 0;
    int height_ = 0;
    // Made on a render thread; current on the mirrored view's thread only.
    std::unique_ptr<QOpenGLContext> ctx_;
    std::unique_ptr<ZarvoQtRenderContext> hooks_;
    std::unique_ptr<ZarvoGLMirrorRenderTarget> target_;
    // Written under renderLock (on the main thread or in a job); read under it.
    ZarvoOpenGLView* mirroredView_ = nullptr;
    bool renderFailed_ = false;
};
