// Software renderers ready for a port's tests, on two kinds of platform: the real video engine
// under SDL's dummy driver (a window of its own, the renderer chosen by select_renderer through
// the window's link), and the fake engine of a 16- or 32-bit mode whose buffers have padded rows
// between guard bands. Either gives the target, the window, and the pixels of a port's buffer.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Application/VemoSingleWindow.h"
#include "Application/VemoWindow.h"
#include "Core/VemoSupervisor.h"
#include "Engines/VemoRendererDef.h"
#include "Graphics/Core/VemoOffscreenBuffer.h"
#include "Graphics/Renderers/VemoVRXRenderPort.h"
#include "Graphics/Renderers/VemoVRXRenderTarget.h"
#include "Graphics/Renderers/VemoVRXRenderer.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"
#include "OS/Linux/Engines/VemoLnxVideoEngine.h"
#include "OS/SDLVideoDriverTest.h"
#include "fakes/VemoFakePixelVideoEngine.h"

enum class VRXPlatform { DummySDL, Fake16, Fake32 };

inline std::string platform_name(VRXPlatform p) {
    switch (p) {
        case VRXPlatform::DummySDL:
            return "DummySDL";
        case VRXPlatform::Fake16:
            return "Fake16";
        case VRXPlatform::Fake32:
            return "Fake32";
    }
    return "?";
}

class VRXRig {
public:
    virtual ~VRXRig() = default;

    VemoVRXRenderer* renderer() const { return static_cast<VemoVRXRenderer*>(target->renderer); }
    VemoVRXRenderPort* new_port(VemoRect bounds) {
        auto* port = static_cast<VemoVRXRenderPort*>(target->new_port());
        port->set_bounds(bounds);
        return port;
    }
    void set_window(int16_t left, int16_t top, int16_t width, int16_t height) {
        window->left = left;
        window->top = top;
        window->width = width;
        window->height = height;
    }
    // The mode's depth in bits, which chooses the buffers' format.
    int16_t mode_depth() { return engine->get_current_video_mode()->depth; }
    // Every live buffer kept its guard bands (always true for buffers without any).
    virtual bool guards_intact() const { return true; }

    VemoVideoEngine* engine = nullptr;
    VemoWindow* window = nullptr;
    VemoVRXRenderTarget* target = nullptr;
};

// A plain window (no system window) and a fake engine; the renderer is made directly.
class FakeRig : public VRXRig {
public:
    FakeRig(int16_t depth, uint16_t zbuffer_flags) : fake(depth), plain_window(nullptr) {
        engine = &fake;
        window = &plain_window;
        set_window(0, 0, 320, 200);
        owned_renderer = std::make_unique<VemoVRXRenderer>(&fake, nullptr, zbuffer_flags);
        target = static_cast<VemoVRXRenderTarget*>(owned_renderer->new_target());
        target->window = window;
    }
    ~FakeRig() override {
        owned_renderer.reset();
        VemoSupervisor::main_supervisor = nullptr;
    }
    bool guards_intact() const override {
        for (VemoOffscreenBuffer* b : fake.offscreen_buffers)
            if (!static_cast<VemoFakePixelBuffer*>(b)->guards_intact()) return false;
        return true;
    }

    VemoFakePixelVideoEngine fake;
    VemoWindow plain_window;
    std::unique_ptr<VemoVRXRenderer> owned_renderer;
};

// A window of SDL's dummy driver with the platform engine linked to the display's card and the
// software definition selected; the window's link holds the target.
class DummySDLRig : public VRXRig {
public:
    explicit DummySDLRig(uint16_t zbuffer_flags) {
        sdl_window = new VemoSingleWindow(nullptr, true, false);
        window = sdl_window;
        auto* lnx = new VemoLnxVideoEngine(sdl_window, vrx_Engine_Platform);
        engine = lnx;
        sdl_window->link_video_engine(lnx);
        lnx->link(&lnx->video_cards.front());
        VemoRendererDef* software = nullptr;
        for (VemoRendererDef& def : lnx->renderer_defs)
            if (def.type == vrc_RendererSoftware) software = &def;
        EXPECT_NE(software, nullptr);
        if (software == nullptr) return;
        lnx->select_renderer(software, zbuffer_flags);
        target = dynamic_cast<VemoVRXRenderTarget*>(sdl_window->engine_links.front().render_target);
        EXPECT_NE(target, nullptr);
    }
    ~DummySDLRig() override {
        // The window deletes the engines attached to it, and the engine its renderer.
        delete sdl_window;
        VemoSupervisor::main_supervisor = nullptr;
    }

    // The 0x00RRGGBB colour of a pixel of the window's surface.
    uint32_t surface_pixel(int x, int y) {
        SDL_Surface* s = SDL_GetWindowSurface(sdl_window->retarget->sdl_window());
        if (s == nullptr) return 0xFFFFFFFF;
        const uint8_t* p =
            static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
        Uint32 value = 0;
        std::memcpy(&value, p, s->format->BytesPerPixel);
        Uint8 r, g, b;
        SDL_GetRGB(value, s->format, &r, &g, &b);
        return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    }
    // False when the window has no surface.
    bool paint_surface(uint32_t rgb) {
        SDL_Surface* s = SDL_GetWindowSurface(sdl_window->retarget->sdl_window());
        if (s == nullptr) return false;
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, Uint8(rgb >> 16), Uint8(rgb >> 8), Uint8(rgb)));
        return true;
    }

    VemoSingleWindow* sdl_window = nullptr;
};

// Tests that run on every platform kind; the rig is made with the z-buffer flags the test asks.
class VRXPortTest : public SDLVideoDriverTest, public ::testing::WithParamInterface<VRXPlatform> {
protected:
    void SetUp() override {
        if (GetParam() == VRXPlatform::DummySDL) choose_driver("dummy");
    }
    void TearDown() override {
        if (rig_ != nullptr) {
            EXPECT_TRUE(rig_->guards_intact()) << "a write outside the pixels of a buffer";
        }
        rig_.reset();
    }
    VRXRig& rig(uint16_t zbuffer_flags = 2) {
        if (rig_ == nullptr) make_rig(zbuffer_flags);
        return *rig_;
    }
    void make_rig(uint16_t zbuffer_flags) {
        switch (GetParam()) {
            case VRXPlatform::DummySDL:
                rig_ = std::make_unique<DummySDLRig>(zbuffer_flags);
                break;
            case VRXPlatform::Fake16:
                rig_ = std::make_unique<FakeRig>(16, zbuffer_flags);
                break;
            case VRXPlatform::Fake32:
                rig_ = std::make_unique<FakeRig>(32, zbuffer_flags);
                break;
        }
    }
    bool sixteen_bits() { return rig().mode_depth() <= 16; }

    std::unique_ptr<VRXRig> rig_;
};

// One pixel of a port's buffer as its word value (16 or 32 bits).
inline uint32_t buffer_pixel(VemoOffscreenBuffer* buffer, VemoLong x, VemoLong y) {
    buffer->lock();
    void* base = nullptr;
    VemoLong rowbytes = 0;
    buffer->get_pixmap(base, rowbytes);
    const uint8_t* row = static_cast<const uint8_t*>(base) + size_t(y) * size_t(rowbytes);
    uint32_t value = 0;
    if (buffer->pixel_format == vrx_Offscreen16) {
        uint16_t v;
        std::memcpy(&v, row + x * 2, 2);
        value = v;
    } else {
        std::memcpy(&value, row + x * 4, 4);
    }
    buffer->unlock();
    return value;
}

inline void set_buffer_pixel(VemoOffscreenBuffer* buffer, VemoLong x, VemoLong y, uint32_t value) {
    buffer->lock();
    void* base = nullptr;
    VemoLong rowbytes = 0;
    buffer->get_pixmap(base, rowbytes);
    uint8_t* row = static_cast<uint8_t*>(base) + size_t(y) * size_t(rowbytes);
    if (buffer->pixel_format == vrx_Offscreen16) {
        const uint16_t v = uint16_t(value);
        std::memcpy(row + x * 2, &v, 2);
    } else {
        std::memcpy(row + x * 4, &value, 4);
    }
    buffer->unlock();
}

inline void fill_buffer(VemoOffscreenBuffer* buffer, uint32_t value) {
    for (VemoLong y = 0; y < buffer->height; ++y)
        for (VemoLong x = 0; x < buffer->width; ++x) set_buffer_pixel(buffer, x, y, value);
}
