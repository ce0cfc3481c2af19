// VemoPureGLRenderTarget: the OpenGL render target of a host that owns its OpenGL context (a
// view of an application framework, not an engine window). It has no renderer, no window and
// no context of its own: the host calls render_viewport or pick_viewport for one viewport, and
// a subclass supplies the context through set_context, enter_context and exit_context.
//
// Contract for subclasses:
// - enter_context and exit_context bracket every use of OpenGL by the target and its slaves
//   (renders, picks, texture uploads and deletions). They nest: call this class's versions
//   (which count the depth in context_depth) and act only at the outermost level.
// - The outermost exit_context releases the context, so that another thread can take it: a GLX
//   or EGL context is current in one thread only. A subclass that keeps its context current on
//   its own thread, and renders only there, may leave it current instead.
// - A subclass that serialises threads locks in enter_context (a recursive lock, since the
//   bracket nests) and unlocks in exit_context.
// - Its destructor calls release_gl_objects(), so that the textures go in its own context and
//   the deleter needs no context of its own. Without that call, this class's destructor deletes
//   them in whatever context the deleter made current.
#pragma once

#include "Graphics/Renderers/VemoGLRenderTarget.h"

class VemoGLRenderPort;
class VemoLifeGuard;
class VemoPickRequest;
class VemoViewPort;

class VemoPureGLRenderTarget : public VemoGLRenderTarget {
public:
    // Makes the target's one port, which never flushes: the host flushes or swaps its buffer.
    VemoPureGLRenderTarget();
    // Deletes the slaves that release_gl_objects left, inside this class's own bracket (which
    // makes no context current); then the base deletes the port.
    ~VemoPureGLRenderTarget() override;

    // set_context; the window is ignored.
    void prepare_context(VemoWindow* window) override;
    // Nothing here: a subclass makes the host's context current.
    void set_context() override;
    // Count the bracket's depth; a subclass adds its lock and its context.
    void enter_context() override;
    void exit_context() override;
    // The pick being served by pick_viewport; null otherwise.
    VemoPickRequest* get_pick_mode() override;
    void init_retarget() override;
    void flip_buffers() override;

    // Draws the viewport's world into the host's context at the viewport's bounds. The
    // viewport's drawing is program code: it may raise, draw again, or delete the viewport or
    // this target, after which neither is touched (the host that deleted the target inside its
    // frame closes what the target's bracket opened).
    virtual void render_viewport(VemoViewPort* viewport);
    // Renders the viewport in picking mode for the request, then lets the viewport choose the
    // nearest hit. The request's earlier results and nearest hit are dropped first. Whatever
    // is raised, the target's and the viewport's requests are what they were before (null, but
    // for a frame drawn within another), OpenGL draws (not selects) and the bracket is closed. An element deleted during the pick is named by no
    // result and is not the nearest; a viewport deleted during it leaves the request empty.
    virtual void pick_viewport(VemoViewPort* viewport, VemoPickRequest* request);
    virtual void set_pick_mode(VemoPickRequest* request);

    // Deletes the target's OpenGL slaves (canvas textures, display lists) inside its own,
    // virtual, set_context and enter_context ... exit_context. A subclass calls it from its
    // destructor, while its own bracket still runs. Raises what set_context or enter_context
    // raise, before anything is deleted.
    void release_gl_objects();

    VemoPickRequest* pick_request = nullptr;  // non-null only while pick_viewport renders
    VemoGLRenderPort* port;                   // in the port list, which owns it

private:
    // The steps both frames share, from prepare_first_render to the end of the port's frame. The
    // guards tell whether the viewport's drawing deleted this target or the viewport.
    void run_frame(VemoViewPort* viewport, VemoPickRequest* request, const VemoLifeGuard& alive,
                   const VemoLifeGuard& viewport_alive);
};
