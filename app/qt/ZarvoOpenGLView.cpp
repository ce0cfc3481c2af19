/*
 * Runs one document's painting view. The constructor makes the surface window and an OpenGL
 * context that is not yet current. zarvoInit builds the scene and frame, starts the render thread
 * and two main-thread timers, and stopAndReleaseAll tears everything down in a last job on that
 * thread. Qt mouse and key events go into the process's host event source and the render thread's
 * mouse queue, and palette actions write the frame's motion under renderLock. periodical and
 * render are the render thread's side, while the 20 ms and 200 ms timers carry state back to the
 * palette, the Undo item and the info line.
 */
#include "qt/ZarvoOpenGLView.h"

#include <QCheckBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <exception>

#include "Core/VemoError.h"
#include "Core/VemoTypes.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "OS/Linux/Platform/VemoLnxHostEventSource.h"
#include "OS/Linux/Platform/VemoLnxKeyTable.h"
#include "World/VemoPickRequest.h"
#include "World/VemoWorld.h"
#include "core/ZarvoGLRenderTarget.h"
#include "core/ZarvoPalette.h"
#include "core/ZarvoProcessState.h"
#include "core/ZarvoRenderThread.h"
#include "core/ZarvoViewFrame.h"
#include "core/ZarvoViewScene.h"
#include "qt/ZarvoDocument.h"
#include "qt/ZarvoFloatSlider.h"
#include "qt/ZarvoGLWindow.h"
#include "qt/ZarvoMirror.h"
#include "qt/ZarvoNumberText.h"
#include "qt/ZarvoPalettePanel.h"
#include "qt/ZarvoQtRenderContext.h"

namespace {
// A missing field reads 0, and the text goes through zarvoReadNumber, so "1,5" reads 1 in every
// locale.
double fieldNumber(const QLineEdit* field) { return field ? zarvoReadNumber(field->text().toStdString()) : 0.0; }

// Maps Qt's modifiers onto the engine's key bits: Control becomes the command key, Alt the option
// key and Meta the control key.
uint16_t hostModifiers(Qt::KeyboardModifiers m) {
    uint16_t out = 0;
    if (m & Qt::ControlModifier) out |= vrc_LnxCommandKey;
    if (m & Qt::ShiftModifier) out |= vrc_LnxShiftKey;
    if (m & Qt::AltModifier) out |= vrc_LnxOptionKey;
    if (m & Qt::MetaModifier) out |= vrc_LnxControlKey;
    return out;
}
}  // namespace

QSurfaceFormat ZarvoOpenGLView::surfaceFormat() {
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    f.setSwapInterval(1);
    return f;
}

// The function-local statics run the install once, on the first call, and C++ static
// initialization keeps that race-free; the constructor calls this so the source is installed
// before any engine exists.
VemoLnxHostEventSource& ZarvoOpenGLView::hostEventSource() {
    static VemoLnxHostEventSource source;
    static const bool installed = [] {
        VemoLnxEventSource::install(&source);
        return true;
    }();
    (void)installed;
    return source;
}

// The surface's handlers all capture this view, so they must be cleared before it goes (see the
// destructor). A failed context creation is only recorded here; zarvoInit throws on it.
ZarvoOpenGLView::ZarvoOpenGLView(ZarvoPalettePanel& panel, QObject* parent) : QObject(parent), panel_(panel) {
    hostEventSource();
    ownedWindow_ = std::make_unique<ZarvoGLWindow>();
    window_ = ownedWindow_.get();
    window_->setFormat(surfaceFormat());
    window_->mouseHandler = [this](QMouseEvent* e) { mouseEvent(e); };
    window_->keyHandler = [this](QKeyEvent* e) { keyEvent(e); };
    window_->exposeHandler = [this](bool exposed) { exposeChanged(exposed); };
    window_->resizeHandler = [this] { sizeChanged(); };
    window_->blockedHandler = [this] { letGoOfInput(); };
    context_ = std::make_unique<QOpenGLContext>();
    context_->setFormat(surfaceFormat());
    contextCreated_ = context_->create();
}

// Teardown errors are swallowed because a destructor must not throw. A window still owned here is
// destroyed after the view's other members, so its handlers are cleared first and nothing it
// reports while going reaches a half-destroyed view.
ZarvoOpenGLView::~ZarvoOpenGLView() {
    try {
        stopAndReleaseAll();
    } catch (...) {
    }
    if (ownedWindow_) {
        window_->mouseHandler = nullptr;
        window_->keyHandler = nullptr;
        window_->exposeHandler = nullptr;
        window_->resizeHandler = nullptr;
        window_->blockedHandler = nullptr;
    }
}

bool ZarvoOpenGLView::hasContext() const { return contextCreated_; }

QWidget* ZarvoOpenGLView::embed(QWidget* parent) {
    QWidget* container = QWidget::createWindowContainer(window_, parent);
    // The container owns the surface from now on; it lives until the document window goes,
    // after this view has let go of it.
    (void)ownedWindow_.release();
    // Once the container deletes the surface, window_ turns null; resetCursor, sizeChanged and
    // mouseEvent test for that.
    QObject::connect(window_, &QObject::destroyed, this, [this] { window_ = nullptr; });
    return container;
}

// Looks the control up by object name among the panel's children; a missing one comes back null,
// and every caller falls back to a default.
template <class T>
T* ZarvoOpenGLView::control(const char* name) const {
    return panel_.findChild<T*>(QString::fromLatin1(name));
}

void ZarvoOpenGLView::zarvoInit() {
    if (initialized_ || released_) return;
    if (!contextCreated_)
        throw VemoError(vrx_Err_GLCantAttachContext, 0, "No OpenGL context for the view", __FILE__, __LINE__);
    // Scene and frame are built in locals and moved in only after both exist, so a throw leaves
    // the members empty.
    auto scene = std::make_unique<ZarvoViewScene>();
    auto frame = std::make_unique<ZarvoViewFrame>(&panel_.palette(), scene->canvas());
    frame->motion.tileWidth = scene->canvas()->width;
    frame->motion.tileHeight = scene->canvas()->height;
    scene_ = std::move(scene);
    frame_ = std::move(frame);
    // The pick callback answers nothing until pickViewport is set below, and again after the
    // teardown clears it.
    frame_->painting.setPickFunction([this](float x, float y) -> std::optional<ZarvoTilePick> {
        if (!pickViewport) return std::nullopt;
        // The pick sees the stored camera; previews of the hand tools are for the render only.
        scene_->placeCamera(frame_->motion.camera);
        VemoPickRequest request;
        ZarvoViewScene::fillPickRequest(request, x, y);
        pickViewport(scene_->viewport(), &request);
        return scene_->tilePickOf(request);
    });
    // Sets width_ and height_ from the window before the render thread first reads them.
    sizeChanged();

    renderContext_ = std::make_unique<ZarvoQtRenderContext>(*context_, *window_);
    auto target = std::make_unique<ZarvoGLRenderTarget>(renderContext_.get());
    ZarvoGLRenderTarget* t = target.get();
    scene_->setRenderTarget(std::move(target));
    // Both callbacks hold the raw target that scene_ owns; the teardown clears them before the
    // scene is reset.
    renderViewport = [t](VemoViewPort* viewport) { t->render_viewport(viewport); };
    pickViewport = [t](VemoViewPort* viewport, VemoPickRequest* request) { t->pick_viewport(viewport, request); };
    // The thread is given renderContext_ and this view; thread_ is declared after renderContext_,
    // so it is destroyed first.
    thread_ = std::make_unique<ZarvoRenderThread>(*renderContext_, *this);
    thread_->setWantedRate(defaultWantedRate);
    readSpeeds();
    frame_->motion.mouseDownFirstDraw = true;
    thread_->start();

    // Both timers are children of the view and go with it.
    mainThreadTimer_ = new QTimer(this);
    mainThreadTimer_->setInterval(20);
    connect(mainThreadTimer_, &QTimer::timeout, this, &ZarvoOpenGLView::mainThreadTimer);
    mainThreadTimer_->start();
    updateUITimer_ = new QTimer(this);
    updateUITimer_->setInterval(200);
    connect(updateUITimer_, &QTimer::timeout, this, &ZarvoOpenGLView::updateUITimer);
    updateUITimer_->start();
    // initialized_ is set only once the thread and timers run, so after a zarvoInit that threw,
    // every slot's early return still holds.
    initialized_ = true;
    resetCursor();
    thread_->setInitialized();
}

void ZarvoOpenGLView::stopAndReleaseAll() {
    if (released_) return;
    // Set first so a second call, and every slot that checks it, does nothing from here on, even
    // when the stop below fails.
    released_ = true;
    if (mainThreadTimer_) mainThreadTimer_->stop();
    if (updateUITimer_) updateUITimer_->stop();
    // The order matters. The mirror lets go while the canvases and context still exist. The
    // callbacks that point into the scene's target go next, and the scene that owns the target
    // goes last.
    auto release = [this] {
        // The mirror's textures of this view go while its canvases and the context are here.
        ZarvoMirror::viewGoes(*this);
        renderViewport = nullptr;
        pickViewport = nullptr;
        frame_.reset();
        scene_.reset();
        if (releasedHook) releasedHook();
    };
    // With a thread, the release runs as its last job there; without one (zarvoInit never got as
    // far as making it), it runs here. A failed stop is logged, not rethrown.
    if (thread_) {
        try {
            thread_->stop(release);
        } catch (const std::exception& e) {
            qWarning("Zarvo: the painting view's teardown failed: %s", e.what());
        }
    } else {
        release();
    }
}

void ZarvoOpenGLView::flushCanvasGLTexture() {
    if (!scene_ || !scene_->canvas()) return;
    scene_->canvas()->delete_imp_slaves();
    scene_->crossCanvas()->delete_imp_slaves();
    scene_->bufferBorderCanvas()->delete_imp_slaves();
}

void ZarvoOpenGLView::setFront(bool front) { front_ = front; }

// --- Speeds ----------------------------------------------------------------------------------

void ZarvoOpenGLView::readRotation() {
    const auto* rotation = control<ZarvoFloatSlider>("rotationSpeedSlider");
    const auto* fps = control<ZarvoFloatSlider>("fpsSlider");
    const float v = rotation ? float(rotation->floatValue()) : 0.0f;
    double f = fps ? fps->floatValue() : 1.0;
    // !(f >= 0.01) also catches NaN, so the factor handed on is never zero, negative or NaN.
    if (!(f >= 0.01)) f = 0.01;
    {
        ZarvoRenderLockGuard guard(renderLock());
        // A typed speed reaches the slider unclamped; the view runs with it held.
        frame_->motion.rotationSpeed = ZarvoViewMotion::heldRotationSpeed(v * degreesToRadians);
    }
    thread_->setFpsFactor(f);
}

void ZarvoOpenGLView::readScroll() {
    const auto* scroll = control<ZarvoFloatSlider>("scrollSpeedSlider");
    ZarvoRenderLockGuard guard(renderLock());
    frame_->motion.scrollSpeed = ZarvoViewMotion::heldScrollSpeed(scroll ? float(scroll->floatValue()) : 0.0f);
}

void ZarvoOpenGLView::readScale() {
    const auto* scale = control<ZarvoFloatSlider>("scaleSpeedSlider");
    // The scale fields hold percentages: 150 gives a limit of 1.5.
    const float start = float(fieldNumber(control<QLineEdit>("scaleStartTextField")) / 100);
    const float end = float(fieldNumber(control<QLineEdit>("scaleEndTextField")) / 100);
    ZarvoRenderLockGuard guard(renderLock());
    frame_->motion.scaleSpeed = scale ? float(scale->floatValue()) : 0.0f;
    frame_->motion.setScaleLimits(start, end);
}

void ZarvoOpenGLView::readSpeeds() {
    readRotation();
    readScroll();
    readScale();
    const auto* pingpong = control<QCheckBox>("scalePingpongCheckbox");
    ZarvoRenderLockGuard guard(renderLock());
    frame_->motion.scalePingpongReverse = 1.0f;
    frame_->motion.scalePingpong = pingpong && pingpong->isChecked();
}

void ZarvoOpenGLView::rotationSpeedChanged() {
    if (!initialized_ || released_) return;
    readRotation();
    emit infoTextChanged(infoText());
    emit edited();
}

void ZarvoOpenGLView::scrollSpeedChanged() {
    if (!initialized_ || released_) return;
    readScroll();
    emit infoTextChanged(infoText());
    emit edited();
}

void ZarvoOpenGLView::scaleSpeedChanged() {
    if (!initialized_ || released_) return;
    readScale();
    emit infoTextChanged(infoText());
    emit edited();
}

void ZarvoOpenGLView::updateRotationValues() { rotationSpeedChanged(); }
void ZarvoOpenGLView::updateScrollValues() { scrollSpeedChanged(); }
void ZarvoOpenGLView::updateScaleValues() { scaleSpeedChanged(); }

void ZarvoOpenGLView::stopRotation() {
    if (!initialized_ || released_) return;
    {
        ZarvoRenderLockGuard guard(renderLock());
        frame_->motion.rotationSpeed = 0.0f;
    }
    emit infoTextChanged(infoText());
    emit edited();
}

void ZarvoOpenGLView::stopScroll() {
    if (!initialized_ || released_) return;
    {
        ZarvoRenderLockGuard guard(renderLock());
        frame_->motion.scrollSpeed = 0.0f;
    }
    emit infoTextChanged(infoText());
    emit edited();
}

void ZarvoOpenGLView::stopScale() {
    if (!initialized_ || released_) return;
    {
        ZarvoRenderLockGuard guard(renderLock());
        frame_->motion.scaleSpeed = 0.0f;
    }
    emit infoTextChanged(infoText());
    emit edited();
}

void ZarvoOpenGLView::updateManuallySetValues(QWidget* field) {
    if (!initialized_ || released_ || !field) return;
    const QString name = field->objectName();
    const double value = fieldNumber(qobject_cast<QLineEdit*>(field));
    {
        ZarvoRenderLockGuard guard(renderLock());
        ZarvoViewMotion& m = frame_->motion;
        // A number too large for the camera would carry infinity into the realignment and the
        // matrices: such a value is not taken.
        if (name == "manuallySetXTextField") {
            // Percent of the tile: 25 with a 512-pixel tile puts the camera at x 128.
            const float x = float(value / 100 * m.tileWidth);
            if (!std::isfinite(x)) return;
            m.camera.x = x;
            m.realignViewPort();
        } else if (name == "manuallySetYTextField") {
            const float y = float(value / 100 * m.tileHeight);
            if (!std::isfinite(y)) return;
            m.camera.y = y;
            m.realignViewPort();
        } else if (name == "manuallySetAngleTextField") {
            // The field's degrees are negated into the camera's radians: 90 gives about -1.5708.
            const float a = -float(value) * degreesToRadians;
            if (!std::isfinite(a)) return;
            m.camera.anglez = a;
        } else if (name == "manuallySetZoomTextField") {
            // Percent of zSpan above zFar, then clamped between zFar and zNear: 0 lands exactly on
            // zFar.
            const float z = float(value / 100 * ZarvoViewMotion::zSpan + ZarvoViewMotion::zFar);
            if (!std::isfinite(z)) return;
            m.camera.z = std::fmin(std::fmax(z, ZarvoViewMotion::zFar), ZarvoViewMotion::zNear);
        } else {
            // An unknown field changes nothing and does not mark the document edited; the guard
            // unlocks on every return.
            return;
        }
    }
    emit edited();
}

void ZarvoOpenGLView::resetAnimVectors() {
    if (!initialized_ || released_) return;
    {
        ZarvoRenderLockGuard guard(renderLock());
        // Back to a default camera, then realigned as the X and Y fields do after moving it.
        frame_->motion.camera = ZarvoCamera{};
        frame_->motion.realignViewPort();
    }
    emit edited();
}

void ZarvoOpenGLView::clearBackground() {
    if (!initialized_ || released_) return;
    frame_->painting.clearBackground(panel_.palette().snapshot().clearColor);
    // Runs the tick at once, so the edited flag and the Undo state reach the window without
    // waiting up to 20 ms.
    mainThreadTimer();
}

void ZarvoOpenGLView::pingPongChanged() {
    if (!initialized_ || released_) return;
    const auto* pingpong = control<QCheckBox>("scalePingpongCheckbox");
    {
        ZarvoRenderLockGuard guard(renderLock());
        frame_->motion.scalePingpong = pingpong && pingpong->checkState() != Qt::Unchecked;
    }
    emit edited();
}

void ZarvoOpenGLView::setRecordMode(bool on) {
    // exchange makes the signal fire only on an actual change, even when two threads set the mode.
    if (recordMode_.exchange(on) != on) emit recordModeChanged(on);
}

void ZarvoOpenGLView::undo() {
    if (!initialized_ || released_) return;
    frame_->painting.undo();
    mainThreadTimer();
}

// False before zarvoInit and after the teardown has reset frame_.
bool ZarvoOpenGLView::undoAvailable() const { return frame_ && frame_->painting.undoBufferFilled(); }

void ZarvoOpenGLView::resetAllCursors() { emit toolChanged(); }

void ZarvoOpenGLView::resetCursor() {
    if (!window_) return;
    switch (panel_.palette().currentTool()) {
    case zarvoToolDraw:
    case zarvoToolConnectedDraw:
        window_->setCursor(Qt::CrossCursor);
        break;
    case zarvoToolRotate:
    case zarvoToolScroll:
    case zarvoToolScale:
        // The hand tools show a closed hand while the main thread's mouseIsDown_ says a button is
        // held.
        window_->setCursor(mouseIsDown_ ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
        break;
    default:
        window_->unsetCursor();
        break;
    }
}

// --- Main-thread tick and info line -------------------------------------------------------------

QString ZarvoOpenGLView::infoText() const {
    float rotation = 0.0f;
    if (frame_) {
        ZarvoRenderLockGuard guard(renderLock());
        rotation = frame_->motion.rotationSpeed;
    }
    // Without a thread, the defaults give the figures: rate 0.025 and factor 1 show 40 frames per
    // second.
    const double rate = thread_ ? thread_->wantedRate() : defaultWantedRate;
    const double factor = thread_ ? thread_->fpsFactor() : 1.0;
    const float degreesPerMs = rotation * radiansToDegrees;
    // rotationSpeed is in radians per millisecond, so degrees per ms times 1000 is degrees per
    // second: 0.0005 gives about 28.6.
    const int32_t degrees = vrf_saturate_cast<int32_t>(double(degreesPerMs) * 1000.0);
    // 1/(rate/factor) is the factor divided by the rate: 0.025 with factor 2 gives 80.
    const int32_t fps = vrf_saturate_cast<int32_t>(1.0 / (rate * (1.0 / factor)));
    return QString::asprintf("Size: %d      Degrees Per Sec.: %d    Frames Per Sec.: %d", int(width_.load()),
                             int(degrees), int(fps));
}

void ZarvoOpenGLView::mainThreadTimer() {
    if (!initialized_ || released_) return;
    // Movie frames are recorded here once recording exists.
    if (frame_->painting.takeEdited()) emit edited();
    const bool undo = undoAvailable();
    if (undo != undoShown_) {
        undoShown_ = undo;
        emit undoAvailableChanged(undo);
    }
    // Every second tick while the window stays active, and at the latest two ticks after it
    // became active; a window in the background leaves the palette to the one in front.
    if (keyWindowChanged_.load() && windowIsKey()) {
        pushSettings();
        keyWindowChanged_ = false;
    } else {
        // Setting the flag on every tick that does not push is what makes a window push on its
        // first active tick, and it keeps the pushes alternating while the window stays active.
        keyWindowChanged_ = true;
    }
    const QString info = infoText();
    // Unchanged text is not emitted again.
    if (info != infoShown_) {
        infoShown_ = info;
        emit infoTextChanged(info);
    }
}

void ZarvoOpenGLView::pushSettings() {
    ZarvoPaletteSettings s;
    {
        ZarvoRenderLockGuard guard(renderLock());
        const ZarvoViewMotion& m = frame_->motion;
        s.rotationSpeed = m.rotationSpeed;
        s.scrollSpeed = m.scrollSpeed;
        s.scaleSpeed = m.scaleSpeed;
        s.scaleStart = m.scaleStart;
        s.scaleEnd = m.scaleEnd;
        s.scalePingpong = m.scalePingpong;
    }
    s.fpsFactor = thread_->fpsFactor();
    panel_.showSettings(s);
}

void ZarvoOpenGLView::updateUITimer() {
    // The fields follow the front document whichever window is active, the palette included.
    if (!initialized_ || released_ || !front_) return;
    const int32_t tool = panel_.palette().currentTool();
    double x = 0.0, y = 0.0, t = 0.0, u = 0.0;
    float z = 0.0f, a = 0.0f;
    {
        ZarvoRenderLockGuard guard(renderLock());
        const VemoCanvas* canvas = scene_ ? scene_->canvas() : nullptr;
        if (!canvas) return;
        const ZarvoViewMotion& m = frame_->motion;
        t = double(float(canvas->width));
        u = double(float(canvas->height));
        // The camera wraps on the tile: x 640 on a 512 tile shows 128, that is 25 %; fmod keeps
        // the sign, so negative positions show negative percentages.
        x = std::fmod(double(m.camera.x), t);
        y = std::fmod(double(m.camera.y), u);
        z = m.camera.z;
        a = m.camera.anglez;
        if (tool == zarvoToolScale) {
            // While scaling by hand, the field previews the stored z plus the hand's scale times
            // 200, clamped the way the zoom field clamps.
            z = m.camera.z + m.tempHandScale * 200.0f;
            if (z > ZarvoViewMotion::zNear) z = ZarvoViewMotion::zNear;
            if (z < ZarvoViewMotion::zFar) z = ZarvoViewMotion::zFar;
        }
        // While rotating by hand, the hand's angle is taken off the stored angle to preview it.
        if (tool == zarvoToolRotate && m.mouseIsDown) a = m.camera.anglez - m.handRotate;
    }
    const float degrees = -(a * radiansToDegrees);
    const double angle = std::fmod(double(degrees), 360.0);
    // The inverse of the zoom field: z at zFar shows 0, and z at zFar plus zSpan shows 100.
    const float zoom = (z - ZarvoViewMotion::zFar) * 100.0f / ZarvoViewMotion::zSpan;
    panel_.showCamera(x * 100.0 / t, y * 100.0 / u, angle, double(zoom));
}

// --- Events --------------------------------------------------------------------------------------

void ZarvoOpenGLView::mouseEvent(QMouseEvent* e) {
    // A release the view never heard (Qt gives a window blocked by a question none) must not
    // leave the stroke painting along the pointer: a move with no button held, or a new first
    // press, ends it where the mouse was last seen with the button down.
    const bool firstPress = e->type() == QEvent::MouseButtonPress && e->buttons() == e->button();
    if (mouseIsDown_ && (firstPress || (e->type() == QEvent::MouseMove && e->buttons() == Qt::NoButton)))
        endStroke();
    // Positions go to device pixels to match width_ and height_: a logical x of 100 at ratio 2
    // becomes 200.
    const qreal ratio = window_ ? window_->devicePixelRatio() : 1.0;
    const QPointF local = e->position() * ratio;
    const QPointF global = e->globalPosition() * ratio;
    VemoLnxHostEventSource& host = hostEventSource();
    host.set_mouse(vrf_saturate_cast<int32_t>(global.x()), vrf_saturate_cast<int32_t>(global.y()),
                   vrf_saturate_cast<int32_t>(local.x()), vrf_saturate_cast<int32_t>(local.y()));
    host.set_modifiers(hostModifiers(e->modifiers()));
    // The engine sees a button as held while any button is.
    host.set_button(e->buttons() != Qt::NoButton);

    ZarvoMouseKind kind = ZarvoMouseKind::move;
    // A press counts as the first only when no other button is held, and a release only when it
    // leaves none, so a chord of buttons makes one stroke.
    if (firstPress) {
        kind = ZarvoMouseKind::press;
        mouseIsDown_ = true;
    } else if (e->type() == QEvent::MouseButtonRelease && e->buttons() == Qt::NoButton) {
        kind = ZarvoMouseKind::release;
        mouseIsDown_ = false;
    }
    lastLocal_ = local;
    lastGlobal_ = global;
    // Events after the teardown still update the host source but reach no queue.
    if (thread_ && !released_)
        thread_->mouseQueue().push(kind, local.x(), local.y(), global.x(), global.y(), panel_.palette().currentTool());
    if (kind != ZarvoMouseKind::move) resetCursor();
}

void ZarvoOpenGLView::endStroke() {
    if (!mouseIsDown_) return;
    // Cleared before the push, so a second call does nothing.
    mouseIsDown_ = false;
    if (thread_ && !released_)
        thread_->mouseQueue().push(ZarvoMouseKind::release, lastLocal_.x(), lastLocal_.y(), lastGlobal_.x(),
                                   lastGlobal_.y());
    resetCursor();
}

void ZarvoOpenGLView::letGoOfInput() {
    endStroke();
    VemoLnxHostEventSource& host = hostEventSource();
    host.set_button(false);
    // An empty key map drops every key the engine took as held.
    host.set_key_map({});
    host.set_modifiers(0);
}

void ZarvoOpenGLView::keyEvent(QKeyEvent* e) {
    VemoLnxHostEventSource& host = hostEventSource();
    host.set_modifiers(hostModifiers(e->modifiers()));
    // Keys are identified by the native X11 keycode; one the table does not know is dropped, after
    // the modifiers have been updated.
    const int code = VemoLnxKeyTable::code_from_x11_keycode(int(e->nativeScanCode()));
    if (code == VemoLnxKeyTable::no_key) return;
    uint8_t character = 0;
    const QString text = e->text();
    // Only a single character below 256 is passed on; anything else gives character 0.
    if (text.size() == 1 && text[0].unicode() < 256) character = uint8_t(text[0].unicode());
    host.key(uint8_t(code), character, e->type() == QEvent::KeyPress, e->isAutoRepeat());
}

void ZarvoOpenGLView::exposeChanged(bool exposed) {
    exposed_ = exposed;
    // The window system wants the picture again: one render without a step.
    if (exposed && initialized_ && !released_ && thread_) (void)thread_->redraw();
}

void ZarvoOpenGLView::sizeChanged() {
    if (!window_) return;
    const QSize size = window_->deviceSize();
    // Device pixels, stored in atomics that the render thread reads.
    width_ = size.width();
    height_ = size.height();
    if (initialized_ && !released_) {
        const QString info = infoText();
        // infoShown_ is set together with the emit, so the next tick does not send the same text
        // again.
        infoShown_ = info;
        emit infoTextChanged(info);
    }
}

// --- Frame (render thread, renderLock held, context current) -----------------------------------

void ZarvoOpenGLView::periodical(const std::vector<ZarvoMouseEvent>& input) {
    if (!scene_) return;
    // A document just read or reverted: its tile and values first, then the palette shows them.
    if (ZarvoDocument* document = document_.load()) {
        if (const std::optional<double> factor = document->handOver(*scene_->canvas(), frame_->motion)) {
            thread_->setFpsFactor(*factor);
            keyWindowChanged_ = true;
        }
    }
    // The size is read once, so the scene and the motion get the same pair even if a resize lands
    // in between.
    const int w = width_, h = height_;
    scene_->setViewSize(w, h);
    frame_->motion.viewWidth = float(w);
    frame_->motion.viewHeight = float(h);
    // The first pick of a context makes the OpenGL driver set up its selection path, which can
    // take a tenth of a second or more. Made here at the view's first frame, it no longer stalls
    // the first frame of the first stroke, while the mouse moves on and leaves a gap after the
    // stroke's first dab.
    if (!pickPrepared_ && pickViewport) {
        pickPrepared_ = true;
        scene_->placeCamera(frame_->motion.camera);
        VemoPickRequest request;
        ZarvoViewScene::fillPickRequest(request, float(w) * 0.5f, float(h) * 0.5f);
        pickViewport(scene_->viewport(), &request);
        ++picksPrepared_;
    }
    // A movie frame steps the animation by one frame of the movie whatever the factor: the
    // movie plays it at the speed the view shows it.
    const float dt = ZarvoViewMotion::frameStep(thread_->wantedRate(), recordMode() ? 1.0 : thread_->fpsFactor());
    frame_->periodical(dt, input.data(), input.size());
}

void ZarvoOpenGLView::render() {
    if (!scene_) return;
    // The mirror draws first; what it changes (overlays, bounds, camera) is set again below.
    ZarvoMirror::mirrorRenderView(*this);
    const ZarvoPaletteSnapshot s = panel_.palette().snapshot();
    scene_->showOverlays(s.cross, s.buffer);
    scene_->setViewSize(width_, height_);
    // The render shows the hand tools' preview angle and zoom. The stored camera is put back
    // afterwards, so picks and the next frame start from it.
    ZarvoCamera shown = frame_->motion.camera;
    shown.anglez = frame_->motion.previewAngleZ();
    shown.z = frame_->motion.previewZ();
    scene_->placeCamera(shown);
    scene_->world()->update_logic();
    if (renderViewport) renderViewport(scene_->viewport());
    scene_->placeCamera(frame_->motion.camera);
}
