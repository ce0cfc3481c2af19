/*
 * Brackets a view's OpenGL work. enter_context takes renderLock, enters the base bracket and makes
 * the view's context current. exit_context leaves the base bracket and unlocks, with the context
 * left current. The destructor deletes the target's OpenGL objects and reports a failure instead
 * of throwing it.
 */
#include "core/ZarvoGLRenderTarget.h"

#include <cstdio>

#include "Core/VemoError.h"
#include "core/ZarvoProcessState.h"
#include "core/ZarvoRenderContext.h"

ZarvoGLRenderTarget::ZarvoGLRenderTarget(ZarvoRenderContext* v) : view(v) {}

ZarvoGLRenderTarget::~ZarvoGLRenderTarget() {
    try {
        // A destructor must not throw, so a context failure is printed to stderr and any other
        // exception is swallowed.
        release_gl_objects();
    } catch (const VemoError& e) {
        // No context to delete them in: the base deletes them in whatever context is current.
        std::fprintf(stderr, "Zarvo: the view's OpenGL objects were released without its context (error %d)\n",
                     int(e.error_id));
    } catch (...) {
    }
}

void ZarvoGLRenderTarget::set_context() {
    if (view && !view->makeCurrent())
        throw VemoError(vrx_Err_GLCantAttachContext, 0, "The view's OpenGL context cannot be made current",
                        __FILE__, __LINE__);
}

void ZarvoGLRenderTarget::enter_context() {
    renderLock().lock();
    VemoPureGLRenderTarget::enter_context();
    // On failure the base bracket is left and the lock released, in reverse order of taking, so a
    // throwing enter leaves nothing held.
    try {
        set_context();
    } catch (...) {
        VemoPureGLRenderTarget::exit_context();
        renderLock().unlock();
        throw;
    }
}

void ZarvoGLRenderTarget::exit_context() {
    VemoPureGLRenderTarget::exit_context();
    renderLock().unlock();
}
