// ZarvoGLRenderTarget: the render target of a painting view. It draws and picks in the view's
// OpenGL context under the application's render lock: every bracket of OpenGL work takes the
// lock and makes the view's context current when it is not, and leaves it current at the end,
// since the context lives on the view's render thread and is used nowhere else.
#pragma once

#include "Graphics/Renderers/VemoPureGLRenderTarget.h"

class ZarvoRenderContext;

class ZarvoGLRenderTarget : public VemoPureGLRenderTarget {
public:
    // view: the view's context (not owned); may be null, and then the bracket only locks.
    explicit ZarvoGLRenderTarget(ZarvoRenderContext* view);
    // Deletes the target's OpenGL objects in the view's context, under the lock.
    ~ZarvoGLRenderTarget() override;

    // Makes the view's context current unless it is; raises 50 when it cannot be.
    void set_context() override;
    // Takes renderLock (once per call: the lock is recursive), then set_context.
    void enter_context() override;
    // Unlocks renderLock once; the context stays current.
    void exit_context() override;

    ZarvoRenderContext* view;
};
