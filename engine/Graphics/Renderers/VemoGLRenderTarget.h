// VemoGLRenderTarget: the render target that draws with OpenGL, into a context of its own on
// its window or, through a subclass, into a host's context. It makes OpenGL render ports,
// records what the driver can do (texture units, rectangle textures, the largest texture),
// keeps the state cache its ports share, and owns the OpenGL slaves made for it (canvas
// textures, display lists). Every use of OpenGL by the target and its slaves is bracketed by
// enter_context and exit_context.
#pragma once

#include <cstdint>

#include "Core/VemoLifeGuard.h"
#include "Core/VemoRect.h"
#include "Core/VemoTypes.h"
#include "Graphics/Renderers/VemoGLRenderState.h"
#include "Graphics/Renderers/VemoRenderTarget.h"

class VemoLnxGLRtgRenderTarget;
class VemoPickRequest;

class VemoGLRenderTarget : public VemoRenderTarget {
public:
    // A stand-alone target: no renderer, no window, no platform half.
    VemoGLRenderTarget();
    // A target of the renderer on its video engine's window, with a platform half.
    explicit VemoGLRenderTarget(VemoRenderer* renderer);
    // Makes its context current, deletes its slaves, then its context.
    ~VemoGLRenderTarget() override;

    VemoRenderPort* new_port() override;
    // enter_context, prepare_context with the window, prepare_first_render, the ports, the
    // swap (not in a pick frame), exit_context; the bracket is closed whatever is raised.
    void render() override;
    // Deletes the slaves and the context; the next render makes a new one.
    void erase_context() override;
    void update_context() override;

    // Makes the context on the window when there is none (48, 49; the next call tries again)
    // and makes it current (50 while that fails). Nothing without a window.
    virtual void prepare_context(VemoWindow* window);
    // Makes the target's context current on this thread unless it already is.
    virtual void set_context();
    // Bracket every use of OpenGL; they nest, and the base counts the depth. A subclass makes
    // its host's context current and locks here.
    virtual void enter_context();
    virtual void exit_context();
    // Both in and out: the texture size to allocate for a picture of this size (powers of two,
    // within the driver's largest). Needs a current context (else 15).
    virtual void check_texture_size(VemoLong& width, VemoLong& height);
    // The pick the frame being rendered serves: the renderer's; null without renderer.
    virtual VemoPickRequest* get_pick_mode();
    virtual void init_retarget();
    // Shows the back buffer; nothing without a context.
    virtual void flip_buffers();
    // The screen area of the renderer's display; false without renderer.
    virtual bool get_video_bounds(VemoRect& bounds);
    // Once per target: reads the texture units and the rectangle extension. Needs a current
    // context (else 15, and the next call reads again).
    virtual void prepare_first_render();

    // For hosts that touched OpenGL between renders: the next begin_render sends every cached
    // value again.
    void resync_state() { state.resync = true; }

    // The driver's largest texture side, lowered to max_texture_size_cap when that is set.
    // Needs a current context (else 15).
    VemoLong get_max_texture_size();
    // Raises 15 unless a context is current on this thread.
    static void require_current_context();

    // The driver's unit count as usable at once: 1 to 4.
    static VemoLong clamp_texture_units(VemoLong reported);
    // Each side at most max, then the smallest power of two not below it, at most max.
    static void fit_texture_size(VemoLong& width, VemoLong& height, VemoLong max);
    // Whether an extension string names a rectangle-texture extension, as a whole token.
    static bool has_rectangle_extension(const char* extensions);
    // Whether it names a provoking-vertex extension, as a whole token.
    static bool has_provoking_vertex_extension(const char* extensions);

    // Opens the bracket at construction and closes it at destruction.
    class ContextScope {
    public:
        explicit ContextScope(VemoGLRenderTarget* target) : target_(target) { target_->enter_context(); }
        ~ContextScope() { target_->exit_context(); }
        ContextScope(const ContextScope&) = delete;
        ContextScope& operator=(const ContextScope&) = delete;

    private:
        VemoGLRenderTarget* target_;
    };

    VemoLnxGLRtgRenderTarget* retarget;  // owned; null for host-context targets
    VemoLong texture_units;              // 1 to 4, read at the first render
    bool first_render;                   // prepare_first_render has not read yet
    bool rectangle_textures;             // the driver has a rectangle-texture extension
    // The driver can give flat primitives their first corner's colour (glProvokingVertex).
    bool first_vertex_colours = false;
    int32_t context_depth;               // open enter_context brackets
    VemoGLRenderState state;             // shared by the ports

    // Tests lower the driver's largest texture side with it; 0 leaves it alone.
    static inline VemoLong max_texture_size_cap = 0;

private:
    // A port's listener may delete the target while it renders.
    VemoLifeGuard* life_frames_ = nullptr;
};
