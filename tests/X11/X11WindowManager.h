// A window manager (openbox) on a test's X display, for tests of what a desktop's manager does
// to the engine's windows. Include it after the engine's headers, as X11TestConnection.h.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// clang-format off
#include <X11/Xlib.h>
// clang-format on

// A window manager (openbox) on the test's display for one test: it gives the focus on a
// click, as desktops do. Ended when it goes.
struct WindowManager {
    explicit WindowManager(Display* display) {
        // The check window a manager of an earlier test named may still be on the root.
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        XDeleteProperty(display, DefaultRootWindow(display), check);
        XSync(display, False);
        pid = fork();
        if (pid == 0) {
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        // It manages the screen once the root window names its check window.
        for (int i = 0; i < 1000 && pid > 0 && !running; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type,
                                   &format, &count, &after, &data) == Success &&
                data != nullptr) {
                running = count > 0;
                XFree(data);
            }
            if (!running) usleep(10000);
        }
    }
    ~WindowManager() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    pid_t pid = -1;
    bool running = false;
};
