/*
 * A native OpenGL window that only passes its events on to optional callbacks. The mouse handler
 * gets press, move and release alike, and the key handler gets press and release. An unset
 * callback drops the event.
 */
#include "qt/ZarvoGLWindow.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cmath>

ZarvoGLWindow::ZarvoGLWindow(QWindow* parent) : QWindow(parent) {
    setSurfaceType(QSurface::OpenGLSurface);
}

QSize ZarvoGLWindow::deviceSize() const {
    const qreal ratio = devicePixelRatio();
    // Each side is rounded on its own: 101 logical pixels at a ratio of 1.5 give 151.5, which
    // becomes 152.
    return QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
}

bool ZarvoGLWindow::event(QEvent* event) {
    // The blocked handler runs first, and the event still goes on to QWindow.
    if (event->type() == QEvent::WindowBlocked && blockedHandler) blockedHandler();
    return QWindow::event(event);
}

void ZarvoGLWindow::exposeEvent(QExposeEvent*) {
    if (exposeHandler) exposeHandler(isExposed());
}

void ZarvoGLWindow::resizeEvent(QResizeEvent*) {
    if (resizeHandler) resizeHandler();
}

void ZarvoGLWindow::mousePressEvent(QMouseEvent* event) {
    if (mouseHandler) mouseHandler(event);
}

void ZarvoGLWindow::mouseMoveEvent(QMouseEvent* event) {
    if (mouseHandler) mouseHandler(event);
}

void ZarvoGLWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (mouseHandler) mouseHandler(event);
}

void ZarvoGLWindow::keyPressEvent(QKeyEvent* event) {
    if (keyHandler) keyHandler(event);
}

void ZarvoGLWindow::keyReleaseEvent(QKeyEvent* event) {
    if (keyHandler) keyHandler(event);
}
