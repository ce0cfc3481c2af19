// ZarvoGLMirrorRenderTarget: the render target of the full-screen mirror. It draws into the
// mirror's own OpenGL context, made current at the start of every render and pick. It takes no
// lock: it is used only inside the mirrored view's frame, which holds renderLock already.
#pragma once

#include "Graphics/Renderers/VemoPureGLRenderTarget.h"

class ZarvoRenderContext;

class ZarvoGLMirrorRenderTarget : public VemoPureGLRenderTarget {
public:
    // context: the mirror's context (not owned); may be null, and then nothing is made current.
    explicit ZarvoGLMirrorRenderTarget(ZarvoRenderContext* context = nullptr);

    // Makes the mirror's context current unless it is; raises 50 when it cannot be, so that
    // nothing is drawn into (or deleted from) another context. Whoever deletes the target calls
    // release_gl_objects first, on the thread that may make the context current: the target's
    // textures then go in their own context.
    void set_context() override;

    ZarvoRenderContext* context;
};
