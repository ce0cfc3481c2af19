#include "OS/Linux/Platform/VemoLnxSDL.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "Core/VemoError.h"
#include "OS/Linux/Platform/VemoLnxX11Selection.h"

// Last: Xlib's macros (None, Bool, Status...) would break the headers above.
#include <SDL_syswm.h>

namespace {

struct SDLState {
    bool started = false;
    bool gl_loaded = false;
    // An event type of ours, switched off at the start: SDL forgets that when it is quit, which
    // tells a start of the host program's own (0: none could be had).
    Uint32 run_marker = 0;
    uint32_t runs = 0;  // runs begun, the one the engine works in last
    // The event marker above outlives a restart of video alone while the host keeps SDL's events
    // running for something else (joysticks, audio, sensors). The OpenGL library the run loaded
    // tells such a restart (SDL unloads it with its video, and the engine's load keeps it while
    // the host loads and unloads it); where none could be loaded (the dummy and offscreen
    // drivers) a hidden window of ours does, which SDL destroys with its video: its id. 0: none.
    uint32_t run_window = 0;
    SDL_Cursor* cursors[2] = {nullptr, nullptr};
    // What the engine asked of the cursor last, set again in a new run: SDL forgets both.
    int shape = -1;  // a SystemCursor; -1: none asked for
    bool hidden = false;
};

// The name under which the run's hidden window carries the state's address.
constexpr const char* run_window_key = "VemoLnxSDLRun";

SDLState& state() {
    static SDLState s;
    return s;
}

// SDL must neither take the process's signals (the host program owns them) nor quit or minimise
// on its own when windows close or lose the focus. SDL_Quit forgets hints: each run gets them.
void set_hints() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
}

bool apply_cursor_shape(SDLState& s) {
    if (s.shape < 0) return true;
    SDL_Cursor*& cursor = s.cursors[s.shape];
    if (cursor == nullptr) {
        cursor = SDL_CreateSystemCursor(s.shape == VemoLnxSDL::cursor_wait ? SDL_SYSTEM_CURSOR_WAIT
                                                                            : SDL_SYSTEM_CURSOR_ARROW);
        if (cursor == nullptr) return false;
    }
    SDL_SetCursor(cursor);
    return true;
}

// What the start does in each run of SDL: SDL frees the cursors and unloads the OpenGL library
// when it is quit, and a host program may quit it and start it again. The cursor's shape and
// hiding, which the engine counts apart from SDL, are set again.
void begin_run(SDLState& s) {
    ++s.runs;
    set_hints();
    for (SDL_Cursor*& c : s.cursors) c = nullptr;
    if (s.run_marker == 0) {
        const Uint32 marker = SDL_RegisterEvents(1);
        s.run_marker = marker != Uint32(-1) ? marker : 0;
    }
    if (s.run_marker != 0) SDL_EventState(s.run_marker, SDL_DISABLE);
    s.gl_loaded = SDL_GL_LoadLibrary(nullptr) == 0;
    s.run_window = 0;
    if (!s.gl_loaded) {
        if (SDL_Window* const marker = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN)) {
            SDL_SetWindowData(marker, run_window_key, &s);
            s.run_window = SDL_GetWindowID(marker);
        }
    }
    apply_cursor_shape(s);
    if (s.hidden) SDL_ShowCursor(SDL_DISABLE);
    SDL_ClearError();
}

// Whether SDL, or its video alone, has been quit since the run began (and maybe started again).
bool run_ended(const SDLState& s) {
    if (s.run_marker != 0 && SDL_EventState(s.run_marker, SDL_QUERY) != SDL_DISABLE) return true;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return true;
    if (s.gl_loaded) return SDL_GL_GetProcAddress("glGetString") == nullptr;
    if (s.run_window == 0) return false;
    // Window ids start again in a new run: the one of that id must be ours.
    SDL_Window* const marker = SDL_GetWindowFromID(s.run_window);
    return marker == nullptr || SDL_GetWindowData(marker, run_window_key) != &s;
}

// Ends SDL at exit so that the display connection and the driver's threads go cleanly.
struct SDLCleanUp {
    ~SDLCleanUp() {
        SDLState& s = state();
        if (!s.started) return;
        if (run_ended(s)) {
            // Freed with the run that made them; the library is SDL's to unload.
            for (SDL_Cursor*& c : s.cursors) c = nullptr;
            s.gl_loaded = false;
        }
        for (SDL_Cursor*& c : s.cursors) {
            if (c != nullptr) SDL_FreeCursor(c);
            c = nullptr;
        }
        if (s.gl_loaded) SDL_GL_UnloadLibrary();
        SDL_Quit();
        s.started = false;
    }
};

SDLCleanUp& clean_up() {
    static SDLCleanUp c;
    return c;
}

// Whether SDL video runs, the run begun when the host program started SDL again since; false
// while the host has quit it and not started it again.
bool follow_run(SDLState& s) {
    if (!run_ended(s)) return true;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    begin_run(s);
    return true;
}

}  // namespace

bool VemoLnxSDL::try_start_video() {
    SDLState& s = state();
    if (s.started) return follow_run(s);
    clean_up();  // built before the first start, so it is destroyed after any later static user
    set_hints();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    s.started = true;
    begin_run(s);
    return true;
}

void VemoLnxSDL::start_video() {
    if (!try_start_video()) VEMO_RAISE_SDL();
}

bool VemoLnxSDL::video_started() {
    return state().started;
}

bool VemoLnxSDL::choose_video_driver(const char* driver) {
    if (state().started) return current_video_driver() == driver;
    // Above the environment's SDL_VIDEODRIVER: the caller's choice is the one that counts.
    return SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE) == SDL_TRUE;
}

std::string VemoLnxSDL::current_video_driver() {
    if (!state().started) return std::string();
    const char* name = SDL_GetCurrentVideoDriver();
    return name != nullptr ? std::string(name) : std::string();
}

bool VemoLnxSDL::shows_windows() {
    if (!state().started) return false;
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen && *chosen) return true;
    const std::string driver = current_video_driver();
    return !driver.empty() && driver != "offscreen" && driver != "dummy";
}

std::string VemoLnxSDL::no_display_reason() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string named;
    if (x11 && *x11) named = "the X display \"" + std::string(x11) + "\"";
    if (wayland && *wayland)
        named += (named.empty() ? "" : " and ") + ("the Wayland display \"" + std::string(wayland) + "\"");
    if (named.empty()) return "DISPLAY (X11) or WAYLAND_DISPLAY (Wayland) must name a display";
    return named + " cannot be reached";
}

uint32_t VemoLnxSDL::current_run() {
    SDLState& s = state();
    return s.started && follow_run(s) ? s.runs : 0;
}

bool VemoLnxSDL::gl_library_loaded() {
    return try_start_video() && state().gl_loaded;
}

void VemoLnxSDL::raise_sdl_error(const char* file, int line) {
    throw VemoError(vrx_Err_OSError, -1, SDL_GetError(), file, line);
}

bool VemoLnxSDL::set_clipboard_text(const std::string& utf8) {
    return try_start_video() && SDL_SetClipboardText(utf8.c_str()) == 0;
}

namespace {

// Under X, a window of SDL's connection (0: none or another driver): the clipboard SDL owns is
// its own to read.
bool x11_driver(uint32_t& sdl_window) {
    sdl_window = 0;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) return false;
    // SDL numbers its windows from 1.
    for (Uint32 id = 1; id < 256 && sdl_window == 0; ++id) {
        SDL_Window* window = SDL_GetWindowFromID(id);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
            sdl_window = uint32_t(info.info.x11.window);
    }
    return true;
}

}  // namespace

bool VemoLnxSDL::has_clipboard_text() {
    if (!try_start_video()) return false;
    if (SDL_HasClipboardText() == SDL_TRUE) return true;
    // A long text its owner sends in pieces is no text to SDL.
    uint32_t sdl_window = 0;
    return x11_driver(sdl_window) && VemoLnxX11Selection::clipboard_has_text(sdl_window);
}

bool VemoLnxSDL::get_clipboard_text(std::string& utf8) {
    utf8.clear();
    if (!try_start_video()) return false;
    // SDL answers an empty string, never null, when it has nothing; it is freed either way.
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return false;
    utf8 = text;
    SDL_free(text);
    uint32_t sdl_window = 0;
    if (utf8.empty() && x11_driver(sdl_window)) VemoLnxX11Selection::read_clipboard(utf8, sdl_window);
    return true;
}

bool VemoLnxSDL::set_system_cursor(SystemCursor which) {
    SDLState& s = state();
    s.shape = which == cursor_wait ? cursor_wait : cursor_arrow;
    return try_start_video() && apply_cursor_shape(s);
}

bool VemoLnxSDL::show_cursor(bool shown) {
    state().hidden = !shown;
    if (!try_start_video()) return false;
    SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
    return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

bool VemoLnxSDL::cursor_shown() {
    return try_start_video() && SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}
