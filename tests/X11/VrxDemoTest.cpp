// The built vrx_demo through a real X server, as a user sees it: its window is resized from
// outside (as a window manager does for a user's drag) and the screen is read back from the
// server. Its CTest entry starts an Xvfb of its own, so no other test's window covers the demo's.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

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

// The 0xRRGGBB colour of a pixel of the window as the server shows it.
uint32_t pixel_of(Display* display, Window window, int x, int y) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    XSync(display, False);  // an error of the request above is handled now
    if (image == nullptr) return 0xFFFFFFFF;
    const unsigned long value = XGetPixel(image, 0, 0);
    const auto channel = [value](unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        return uint32_t((value >> shift) & 0xFF);
    };
    const uint32_t rgb =
        (channel(image->red_mask) << 16) | (channel(image->green_mask) << 8) | channel(image->blue_mask);
    XDestroyImage(image);
    return rgb;
}

// Within a step or two of each channel of the expected colour.
bool near_colour(uint32_t rgb, uint32_t expected) {
    for (int shift : {0, 8, 16}) {
        const int a = int((rgb >> shift) & 0xFF), b = int((expected >> shift) & 0xFF);
        if (std::abs(a - b) > 2) return false;
    }
    return true;
}

// The demo's clear colour in 8-bit channels.
constexpr uint32_t dark_blue = 0x0C112E;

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
               near_colour(pixel_of(display_, window, a.width - 5, a.height - 5), dark_blue);
    })) << "the first picture";

    XResizeWindow(display_, window, 700, 500);
    XFlush(display_);
    ASSERT_TRUE(wait_until([&] {
        return XGetWindowAttributes(display_, window, &a) != 0 && a.width == 700 && a.height == 500;
    }));
    uint32_t corner = 0;
    const bool filled = wait_until([&] {
        corner = pixel_of(display_, window, 690, 490);
        return near_colour(corner, dark_blue);
    });
    EXPECT_TRUE(filled) << "the far corner shows 0x" << std::hex << corner;
    // So does the top of the content beyond the first picture's width.
    EXPECT_TRUE(near_colour(pixel_of(display_, window, 690, 60), dark_blue));
    EXPECT_TRUE(close_demo(window));
}

}  // namespace
