// A window manager (openbox) on a test's X display, for tests of what a desktop's manager does
// to the engine's windows. Include it after the engine's headers, as X11TestConnection.h.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

// Whether the root window's list of managed windows (_NET_CLIENT_LIST) names `window`.
inline bool x11_window_managed(Display* display, Window window) {
    const Atom list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 1024, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if (type == XA_WINDOW && format == 32) {
            const auto* windows = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i) found = found || windows[i] == window;
        }
        XFree(data);
    }
    return found;
}

// A window manager (openbox) on the test's display for one test: it gives the focus on a
// click, as desktops do. Once made, it manages every window mapped after (running is false when
// it could not start or never managed a window). Ended when it goes.
struct WindowManager {
    explicit WindowManager(Display* display) {
        pid = fork();
        if (pid == 0) {
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid < 0) return;
        // It names its check window on the root a while before it manages windows, and a map
        // request that comes meanwhile is lost for good (the window would never show, and SDL
        // waits for its map without end). A window of the helper's own tells: it is mapped
        // again now and then until the manager lists it among the windows it manages.
        const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        for (int i = 0; i < 3000 && !running; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;  // it ended: not installed, or another manager holds the display
                break;
            }
            if (i % 10 == 0) XMapWindow(display, probe);
            XSync(display, False);
            running = x11_window_managed(display, probe);
            if (!running) usleep(10000);
        }
        XDestroyWindow(display, probe);
        XSync(display, False);
    }
    ~WindowManager() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    pid_t pid = -1;
    bool running = false;
};
