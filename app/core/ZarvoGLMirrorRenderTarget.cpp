/*
 * Makes the mirror's OpenGL context current before its work and raises a VemoError when it cannot
 * be; a null context is skipped.
 */
#include "core/ZarvoGLMirrorRenderTarget.h"

#include "Core/VemoError.h"
#include "core/ZarvoRenderContext.h"

ZarvoGLMirrorRenderTarget::ZarvoGLMirrorRenderTarget(ZarvoRenderContext* c) : context(c) {}

void ZarvoGLMirrorRenderTarget::set_context() {
    if (context && !context->makeCurrent())
        throw VemoError(vrx_Err_GLCantAttachContext, 0, "The mirror's OpenGL context cannot be made current",
                        __FILE__, __LINE__);
}
