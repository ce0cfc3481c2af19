// The built vrx_demo through a real X server, as a user sees it: its window is resized from
// outside (as a window manager does for a user's drag) and the screen is read back from the
// server. Its CTest entry starts an Xvfb of its own, so no other test's window covers the demo's.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "X11/X11ScreenGrab.h"

namespace {

constexpr auto patience = std::chrono::seconds(60);

// Looks at the condition every 50 ms until it holds or the patience runs out.
bool wait_until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The top-level window of that title, or 0.
Window window_titled(Display* display, const std::string& title) {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Within a step or two of each channel of the colour the pixel of the window should show.
bool shows(Display* display, Window window, int x, int y, X11Pixel expected) {
    const std::vector<X11Pixel> p = grab_pixels(display, window, x, y, 1, 1);
    if (p.empty()) return false;
    return std::abs(p[0].r - expected.r) <= 2 && std::abs(p[0].g - expected.g) <= 2 &&
           std::abs(p[0].b - expected.b) <= 2;
}

// The demo's clear colour in 8-bit channels.
constexpr X11Pixel dark_blue{12, 17, 46};

class VrxDemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A window that goes or changes size while it is read gives an error, not an exit.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        if (demo_ > 0) {
            // Still running: the test failed before the demo was closed.
            kill(demo_, SIGKILL);
            waitpid(demo_, nullptr, 0);
        }
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    void start_demo(const char* size) {
        demo_ = fork();
        ASSERT_GE(demo_, 0);
        if (demo_ == 0) {
            execl(VRX_DEMO_PROGRAM, VRX_DEMO_PROGRAM, "--size", size, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // Asks the window to close as a window manager's close button does; true once the demo has
    // ended with status 0.
    bool close_demo(Window window) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &e);
        XFlush(display_);
        int status = -1;
        const bool ended = wait_until([&] { return waitpid(demo_, &status, WNOHANG) == demo_; });
        if (!ended) return false;
        demo_ = 0;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    Display* display_ = nullptr;
    pid_t demo_ = 0;
};

// Made at 320 x 240, the window is then made 700 x 500: the picture follows, so the far corner
// of the larger window shows the clear colour, where a picture kept at the first size leaves
// black.
TEST_F(VrxDemoTest, ThePictureFillsTheWindowAfterAResize) {
    ASSERT_NO_FATAL_FAILURE(start_demo("320x240"));
    Window window = 0;
    ASSERT_TRUE(wait_until([&] { return (window = window_titled(display_, "Vemorix software renderer")) != 0; }));
    // The first picture reaches the window's far corner (the menu bar lies above the content).
    XWindowAttributes a{};
    ASSERT_TRUE(wait_until([&] {
        return XGetWindowAttributes(display_, window, &a) != 0 && a.map_state == IsViewable && a.width == 320 &&
               shows(display_, window, a.width - 5, a.height - 5, dark_blue);
    })) << "the first picture";

    XResizeWindow(display_, window, 700, 500);
    XFlush(display_);
    ASSERT_TRUE(wait_until([&] {
        return XGetWindowAttributes(display_, window, &a) != 0 && a.width == 700 && a.height == 500;
    }));
    EXPECT_TRUE(wait_until([&] { return shows(display_, window, 690, 490, dark_blue); })) << "the far corner";
    // So does the top of the content beyond the first picture's width.
    EXPECT_TRUE(shows(display_, window, 690, 60, dark_blue));
    EXPECT_TRUE(close_demo(window));
}

}  // namespace
