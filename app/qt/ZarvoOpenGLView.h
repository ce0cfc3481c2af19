// ZarvoOpenGLView: the painting view of one document window. It owns the view's scene (world,
// camera, tiles, overlays), its frame step and its render thread with the OpenGL context that
// lives there; it turns the surface window's Qt events into the render thread's mouse queue and
// the engine's host event source, and carries out the palette's actions on itself.
#pragma once

#include <QObject>
#include <QPointF>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "core/ZarvoRenderClient.h"
#include "core/ZarvoViewMotion.h"
#include "qt/ZarvoFrontView.h"

class QKeyEvent;
class QMouseEvent;
class QOpenGLContext;
class QSurfaceFormat;
class QTimer;
class VemoLnxHostEventSource;
class VemoPickRequest;
class VemoViewPort;
class ZarvoDocument;
class ZarvoGLWindow;
class ZarvoPalettePanel;
class ZarvoQtRenderContext;
class ZarvoRenderThread;
class ZarvoViewFrame;
class ZarvoViewScene;

class ZarvoOpenGLView : public QObject, public ZarvoRenderClient, public ZarvoFrontView {
    Q_OBJECT
public:
    // The side of a new document's view in device pixels.
    static constexpr int newDocumentSide = 512;
    // Seconds per frame at frame factor 1.
    static constexpr double defaultWantedRate = 0.025;
    // Degrees per millisecond to radians, in single precision (one unit in the last place
    // above the float nearest to pi / 180).
    static constexpr float degreesToRadians = 0.017453294f;
    static constexpr float radiansToDegrees = 57.29578f;

    // What a view's context asks for: compatibility profile, double buffer, vertical sync.
    static QSurfaceFormat surfaceFormat();
    // The process's host event source, installed before the first engine is made (the input
    // engine of every view reads it; SDL's never starts).
    static VemoLnxHostEventSource& hostEventSource();

    // Makes the surface window and the OpenGL context (on this thread, not yet current). Check
    // hasContext() before zarvoInit().
    explicit ZarvoOpenGLView(ZarvoPalettePanel& panel, QObject* parent = nullptr);
    // Tears down (stopAndReleaseAll) when that did not happen yet.
    ~ZarvoOpenGLView() override;

    // Whether the OpenGL context could be made.
    bool hasContext() const;
    ZarvoGLWindow* surface() const { return window_; }
    // The widget that shows the surface inside `parent`; it takes the surface over.
    QWidget* embed(QWidget* parent);

    // Builds the scene, reads the speeds from the palette, starts the render thread and the
    // 0.02 s timer. Once; engine errors pass to the caller with nothing left running.
    void zarvoInit();
    bool initialized() const { return initialized_; }
    // Stops the render thread; its last job deletes world, target and canvases with the context
    // current. The second call does nothing.
    void stopAndReleaseAll();
    bool released() const { return released_; }

    // The document whose read tile and values the next frame takes over (none for a bare view).
    void setDocument(ZarvoDocument* document) { document_ = document; }
    ZarvoDocument* document() const { return document_; }

    // The front view renders; the others idle.
    void setFront(bool front);

    // The actions of the Edit menu: swap the tile with the snapshot; fill it with the clear
    // colour. Both mark the document edited.
    void undo();
    bool undoAvailable() const;

    // "Size: 512      Degrees Per Sec.: 28    Frames Per Sec.: 40".
    QString infoText() const;
    // The cursor for the palette's tool and the mouse state.
    void resetCursor();

    // --- ZarvoFrontView -----------------------------------------------------------------------
    void rotationSpeedChanged() override;
    void scrollSpeedChanged() override;
    void scaleSpeedChanged() override;
    void updateRotationValues() override;
    void updateScrollValues() override;
    void updateScaleValues() override;
    void updateManuallySetValues(QWidget* field) override;
    void stopRotation() override;
    void stopScroll() override;
    void stopScale() override;
    void resetAnimVectors() override;
    void clearBackground() override;
    void pingPongChanged() override;
    void resetAllCursors() override;

    // --- ZarvoRenderClient (render thread) ----------------------------------------------------
    bool isFrontView() const override { return front_; }
    bool isExposed() const override { return exposed_; }
    bool isRecording() const override { return recordMode_.load(); }
    void periodical(const std::vector<ZarvoMouseEvent>& input) override;
    void render() override;

    // --- For the document window, the controller and tests -------------------------------------
    ZarvoRenderThread* renderThread() const { return thread_.get(); }
    ZarvoViewScene* scene() const { return scene_.get(); }
    ZarvoViewFrame* frame() const { return frame_.get(); }
    QOpenGLContext* context() const { return context_.get(); }
    // Drops the OpenGL textures of the view's canvases, each in its own target's context, so that
    // they are made again where they are drawn next (the mirror starts or stops showing the
    // view). Render thread, renderLock held.
    void flushCanvasGLTexture();
    // The view's size in device pixels as the render thread uses it.
    int viewWidth() const { return width_; }
    int viewHeight() const { return height_; }
    // Renders and picks the viewport through the view's render target (tests may put their own
    // here). Called on the render thread with renderLock held.
    std::function<void(VemoViewPort*)> renderViewport;
    std::function<void(VemoViewPort*, VemoPickRequest*)> pickViewport;
    // How many picks the view made before any stroke asked for one, to have the driver's pick
    // path ready (one, at its first frame).
    int picksPrepared() const { return picksPrepared_.load(); }
    // A key of the document window: the engine's host event source hears it.
    void keyEvent(QKeyEvent* event);
    // The view's window was blocked by a question, which takes the button's release and the
    // keys' going up: the stroke under way ends where the mouse was last seen, as its release
    // would end it, and the engine sees no key or button held any more.
    void letGoOfInput();
    // Runs last in the teardown's job on the render thread, after the scene went, with the
    // context still current (tests look at what is left).
    std::function<void()> releasedHook;
    // The 0.02 s tick: edited flag, Undo state and info line, and every second tick while the
    // view's window is the active one, the view's settings into the palette (also run by tests).
    void mainThreadTimer();
    // The 0.2 s tick: while the view is the front one (whatever window is active), the camera's
    // position, angle and zoom into the palette's camera fields (also run by tests).
    void updateUITimer();
    // Whether the view's document window is the active window; the window sets it, tests may
    // replace it. Without one the view is never in front of the user.
    std::function<bool()> isKeyWindow;
    // The palette must be refreshed from this view at the next tick that finds its window
    // active (set by a frame that adopted a read document; any thread).
    void setKeyWindowChanged() { keyWindowChanged_ = true; }
    bool keyWindowChanged() const { return keyWindowChanged_.load(); }
    // Whether a movie is being recorded. While it is, the render thread's loop stands still:
    // the recording's ticks make the frames.
    bool recordMode() const { return recordMode_.load(); }
    void setRecordMode(bool on);

signals:
    void recordModeChanged(bool on);
    // The tile was painted, cleared or undone since the last tick.
    void edited();
    void undoAvailableChanged(bool available);
    void infoTextChanged(const QString& text);
    // The palette's tool changed: every view's cursor follows.
    void toolChanged();

private:
    void mouseEvent(QMouseEvent* event);
    // Ends a stroke under way where the mouse was last seen, as its release would.
    void endStroke();
    void exposeChanged(bool exposed);
    void sizeChanged();
    void readSpeeds();
    void pushSettings();
    bool windowIsKey() const { return isKeyWindow && isKeyWindow(); }
    void readRotation();
    void readScroll();
    void readScale();
    template <class T>
    T* control(const char* name) const;

    ZarvoPalettePanel& panel_;
    std::atomic<ZarvoDocument*> document_{nullptr};
    ZarvoGLWindow* window_ = nullptr;  // owned by its container once embedded
    std::unique_ptr<ZarvoGLWindow> ownedWindow_;
    std::unique_ptr<QOpenGLContext> context_;
    bool contextCreated_ = false;
    std::unique_ptr<ZarvoQtRenderContext> renderContext_;
    std::unique_ptr<ZarvoViewScene> scene_;
    std::unique_ptr<ZarvoViewFrame> frame_;
    std::unique_ptr<ZarvoRenderThread> thread_;
    QTimer* mainThreadTimer_ = nullptr;
    QTimer* updateUITimer_ = nullptr;
    std::atomic<bool> keyWindowChanged_{true};
    std::atomic<bool> recordMode_{false};

    std::atomic<bool> front_{false};
    std::atomic<bool> exposed_{false};
    std::atomic<int> width_{newDocumentSide};
    std::atomic<int> height_{newDocumentSide};
    bool initialized_ = false;
    bool released_ = false;
    bool mouseIsDown_ = false;  // main thread's view, for the cursor
    QPointF lastLocal_;         // where the mouse was last seen, device pixels
    QPointF lastGlobal_;
    bool pickPrepared_ = false;  // render thread
    std::atomic<int> picksPrepared_{0};
    bool undoShown_ = false;
    QString infoShown_;
};
