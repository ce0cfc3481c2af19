// VemoLnxGLRtgRenderTarget: the platform half of an OpenGL render target: its context on the
// window's SDL window, and which context a target last made current on each thread. It draws
// the window's menu bar and open menu into its frames and, when they change between frames,
// over the last frame it kept, always with its own context.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/VemoRetarget.h"
#include "OS/Linux/Platform/VemoLnxGL.h"
#include "OS/Linux/Platform/VemoLnxSDLWindow.h"

class VemoLnxGLRtgRenderTarget : public VemoRetarget, public VemoLnxSDLWindow::Presenter {
public:
    VemoLnxGLRtgRenderTarget() : VemoRetarget(vrx_Rtg_GLRenderTarget) {}
    // Deletes the context (see destroy_context).
    ~VemoLnxGLRtgRenderTarget() override;

    // Makes the context on the window when there is none (48 or 49 leave none), then makes it
    // current as make_current does (50 while that fails; the next call tries again).
    void prepare(SDL_Window* on_window, const VemoLnxGLAttributes& attributes);
    // Makes the context current on this thread unless this thread's record names it already
    // and the window system has it current still.
    // Nothing without a context.
    void make_current();
    // Draws the window's bar and overlay into the back buffer and shows it.
    void swap();
    void present_pictures(bool must_show) override;
    void presenter_detached() override;
    // Finishes and deletes the context, made current first; clears this thread's record when
    // it named the context. Never raises.
    void destroy_context() noexcept;
    bool has_context() const { return context != nullptr; }

    // The colour sizes by the display's pixel depth (5-5-5-0 up to 16 bits, else 8-8-8-8), the
    // depth size by the z-buffer flags, double buffered.
    static VemoLnxGLAttributes attributes_for(int32_t pixel_depth, uint16_t zbuffer_flags);
    // The first flag present in the order 2, 8, 4, 16, 1 gives 16, 32, 24, 64, 8 bits; none 0.
    static int32_t depth_size_for(uint16_t zbuffer_flags);
    // The context a GL render target last made current on the calling thread; null when none.
    static VemoLnxGL::Context current_context();

    VemoLnxGL::Context context = nullptr;
    SDL_Window* window = nullptr;  // the window it was last made current on

private:
    // A context is current per thread, so the record is too. Each context gets a serial of its
    // own, so that a record left on another thread never names a newer context at the same
    // address.
    struct Record {
        uint64_t serial = 0;
        VemoLnxGL::Context context = nullptr;
    };
    static Record& record();
    // Draws in the window's system window from now on; null for none.
    void present_on(VemoLnxSDLWindow* system);
    uint64_t serial_ = 0;
    VemoLnxSDLWindow* presented_ = nullptr;
    // The last frame drawn while the window kept frames, without the window's pictures (rows
    // bottom-up, as OpenGL reads them); empty once a frame was drawn without keeping.
    std::vector<uint8_t> last_frame_;
    int32_t last_width_ = 0, last_height_ = 0;
};
