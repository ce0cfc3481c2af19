// ZarvoRenderContext: what a render thread does with its view's OpenGL context. The view
// implements it over its platform context; tests over a fake that records what happened.
#pragma once

class ZarvoRenderContext {
public:
    virtual ~ZarvoRenderContext() = default;

    // First call on the render thread, before makeCurrent: the context becomes the thread's.
    virtual void attach() {}
    // Makes the context current on the calling thread; true when it is. Called before every
    // frame and job, so it should return at once when the context is current already.
    virtual bool makeCurrent() = 0;
    virtual void doneCurrent() = 0;
    // Shows the frame just rendered.
    virtual void swapBuffers() = 0;
    // Last call on the render thread, after doneCurrent: the context goes back to the thread
    // that made it, which may then make it current itself.
    virtual void detach() {}
};
