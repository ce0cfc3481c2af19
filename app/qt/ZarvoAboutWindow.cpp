#include "qt/ZarvoAboutWindow.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegion>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <memory>
// Last: Xlib's macros would clash with Qt's names.
#include <X11/Xlib.h>

namespace {

// An xcb reply, freed with free().
template <typename Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

QNativeInterface::QX11Application* x11() {
    return qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

// Whether a compositing manager runs on the screen Zarvo opened: it owns that screen's selection.
// Off X11, and where the server does not answer, the windows are taken as composited.
bool compositing() {
    QNativeInterface::QX11Application* const x = x11();
    xcb_connection_t* const c = x != nullptr ? x->connection() : nullptr;
    if (c == nullptr) return true;
    const QByteArray name = ZarvoAboutWindow::compositorSelection();
    const XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr),
        &std::free);
    if (!atom) return true;
    const XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr), &std::free);
    return !owner || owner->owner != XCB_NONE;
}

}  // namespace

ZarvoAboutWindow::ZarvoAboutWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName("aboutPanel");
    setWindowTitle(tr("About Zarvo"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(460, 260);
    setToolTip(tr("Click to close"));
}

QByteArray ZarvoAboutWindow::compositorSelection() {
    QNativeInterface::QX11Application* const x = x11();
    if (x == nullptr || x->connection() == nullptr) return {};
    const int screen = x->display() != nullptr ? DefaultScreen(x->display()) : 0;
    return "_NET_WM_CM_S" + QByteArray::number(screen);
}

QRectF ZarvoAboutWindow::card() const { return QRectF(rect()).adjusted(6, 6, -6, -6); }

void ZarvoAboutWindow::shapeForScreen() {
    if (compositing()) {
        clearMask();
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(card(), 22, 22);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void ZarvoAboutWindow::showPanel() {
    if (!isVisible()) {
        // A compositing manager may have started or stopped since it was last shown.
        shapeForScreen();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - rect().center());
        }
    }
    show();
    raise();
}

void ZarvoAboutWindow::showInFront(QWidget* window) {
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    window->show();
    window->raise();
    // It takes the keyboard, as a message shown later does when the window manager gives it the
    // focus: at launch the palette asks for the focus once it is mapped, and a message shown
    // with it would otherwise stand in front without it.
    window->activateWindow();
    // The palette's own request may reach the window manager after this one (on a busy machine
    // it is mapped later): the first window of ours to take the keyboard before the message ever
    // had it gives it back, once. A user's choice after that stands.
    auto watch = std::make_shared<QMetaObject::Connection>();
    *watch = QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, window,
                              [window, watch](QWindow* focus) {
                                  if (focus == nullptr) return;
                                  QObject::disconnect(*watch);
                                  if (focus == window->windowHandle()) return;
                                  window->raise();
                                  window->activateWindow();
                              });
}

void ZarvoAboutWindow::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (hideWithClick_) hide();
}

void ZarvoAboutWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = this->card();
    QPainterPath shape;
    shape.addRoundedRect(card, 22, 22);
    QLinearGradient back(card.topLeft(), card.bottomRight());
    back.setColorAt(0, QColor(24, 26, 38, 235));
    back.setColorAt(1, QColor(48, 30, 60, 235));
    p.fillPath(shape, back);

    // A few turning dabs: the picture of what Zarvo does.
    const QPointF centre(card.left() + 96, card.center().y());
    for (int i = 0; i < 18; ++i) {
        const double a = i * 0.6;
        const double r = 14 + i * 3.2;
        const QPointF at(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
        QRadialGradient dab(at, 8 + i * 0.6);
        dab.setColorAt(0, QColor::fromHsvF(std::fmod(0.55 + i * 0.025, 1.0), 0.7, 1.0, 0.9));
        dab.setColorAt(1, QColor(0, 0, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(dab);
        p.drawEllipse(at, 8 + i * 0.6, 8 + i * 0.6);
    }

    const QRectF text = card.adjusted(190, 40, -20, -30);
    QFont title = font();
    title.setPointSizeF(30);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(text, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Zarvo"));
    QFont body = font();
    body.setPointSizeF(10.5);
    p.setFont(body);
    p.setPen(QColor(220, 220, 235));
    p.drawText(text.adjusted(0, 60, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               tr("Real-time painting on\nan endless, turning plane.\n\nBrevlo\n\nClick to close."));
}
