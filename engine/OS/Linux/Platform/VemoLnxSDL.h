// VemoLnxSDL: the process's one start of SDL's video layer, made on first real use (a video
// engine, window, cursor, clipboard or event call) and ended at exit, plus the clipboard and
// cursor calls that need nothing more than that start.
#pragma once

#include <cstdint>
#include <string>

class VemoLnxSDL {
public:
    // Starts SDL video once for the process; later calls return at once, except the first after
    // the host program quit SDL and started it again: SDL forgot the engine's hints and freed the
    // cursors and the OpenGL library, and that call begins a new run: it sets the hints again,
    // loads the library again and sets the cursor's last shape and hiding again. A failure raises
    // 15 with result -1 and SDL's message, and the next call tries again; so does a call while
    // the host has quit SDL and not started it again.
    static void start_video();
    // The same, answering false instead of raising.
    static bool try_start_video();
    static bool video_started();
    // The number of the run of SDL the engine works in, which changes when the host program quits
    // SDL and starts it again (what was learnt of the run before does not hold); 0 while SDL video
    // does not run. It starts nothing.
    static uint32_t current_run();

    // Chooses the video driver ("dummy", "x11"...) for the start to come; it cannot change a
    // running start, which answers false.
    static bool choose_video_driver(const char* driver);
    // The running driver's name, empty before the start.
    static std::string current_video_driver();
    // Whether the running driver shows windows on a desktop. Where no display can be reached,
    // SDL falls back to a driver that draws into memory only (offscreen, dummy): a program that
    // means to show something tells its user instead, unless the user chose such a driver
    // (SDL_VIDEODRIVER). False before the start.
    static bool shows_windows();
    // Why no display could be opened, from the variables that name one: that none is named, or
    // the X and Wayland displays named that cannot be reached.
    static std::string no_display_reason();

    // Whether the driver could load an OpenGL library, asked once in each run.
    static bool gl_library_loaded();

    // Raises 15 with result -1 and SDL's current error text.
    [[noreturn]] static void raise_sdl_error(const char* file, int line);

    // The clipboard holds UTF-8 C text. Each answers false when SDL video cannot start.
    static bool set_clipboard_text(const std::string& utf8);
    static bool has_clipboard_text();
    static bool get_clipboard_text(std::string& utf8);

    enum SystemCursor { cursor_arrow, cursor_wait };
    // Sets a system cursor, made once in each run; false where the driver has none or SDL video
    // does not run. The shape is set again in a new run.
    static bool set_system_cursor(SystemCursor which);
    // Shows or hides the cursor; answers whether it is shown afterwards. A hidden cursor is
    // hidden again in a new run.
    static bool show_cursor(bool shown);
    static bool cursor_shown();
};

#define VEMO_RAISE_SDL() VemoLnxSDL::raise_sdl_error(__FILE__, __LINE__)
