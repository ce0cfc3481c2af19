#include "qt/ZarvoMirror.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QOpenGLContext>
#include <QScreen>
#include <QSurfaceFormat>
#include <QThread>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "Core/VemoError.h"
#include "core/ZarvoGLMirrorRenderTarget.h"
#include "core/ZarvoProcessState.h"
#include "core/ZarvoRenderThread.h"
#include "core/ZarvoViewFrame.h"
#include "core/ZarvoViewMotion.h"
#include "core/ZarvoViewScene.h"
#include "qt/ZarvoErrorWords.h"
#include "qt/ZarvoOpenGLView.h"
#include "qt/ZarvoQtRenderContext.h"

namespace {

// The one mirror; set and cleared on the main thread under renderLock, read by render threads
// under it.
std::atomic<ZarvoMirror*> mainMirror{nullptr};

// 8-bit RGBA, no depth or stencil, double buffered, swaps at the display's refresh.
QSurfaceFormat mirrorFormat() {
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    f.setRedBufferSize(8);
    f.setGreenBufferSize(8);
    f.setBlueBufferSize(8);
    f.setAlphaBufferSize(8);
    f.setDepthBufferSize(0);
    f.setStencilBufferSize(0);
    f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    f.setSwapInterval(1);
    return f;
}

// The mirror's OpenGL work belongs to the mirrored view's render thread; on the main thread it
// would race that thread for the context (and Qt ends the process when a context is made current
// away from its thread anyway).
void requireRenderThread(const char* what) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        std::fprintf(stderr, "ZarvoMirror::%s: the mirror's OpenGL work runs on the mirrored view's render thread, "
                             "never on the main thread\n", what);
        std::abort();
    }
}

// In words, without the full stop: it goes inside a sentence.
QString describe(const VemoError& e) {
    QString words = zarvoErrorWords(e);
    if (words.endsWith('.')) words.chop(1);
    if (!words.isEmpty()) words[0] = words[0].toLower();
    return words;
}

}  // namespace

ZarvoMirror::ZarvoMirror(const ZarvoDisplay& display) : display_(display) {
    setObjectName("zarvoMirror");
    setTitle(QStringLiteral("Zarvo Mirror"));
    setSurfaceType(QSurface::OpenGLSurface);
    setFormat(mirrorFormat());
    // The mirror only shows: it never takes the keyboard focus from the document windows. A
    // mirror that became the active window would take the keys, and Zarvo's commands (Quit
    // among them) act only while one of its widget windows is active. Where no window manager
    // runs on the second screen, Qt's own activation request even comes back to Zarvo itself.
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    if (display_.screen) setScreen(display_.screen);
    // Without a window manager the full-screen request alone leaves the window without a size.
    setGeometry(display_.geometry);
    width_ = int(std::lround(display_.geometry.width() * display_.devicePixelRatio));
    height_ = int(std::lround(display_.geometry.height() * display_.devicePixelRatio));
    // Full screen without showFullScreen(), which would also ask for the window's activation.
    setWindowStates(Qt::WindowFullScreen);
    setVisible(true);
}

ZarvoMirror::~ZarvoMirror() = default;

void ZarvoMirror::closeEvent(QCloseEvent* event) {
    // Closed now, the window would go while the mirrored view's thread still draws into it and
    // holds textures of the mirror's context: it goes when the mirror ends.
    event->ignore();
    emit closeRequested();
}

ZarvoMirror* ZarvoMirror::getMirror() { return mainMirror.load(); }

ZarvoOpenGLView* ZarvoMirror::getViewToMirror() {
    ZarvoRenderLockGuard guard(renderLock());
    const ZarvoMirror* m = mainMirror.load();
    return m ? m->mirroredView_ : nullptr;
}

ZarvoMirror* ZarvoMirror::startMirroring(ZarvoDisplays& displays) {
    if (ZarvoMirror* m = mainMirror.load()) return m;
    const QList<ZarvoDisplay> list = displays.displays();
    if (list.size() < 2) return nullptr;
    auto* m = new ZarvoMirror(list.at(1));
    ZarvoRenderLockGuard guard(renderLock());
    mainMirror = m;
    return m;
}

bool ZarvoMirror::setViewToMirror(ZarvoOpenGLView* view, ZarvoDisplays& displays, QString* why) {
    if (why) why->clear();
    ZarvoMirror* m = startMirroring(displays);
    if (!m) return false;
    ZarvoOpenGLView* old = nullptr;
    {
        ZarvoRenderLockGuard guard(renderLock());
        old = m->mirroredView_;
    }
    if (old == view) return true;
    if (old) {
        // The textures of the old view's canvases in the mirror's context go on its thread,
        // where that context is current; the context then belongs to no thread.
        bool left = false;
        try {
            left = old->renderThread() && old->renderThread()->run([m, old] { m->leave(*old); });
        } catch (const VemoError& e) {
            if (why) *why = tr("The mirror could not let go of the painting it showed: %1.").arg(describe(e));
        }
        if (!left) return false;
    }
    if (!view) return true;
    if (!view->initialized() || view->released() || !view->renderThread()) return false;
    try {
        if (view->renderThread()->run([m, view] { m->take(*view); })) return true;
        return false;
    } catch (const VemoError& e) {
        if (why) *why = tr("The second screen cannot show the painting: %1.").arg(describe(e));
    } catch (const std::exception& e) {
        if (why) *why = tr("The second screen cannot show the painting: %1.").arg(QString::fromLocal8Bit(e.what()));
    }
    stopMirroring();
    return false;
}

void ZarvoMirror::stopMirroring() {
    ZarvoMirror* m = mainMirror.load();
    if (!m) return;
    ZarvoOpenGLView* view = nullptr;
    {
        // From here on no frame reaches the mirror.
        ZarvoRenderLockGuard guard(renderLock());
        mainMirror = nullptr;
        view = m->mirroredView_;
    }
    bool released = false;
    if (view && view->renderThread()) {
        try {
            released = view->renderThread()->run([m, view] {
                m->leave(*view);
                m->releaseContext();
            });
        } catch (const VemoError& e) {
            qWarning("Zarvo: the mirror's OpenGL objects could not be released: %s", qPrintable(describe(e)));
        }
    }
    if (!released) {
        if (view) {
            // The context still belongs to a view's thread that no longer runs: it cannot be
            // released anywhere, so it is left as it is.
            qWarning("Zarvo: the mirror's OpenGL context is left behind with a painting view that stopped");
            (void)m->target_.release();
            (void)m->hooks_.release();
            (void)m->ctx_.release();
        } else {
            m->releaseUnused();
        }
    }
    delete m;
}

void ZarvoMirror::displaysChanged(ZarvoDisplays& displays) {
    const ZarvoMirror* m = mainMirror.load();
    if (!m) return;
    const QList<ZarvoDisplay> list = displays.displays();
    if (list.size() >= 2)
        for (const ZarvoDisplay& d : list)
            if (d.id == m->display_.id) return;
    stopMirroring();
}

void ZarvoMirror::mirrorRenderView(ZarvoOpenGLView& view) {
    ZarvoMirror* m = mainMirror.load();
    if (m && m->mirroredView_ == &view) m->render(view);
}

void ZarvoMirror::viewGoes(ZarvoOpenGLView& view) {
    ZarvoMirror* m = mainMirror.load();
    if (m && m->mirroredView_ == &view) m->leave(view);
}

void ZarvoMirror::take(ZarvoOpenGLView& view) {
    requireRenderThread("take");
    if (!ctx_) makeContext();
    mirroredView_ = &view;
    renderFailed_ = false;
}

void ZarvoMirror::leave(ZarvoOpenGLView& view) {
    requireRenderThread("leave");
    // Each texture goes in its own context: the mirror's ones in the mirror's, made current here.
    view.flushCanvasGLTexture();
    if (hooks_) hooks_->letGo();
    mirroredView_ = nullptr;
}

void ZarvoMirror::makeContext() {
    auto ctx = std::make_unique<QOpenGLContext>();
    ctx->setFormat(mirrorFormat());
    if (display_.screen) ctx->setScreen(display_.screen);
    if (!ctx->create())
        throw VemoError(vrx_Err_GLCantAttachContext, 0, "No OpenGL context for the mirror", __FILE__, __LINE__);
    auto hooks = std::make_unique<ZarvoQtRenderContext>(*ctx, *this);
    target_ = std::make_unique<ZarvoGLMirrorRenderTarget>(hooks.get());
    hooks_ = std::move(hooks);
    ctx_ = std::move(ctx);
}

void ZarvoMirror::releaseContext() {
    requireRenderThread("releaseContext");
    if (target_) {
        try {
            target_->release_gl_objects();
        } catch (const VemoError& e) {
            qWarning("Zarvo: the mirror's textures were released without its context: %s", qPrintable(describe(e)));
        }
        target_.reset();
    }
    if (hooks_) hooks_->letGo();
    hooks_.reset();
    ctx_.reset();
}

void ZarvoMirror::releaseUnused() {
    if (target_ && !target_->implementation_list.empty()) {
        // Cannot happen (every view that leaves takes its textures along); deleting them here
        // would be OpenGL work on the main thread.
        qWarning("Zarvo: the mirror's render target still holds textures without a view; it is left behind");
        (void)target_.release();
    }
    target_.reset();
    hooks_.reset();
    ctx_.reset();
}

void ZarvoMirror::render(ZarvoOpenGLView& view) {
    requireRenderThread("render");
    ZarvoViewScene* scene = view.scene();
    ZarvoViewFrame* frame = view.frame();
    if (!scene || !frame || !scene->renderTarget() || !target_) return;
    scene->showOverlays(false, false);
    scene->setViewSize(width_, height_);
    ZarvoCamera camera = frame->motion.camera;
    // Never past the nearest place of the camera: nearer still, the tiles would be behind it.
    camera.z = std::fmin(camera.z + zOffset, ZarvoViewMotion::zNear);
    scene->placeCamera(camera);
    try {
        target_->render_viewport(scene->viewport());
        if (beforeSwap) beforeSwap();
        hooks_->swapBuffers();
    } catch (const VemoError& e) {
        // The view's own frame goes on; the mirror keeps its last picture.
        if (!renderFailed_) qWarning("Zarvo: the mirror could not draw: %s", qPrintable(describe(e)));
        renderFailed_ = true;
    }
    scene->placeCamera(frame->motion.camera);
}
