// What the software renderer does with its offscreen buffer every frame, on 1024 x 768: the
// clear (fill) at 32 and 16 bits against std::fill_n of the same pixel over the same rows, and
// the copy into a window (draw, under SDL's dummy driver) against a bare SDL blit and update of
// the same pixels. Each Vemo figure first checks its result.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Application/VemoSingleWindow.h"
#include "Graphics/Core/VemoRGBColor.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"
#include "OS/Linux/Engines/VemoLnxVideoEngine.h"
#include "OS/Linux/Graphics/Core/VemoLnxOffscreenBuffer.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"

namespace {

constexpr VemoLong kWidth = 1024;
constexpr VemoLong kHeight = 768;

// Selects SDL's dummy video driver before the engine and window are made, so the window needs no
// display; setup() builds it once as a function-local static, and every benchmark in this file
// shares the same engine and 1024 x 768 window.
struct Setup {
    Setup() {
        VemoLnxSDL::choose_video_driver("dummy");
        engine = std::make_unique<VemoLnxVideoEngine>(nullptr, vrx_Engine_Platform);
        window = std::make_unique<VemoSingleWindow>(nullptr, true, false);
        window->set_size(int16_t(kWidth), int16_t(kHeight));
    }
    std::unique_ptr<VemoLnxVideoEngine> engine;
    std::unique_ptr<VemoSingleWindow> window;
};

Setup& setup() {
    static Setup s;
    return s;
}

// Keeps the buffer locked for as long as it lives and reads the pixel base and row stride once;
// callers step from row to row by rowbytes rather than by kWidth times the pixel size.
struct Pixmap {
    explicit Pixmap(VemoOffscreenBuffer& b) : buffer(b) {
        buffer.lock();
        buffer.get_pixmap(base, rowbytes);
    }
    ~Pixmap() { buffer.unlock(); }
    VemoOffscreenBuffer& buffer;
    void* base = nullptr;
    VemoLong rowbytes = 0;
};

// Compares every pixel of the kWidth x kHeight area with value and returns false at the first
// mismatch; memcpy reads each T without relying on the row pointer's alignment.
template <class T>
bool all_equal(VemoOffscreenBuffer& buffer, T value) {
    Pixmap p(buffer);
    for (VemoLong y = 0; y < kHeight; ++y) {
        const auto* row = static_cast<const uint8_t*>(p.base) + y * p.rowbytes;
        for (VemoLong x = 0; x < kWidth; ++x) {
            T v;
            std::memcpy(&v, row + x * VemoLong(sizeof(T)), sizeof(T));
            if (v != value) return false;
        }
    }
    return true;
}

// One untimed fill is checked first, and a wrong result marks the state skipped before the loop;
// expected is the pixel the caller gives for this format and colour.
template <class T>
void fill_vemo(benchmark::State& state, vrx_OffscreenBufferPixelFormat format, T expected) {
    VemoLnxOffscreenBuffer buffer(setup().engine.get(), kWidth, kHeight, format);
    const VemoRGBColor color{0x1234, 0xABCD, 0xFFFF};
    buffer.fill(color, nullptr);
    if (!all_equal<T>(buffer, expected)) state.SkipWithError("wrong pixels");
    for (auto _ : state) {
        buffer.fill(color, nullptr);
        benchmark::ClobberMemory();
    }
}

// The Pixmap holds the lock across the whole loop, so locking is not timed, and each row is filled
// on its own because rows are stepped by rowbytes.
template <class T>
void fill_reference(benchmark::State& state, vrx_OffscreenBufferPixelFormat format, T value) {
    VemoLnxOffscreenBuffer buffer(setup().engine.get(), kWidth, kHeight, format);
    Pixmap p(buffer);
    for (auto _ : state) {
        for (VemoLong y = 0; y < kHeight; ++y)
            std::fill_n(reinterpret_cast<T*>(static_cast<uint8_t*>(p.base) + y * p.rowbytes), kWidth, value);
        benchmark::ClobberMemory();
    }
}

void BM_Fill32_Vemo(benchmark::State& state) {
    fill_vemo<uint32_t>(state, vrx_Offscreen32, 0x0012ABFFu);
}
void BM_Fill32_FillN(benchmark::State& state) {
    fill_reference<uint32_t>(state, vrx_Offscreen32, 0x0012ABFFu);
}
void BM_Fill16_Vemo(benchmark::State& state) {
    fill_vemo<uint16_t>(state, vrx_Offscreen16, uint16_t(0x0ABF));
}
void BM_Fill16_FillN(benchmark::State& state) {
    fill_reference<uint16_t>(state, vrx_Offscreen16, uint16_t(0x0ABF));
}

// Checks the draw before timing: the window surface must be kWidth wide, and its first pixel must
// read back as 0xFF, 0x80, 0 through SDL_GetRGB, which is the top byte of each 16-bit component.
void BM_Draw32_Vemo(benchmark::State& state) {
    VemoLnxOffscreenBuffer buffer(setup().engine.get(), kWidth, kHeight, vrx_Offscreen32);
    buffer.fill(VemoRGBColor{0xFFFF, 0x8000, 0}, nullptr);
    VemoSingleWindow& window = *setup().window;
    buffer.draw(&window, 0, 0);
    SDL_Surface* surface = SDL_GetWindowSurface(window.retarget->sdl_window());
    Uint8 r = 0, g = 0, b = 0;
    Uint32 first = 0;
    std::memcpy(&first, surface->pixels, 4);
    SDL_GetRGB(first, surface->format, &r, &g, &b);
    if (surface->w != kWidth || r != 0xFF || g != 0x80 || b != 0) state.SkipWithError("wrong pixels");
    for (auto _ : state) buffer.draw(&window, 0, 0);
}

// The SDL surface wraps the buffer's own pixels rather than a copy, so p must stay locked until
// SDL_FreeSurface; with blending set to none the blit is a straight copy, followed by an update of
// the same rectangle.
void BM_Draw32_SDLBlit(benchmark::State& state) {
    VemoLnxOffscreenBuffer buffer(setup().engine.get(), kWidth, kHeight, vrx_Offscreen32);
    buffer.fill(VemoRGBColor{0xFFFF, 0x8000, 0}, nullptr);
    Pixmap p(buffer);
    SDL_Window* window = setup().window->retarget->sdl_window();
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(p.base, kWidth, kHeight, 32, p.rowbytes, SDL_PIXELFORMAT_RGB888);
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    for (auto _ : state) {
        SDL_Surface* target = SDL_GetWindowSurface(window);
        SDL_Rect place{0, 0, kWidth, kHeight};
        SDL_BlitSurface(source, nullptr, target, &place);
        SDL_UpdateWindowSurfaceRects(window, &place, 1);
    }
    SDL_FreeSurface(source);
}

}  // namespace

// Each Vemo figure is registered just before its reference, in the default time unit.
BENCHMARK(BM_Fill32_Vemo);
BENCHMARK(BM_Fill32_FillN);
BENCHMARK(BM_Fill16_Vemo);
BENCHMARK(BM_Fill16_FillN);
BENCHMARK(BM_Draw32_Vemo);
BENCHMARK(BM_Draw32_SDLBlit);
