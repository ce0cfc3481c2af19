// ZarvoQtRenderContext: a painting view's QOpenGLContext and its surface as the view's render
// thread uses them. The context is made on the main thread, taken by the render thread for its
// whole life (current there only) and handed back when the thread ends.
#pragma once

#include "core/ZarvoRenderContext.h"

class QOpenGLContext;
class QSurface;
class QThread;

class ZarvoQtRenderContext final : public ZarvoRenderContext {
public:
    // Main thread, with `context` created and current nowhere. The context lets go of the main
    // thread here, so that the render thread can take it; both must outlive this object.
    ZarvoQtRenderContext(QOpenGLContext& context, QSurface& surface);

    void attach() override;
    bool makeCurrent() override;
    void doneCurrent() override;
    void swapBuffers() override;
    void detach() override;
    // Not current any more, and the context belongs to no thread, so that the next thread to use
    // it takes it (a context handed from one render thread to another).
    void letGo();

    QOpenGLContext& context() const { return context_; }

private:
    QOpenGLContext& context_;
    QSurface& surface_;
    QThread* home_;
};
