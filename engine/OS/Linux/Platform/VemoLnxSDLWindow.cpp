#include "OS/Linux/Platform/VemoLnxSDLWindow.h"

#include <SDL.h>

#include "OS/Linux/Platform/VemoLnxSDL.h"

namespace {

constexpr const char* owner_key = "VemoWindow";

}  // namespace

VemoLnxSDLWindow::VemoLnxSDLWindow(const Options& options) {
    VemoLnxSDL::start_video();
    // The dummy driver cannot make OpenGL windows, and it loads no OpenGL library either.
    opengl_ = VemoLnxSDL::gl_library_loaded();
    Uint32 flags = options.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (options.borderless) flags |= SDL_WINDOW_BORDERLESS;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (opengl_) flags |= SDL_WINDOW_OPENGL;
    const std::string title = latin1_to_utf8(options.title_latin1);
    window_ = SDL_CreateWindow(title.c_str(), options.left, options.top, options.width, options.height, flags);
    if (window_ == nullptr) VEMO_RAISE_SDL();
    SDL_SetWindowData(window_, owner_key, options.owner);
}

VemoLnxSDLWindow::~VemoLnxSDLWindow() {
    SDL_SetWindowData(window_, owner_key, nullptr);
    SDL_DestroyWindow(window_);
}

void VemoLnxSDLWindow::move(int32_t left, int32_t top) {
    SDL_SetWindowPosition(window_, left, top);
}

void VemoLnxSDLWindow::resize(int32_t width, int32_t height) {
    SDL_SetWindowSize(window_, width, height);
}

void VemoLnxSDLWindow::set_minimum_size(int32_t width, int32_t height) {
    SDL_SetWindowMinimumSize(window_, width, height);
}

void VemoLnxSDLWindow::set_maximum_size(int32_t width, int32_t height) {
    SDL_SetWindowMaximumSize(window_, width, height);
}

void VemoLnxSDLWindow::set_title(const std::string& latin1) {
    SDL_SetWindowTitle(window_, latin1_to_utf8(latin1).c_str());
}

void VemoLnxSDLWindow::show() {
    SDL_ShowWindow(window_);
}

void VemoLnxSDLWindow::hide() {
    SDL_HideWindow(window_);
}

void VemoLnxSDLWindow::raise() {
    SDL_RaiseWindow(window_);
    // Drivers without it (dummy) answer an error; the engine's front window is kept apart.
    SDL_SetWindowInputFocus(window_);
    SDL_ClearError();
}

void VemoLnxSDLWindow::content_bounds(int32_t& left, int32_t& top, int32_t& width, int32_t& height) const {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &w, &h);
    left = x;
    top = y;
    width = w;
    height = h;
}

bool VemoLnxSDLWindow::fill(const std::vector<VemoRect>& rects, uint32_t rgb) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return false;
    const Uint32 pixel = SDL_MapRGB(surface->format, Uint8(rgb >> 16), Uint8(rgb >> 8), Uint8(rgb));
    for (const VemoRect& r : rects) {
        SDL_Rect s{int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)};
        SDL_FillRect(surface, &s, pixel);
    }
    return SDL_UpdateWindowSurface(window_) == 0;
}

VemoLnxSDLWindow::Pixels::Pixels(void* pixels, int32_t width, int32_t height, int32_t pitch, bool thirty_two) {
    if (width <= 0 || height <= 0 || pixels == nullptr) return;
    surface_ = SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, thirty_two ? 32 : 16, pitch,
                                                  thirty_two ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_RGB555);
    if (surface_ != nullptr) SDL_SetSurfaceBlendMode(surface_, SDL_BLENDMODE_NONE);
}

VemoLnxSDLWindow::Pixels::~Pixels() {
    if (surface_ != nullptr) SDL_FreeSurface(surface_);
}

bool VemoLnxSDLWindow::blit(const void* pixels, int32_t width, int32_t height, int32_t pitch, bool thirty_two,
                            int32_t x, int32_t y) {
    if (width <= 0 || height <= 0) return true;
    const Pixels source(const_cast<void*>(pixels), width, height, pitch, thirty_two);
    return source.valid() && blit(source, x, y);
}

bool VemoLnxSDLWindow::blit(const Pixels& pixels, int32_t x, int32_t y) {
    if (pixels.surface_ == nullptr) return false;
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (target == nullptr) return false;
    SDL_Rect place{x, y, pixels.surface_->w, pixels.surface_->h};
    // SDL clips the destination to the surface and leaves the clipped rectangle in place.
    if (SDL_BlitSurface(pixels.surface_, nullptr, target, &place) != 0) return false;
    if (place.w <= 0 || place.h <= 0) return true;
    return SDL_UpdateWindowSurfaceRects(window_, &place, 1) == 0;
}

void* VemoLnxSDLWindow::owner_of(SDL_Window* window) {
    return window == nullptr ? nullptr : SDL_GetWindowData(window, owner_key);
}

std::string VemoLnxSDLWindow::latin1_to_utf8(const std::string& latin1) {
    std::string utf8;
    utf8.reserve(latin1.size() * 2);
    for (const char c : latin1) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            utf8 += c;
        } else {
            utf8 += char(0xC0 | (u >> 6));
            utf8 += char(0x80 | (u & 0x3F));
        }
    }
    return utf8;
}
