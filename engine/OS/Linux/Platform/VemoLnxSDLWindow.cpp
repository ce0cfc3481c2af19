#include "OS/Linux/Platform/VemoLnxSDLWindow.h"

#include <SDL.h>

#include <algorithm>

#include "Core/VemoStringTools.h"
#include "OS/Linux/Platform/VemoLnxKeyTable.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"

namespace {

constexpr const char* owner_key = "VemoWindow";
constexpr const char* self_key = "VemoLnxSDLWindow";

struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

// A copy of R, G, B, A pixels as an SDL surface that blits without blending.
Surface rgba_copy(const uint8_t* rgba, int32_t width, int32_t height, int32_t pitch) {
    Surface s(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32));
    if (s == nullptr) return s;
    for (int32_t row = 0; row < height; ++row)
        std::copy_n(rgba + size_t(row) * size_t(pitch), size_t(width) * 4,
                    static_cast<uint8_t*>(s->pixels) + size_t(row) * size_t(s->pitch));
    SDL_SetSurfaceBlendMode(s.get(), SDL_BLENDMODE_NONE);
    return s;
}

// R, G, B, A rows of `pitch` bytes packed into rows of width * 4 bytes.
void pack_rgba(const uint8_t* rgba, int32_t width, int32_t height, int32_t pitch, std::vector<uint8_t>& into) {
    const size_t row_bytes = size_t(width) * 4;
    into.resize(row_bytes * size_t(height));
    for (int32_t row = 0; row < height; ++row)
        std::copy_n(rgba + size_t(row) * size_t(pitch), row_bytes,
                    into.begin() + std::ptrdiff_t(size_t(row) * row_bytes));
}

// Copies the rectangle `from` of one surface to (x, y) of another, unblended.
void copy_rect(SDL_Surface* source, const SDL_Rect& from, SDL_Surface* target, int x, int y) {
    SDL_Rect area = from;
    SDL_Rect place{x, y, from.w, from.h};
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(source, &area, target, &place);
}

}  // namespace

struct VemoLnxSDLWindow::Overlay {
    SDL_Rect place{};           // window coordinates
    std::vector<uint8_t> rgba;  // the overlay's own, rows of place.w * 4 bytes
    Surface pixels;             // the same on the surface; none while a presenter draws
    Surface beneath;            // what the surface shows under it
};

VemoLnxSDLWindow::VemoLnxSDLWindow(const Options& options) {
    VemoLnxSDL::start_video();
    // The dummy driver cannot make OpenGL windows, and it loads no OpenGL library either.
    opengl_ = VemoLnxSDL::gl_library_loaded();
    Uint32 flags = options.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (options.borderless) flags |= SDL_WINDOW_BORDERLESS;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (opengl_) flags |= SDL_WINDOW_OPENGL;
    const std::string title = VemoStringTools::latin1_to_utf8(options.title_latin1);
    window_ = SDL_CreateWindow(title.c_str(), options.left, options.top, options.width, options.height, flags);
    if (window_ == nullptr) VEMO_RAISE_SDL();
    SDL_SetWindowData(window_, owner_key, options.owner);
    SDL_SetWindowData(window_, self_key, this);
}

VemoLnxSDLWindow::~VemoLnxSDLWindow() {
    const std::vector<Presenter*> presenters = std::move(presenters_);
    presenters_.clear();
    for (Presenter* presenter : presenters) presenter->presenter_detached();
    end_menu_input();
    SDL_SetWindowData(window_, owner_key, nullptr);
    SDL_SetWindowData(window_, self_key, nullptr);
    SDL_DestroyWindow(window_);
}

void VemoLnxSDLWindow::move(int32_t left, int32_t top) {
    SDL_SetWindowPosition(window_, left, top - bar_height_);
}

void VemoLnxSDLWindow::resize(int32_t width, int32_t height) {
    SDL_SetWindowSize(window_, width, height + bar_height_);
}

void VemoLnxSDLWindow::set_minimum_size(int32_t width, int32_t height) {
    min_width_ = width;
    min_height_ = height;
    SDL_SetWindowMinimumSize(window_, width, height + bar_height_);
}

void VemoLnxSDLWindow::set_maximum_size(int32_t width, int32_t height) {
    max_width_ = width;
    max_height_ = height;
    if (width > 0 && height > 0) SDL_SetWindowMaximumSize(window_, width, height + bar_height_);
}

void VemoLnxSDLWindow::set_bar_height(int32_t height) {
    height = std::max<int32_t>(height, 0);
    if (height == bar_height_) return;
    hide_overlay();
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &w, &h);
    const int32_t content_height = std::max<int32_t>(h - bar_height_, 1);
    const int32_t change = height - bar_height_;
    bar_height_ = height;
    if (min_width_ > 0 || min_height_ > 0)
        SDL_SetWindowMinimumSize(window_, min_width_, min_height_ + bar_height_);
    if (max_width_ > 0 && max_height_ > 0)
        SDL_SetWindowMaximumSize(window_, max_width_, max_height_ + bar_height_);
    SDL_SetWindowSize(window_, w, content_height + bar_height_);
    // The content stays where it was on the desktop while there is room above it.
    SDL_SetWindowPosition(window_, x, std::max(y - change, 0));
}

void VemoLnxSDLWindow::draw_bar(const uint8_t* rgba, int32_t width, int32_t height, int32_t pitch) {
    if (bar_height_ <= 0 || width <= 0 || height <= 0) return;
    bar_picture_width_ = width;
    bar_picture_height_ = std::min(height, bar_height_);
    pack_rgba(rgba, width, bar_picture_height_, pitch, bar_picture_);
    if (presenter() != nullptr) {
        presenter()->present_pictures(false);
        return;
    }
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (target == nullptr) return;
    Surface bar = rgba_copy(rgba, width, bar_picture_height_, pitch);
    if (bar == nullptr) return;
    SDL_Rect place{0, 0, bar->w, bar->h};
    SDL_BlitSurface(bar.get(), nullptr, target, &place);
    if (place.w > 0 && place.h > 0) SDL_UpdateWindowSurfaceRects(window_, &place, 1);
}

void VemoLnxSDLWindow::show_overlay(const uint8_t* rgba, int32_t width, int32_t height, int32_t pitch,
                                    int32_t x, int32_t y) {
    if (presenter() != nullptr) {
        // Replaced in one frame, without showing the window bare in between.
        overlay_.reset();
        if (width > 0 && height > 0) {
            auto overlay = std::make_unique<Overlay>();
            overlay->place = SDL_Rect{x, y, width, height};
            pack_rgba(rgba, width, height, pitch, overlay->rgba);
            overlay_ = std::move(overlay);
        }
        presenter()->present_pictures(true);
        return;
    }
    hide_overlay();
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (target == nullptr || width <= 0 || height <= 0) return;
    auto overlay = std::make_unique<Overlay>();
    overlay->place = SDL_Rect{x, y, width, height};
    overlay->pixels = rgba_copy(rgba, width, height, pitch);
    overlay->beneath.reset(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, target->format->format));
    if (overlay->pixels == nullptr || overlay->beneath == nullptr) return;
    copy_rect(target, overlay->place, overlay->beneath.get(), 0, 0);
    SDL_Rect place = overlay->place;
    SDL_BlitSurface(overlay->pixels.get(), nullptr, target, &place);
    overlay_ = std::move(overlay);
    if (place.w > 0 && place.h > 0) SDL_UpdateWindowSurfaceRects(window_, &place, 1);
}

void VemoLnxSDLWindow::hide_overlay() {
    if (overlay_ == nullptr) return;
    const std::unique_ptr<Overlay> overlay = std::move(overlay_);
    if (presenter() != nullptr) {
        presenter()->present_pictures(false);
        return;
    }
    // An overlay a presenter showed left nothing on the surface.
    if (overlay->beneath == nullptr) return;
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (target == nullptr) return;
    const SDL_Rect whole{0, 0, overlay->place.w, overlay->place.h};
    copy_rect(overlay->beneath.get(), whole, target, overlay->place.x, overlay->place.y);
    SDL_Rect place = overlay->place;
    SDL_IntersectRect(&place, &target->clip_rect, &place);
    if (place.w > 0 && place.h > 0) SDL_UpdateWindowSurfaceRects(window_, &place, 1);
}

const std::vector<uint8_t>* VemoLnxSDLWindow::overlay_picture(int32_t& x, int32_t& y, int32_t& width,
                                                              int32_t& height) const {
    if (overlay_ == nullptr || overlay_->rgba.empty()) return nullptr;
    x = overlay_->place.x;
    y = overlay_->place.y;
    width = overlay_->place.w;
    height = overlay_->place.h;
    return &overlay_->rgba;
}

void VemoLnxSDLWindow::add_presenter(Presenter* presenter) {
    if (presenter == nullptr) return;
    // Pictures shown on the surface are not there for a presenter; a presenter's are there for
    // the next one, whose frame (being prepared now) shows them.
    if (presenters_.empty()) overlay_.reset();
    presenters_.erase(std::remove(presenters_.begin(), presenters_.end(), presenter), presenters_.end());
    presenters_.push_back(presenter);
}

void VemoLnxSDLWindow::remove_presenter(Presenter* presenter) {
    const auto at = std::find(presenters_.begin(), presenters_.end(), presenter);
    if (at == presenters_.end()) return;
    const bool was_showing = at + 1 == presenters_.end();
    presenters_.erase(at);
    if (!was_showing) return;
    if (presenters_.empty()) {
        overlay_.reset();  // nor are a presenter's on the surface
        return;
    }
    // The target that still draws shows the bar and an open menu now, over the last frame it
    // kept when it has one.
    presenters_.back()->present_pictures(overlay_ != nullptr);
}

void VemoLnxSDLWindow::compose_overlay(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (overlay_ == nullptr || overlay_->beneath == nullptr) return;
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (target == nullptr) return;
    const SDL_Rect drawn{x, y, width, height};
    SDL_Rect common;
    if (!SDL_IntersectRect(&drawn, &overlay_->place, &common)) return;
    // What was drawn goes beneath the overlay; the overlay stays on top.
    const int ox = common.x - overlay_->place.x, oy = common.y - overlay_->place.y;
    copy_rect(target, common, overlay_->beneath.get(), ox, oy);
    copy_rect(overlay_->pixels.get(), SDL_Rect{ox, oy, common.w, common.h}, target, common.x, common.y);
}

void VemoLnxSDLWindow::drawable_size(int32_t& width, int32_t& height) const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    width = w;
    height = h;
}

VemoLnxSDLWindow* VemoLnxSDLWindow::of(SDL_Window* window) {
    return window == nullptr ? nullptr : static_cast<VemoLnxSDLWindow*>(SDL_GetWindowData(window, self_key));
}

bool VemoLnxSDLWindow::next_menu_input(MenuInput& input, int32_t timeout_ms) {
    input = MenuInput{};
    if (!menu_input_) {
        menu_input_ = true;
        SDL_GetWindowSize(window_, &menu_width_, &menu_height_);
        // The program hears no wheel; a long menu scrolls with it.
        if (SDL_EventState(SDL_MOUSEWHEEL, SDL_QUERY) == SDL_IGNORE) {
            SDL_EventState(SDL_MOUSEWHEEL, SDL_ENABLE);
            wheel_switched_on_ = true;
        }
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, timeout_ms) != 1) return false;
    // Pointer positions of any of our windows, turned into this window's coordinates.
    const auto place = [&](uint32_t window_id, int32_t x, int32_t y) {
        int ox = 0, oy = 0, mx = 0, my = 0;
        if (SDL_Window* from = SDL_GetWindowFromID(window_id)) SDL_GetWindowPosition(from, &ox, &oy);
        SDL_GetWindowPosition(window_, &mx, &my);
        input.x = ox + x - mx;
        input.y = oy + y - my;
    };
    switch (e.type) {
        case SDL_MOUSEMOTION:
            input.kind = MenuInput::motion;
            place(e.motion.windowID, e.motion.x, e.motion.y);
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            input.kind = e.type == SDL_MOUSEBUTTONDOWN ? MenuInput::press : MenuInput::release;
            place(e.button.windowID, e.button.x, e.button.y);
            return true;
        case SDL_MOUSEWHEEL: {
            input.kind = MenuInput::wheel;
            int x = 0, y = 0;
            SDL_GetGlobalMouseState(&x, &y);
            int mx = 0, my = 0;
            SDL_GetWindowPosition(window_, &mx, &my);
            input.x = x - mx;
            input.y = y - my;
            input.steps = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            return true;
        }
        case SDL_KEYDOWN:
            input.kind = MenuInput::key;
            input.key_code = VemoLnxKeyTable::code_from_scancode(e.key.keysym.scancode);
            if (input.key_code == VemoLnxKeyTable::no_key) input.key_code = -1;
            input.repeat = e.key.repeat != 0;
            return true;
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
        case SDL_TEXTEDITING:
            return true;  // the menu's own keys, or nothing the program hears
        case SDL_SYSWMEVENT:
            // Queued only for a host program that asked SDL for them (the engine notes what it
            // needs of them as SDL takes them in); the message lasts until the next read, so
            // it cannot be kept.
            return true;
        case SDL_WINDOWEVENT:
            if (e.window.windowID == SDL_GetWindowID(window_)) {
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_EXPOSED:
                        input.kind = MenuInput::redraw;
                        break;
                    // The pointer went off the window: SDL's last position of it, clamped to
                    // the window, no longer says where it is.
                    case SDL_WINDOWEVENT_LEAVE:
                        input.kind = MenuInput::outside;
                        break;
                    // The user went to another program, closes or hides the window.
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                    case SDL_WINDOWEVENT_CLOSE:
                    case SDL_WINDOWEVENT_HIDDEN:
                    case SDL_WINDOWEVENT_MINIMIZED:
                        input.kind = MenuInput::leave;
                        break;
                    // Another size than the menu was laid out for (the engine's own resizes
                    // before the menu opened come back here too).
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_RESIZED:
                        if (e.window.data1 != menu_width_ || e.window.data2 != menu_height_)
                            input.kind = MenuInput::leave;
                        break;
                    default:
                        break;
                }
            } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                input.kind = MenuInput::redraw;
            }
            break;
        case SDL_QUIT:
            input.kind = MenuInput::leave;
            break;
        default:
            break;
    }
    // Everything else is the program's: kept for it, in order, until the menu goes.
    held_.push_back(e);
    return true;
}

void VemoLnxSDLWindow::end_menu_input() {
    menu_input_ = false;
    if (wheel_switched_on_) {
        SDL_EventState(SDL_MOUSEWHEEL, SDL_IGNORE);
        wheel_switched_on_ = false;
    }
    if (held_.empty()) return;
    // The kept events go before whatever came after the menu closed.
    std::vector<SDL_Event> later;
    SDL_Event chunk[64];
    for (int n; (n = SDL_PeepEvents(chunk, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0;)
        for (int i = 0; i < n; ++i)
            if (chunk[i].type != SDL_SYSWMEVENT) later.push_back(chunk[i]);
    std::vector<SDL_Event> events = std::move(held_);
    held_.clear();
    events.insert(events.end(), later.begin(), later.end());
    const int added = SDL_PeepEvents(events.data(), int(events.size()), SDL_ADDEVENT, 0, 0);
    // A full queue loses the rest; dropped paths are the events' own.
    for (size_t i = size_t(std::max(added, 0)); i < events.size(); ++i)
        if (events[i].type == SDL_DROPFILE || events[i].type == SDL_DROPTEXT) SDL_free(events[i].drop.file);
}

void VemoLnxSDLWindow::set_title(const std::string& latin1) {
    SDL_SetWindowTitle(window_, VemoStringTools::latin1_to_utf8(latin1).c_str());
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
    top = y + bar_height_;
    width = w;
    height = std::max<int32_t>(h - bar_height_, 0);
}

bool VemoLnxSDLWindow::fill(const std::vector<VemoRect>& rects, uint32_t rgb) {
    if (presenter() != nullptr) return false;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return false;
    const Uint32 pixel = SDL_MapRGB(surface->format, Uint8(rgb >> 16), Uint8(rgb >> 8), Uint8(rgb));
    for (const VemoRect& r : rects) {
        SDL_Rect s{int(r.left), int(r.top) + bar_height_, int(r.right - r.left), int(r.bottom - r.top)};
        // The bar is not the content's.
        if (s.y < bar_height_) {
            s.h -= bar_height_ - s.y;
            s.y = bar_height_;
        }
        if (s.w <= 0 || s.h <= 0) continue;
        SDL_FillRect(surface, &s, pixel);
        compose_overlay(s.x, s.y, s.w, s.h);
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
    if (pixels.surface_ == nullptr || presenter() != nullptr) return false;
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (target == nullptr) return false;
    SDL_Rect from{0, 0, pixels.surface_->w, pixels.surface_->h};
    // Content above its top would land in the bar.
    if (y < 0) {
        from.y = -y;
        from.h += y;
        y = 0;
    }
    if (from.h <= 0) return true;
    SDL_Rect place{x, y + bar_height_, from.w, from.h};
    // SDL clips the destination to the surface and leaves the clipped rectangle in place.
    if (SDL_BlitSurface(pixels.surface_, &from, target, &place) != 0) return false;
    if (place.w <= 0 || place.h <= 0) return true;
    compose_overlay(place.x, place.y, place.w, place.h);
    return SDL_UpdateWindowSurfaceRects(window_, &place, 1) == 0;
}

void* VemoLnxSDLWindow::owner_of(SDL_Window* window) {
    return window == nullptr ? nullptr : SDL_GetWindowData(window, owner_key);
}

