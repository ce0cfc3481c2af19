#include "qt/ZarvoQtRenderContext.h"

#include <QOpenGLContext>
#include <QSurface>
#include <QThread>

ZarvoQtRenderContext::ZarvoQtRenderContext(QOpenGLContext& context, QSurface& surface)
    : context_(context), surface_(surface), home_(QThread::currentThread()) {
    // Qt refuses to make a context current outside the thread it belongs to, and an object can
    // only be pushed away by its own thread or pulled in when it belongs to none.
    if (context_.thread() == home_) context_.moveToThread(nullptr);
}

void ZarvoQtRenderContext::attach() {
    if (!context_.thread()) context_.moveToThread(QThread::currentThread());
}

bool ZarvoQtRenderContext::makeCurrent() {
    if (QOpenGLContext::currentContext() == &context_ && context_.surface() == &surface_) return true;
    // Teardown on the main thread when no render thread took the context.
    if (!context_.thread()) context_.moveToThread(QThread::currentThread());
    if (context_.thread() != QThread::currentThread()) return false;
    return context_.makeCurrent(&surface_);
}

void ZarvoQtRenderContext::doneCurrent() {
    if (QOpenGLContext::currentContext() == &context_) context_.doneCurrent();
}

void ZarvoQtRenderContext::swapBuffers() {
    context_.swapBuffers(&surface_);
}

void ZarvoQtRenderContext::detach() {
    if (context_.thread() == QThread::currentThread()) context_.moveToThread(home_);
}

void ZarvoQtRenderContext::letGo() {
    doneCurrent();
    if (context_.thread() == QThread::currentThread()) context_.moveToThread(nullptr);
}
