// Another program that owns the CLIPBOARD selection and sends its text as long texts are sent,
// in pieces (X's INCR transfer), from a thread with a connection of its own. Include it after the
// engine's headers, as X11TestConnection.h.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

class X11IncrOwner {
public:
    // `pieces`: the owner stops answering after that many pieces (a program that hangs).
    X11IncrOwner(std::string text, size_t piece, int pieces = -1)
        : text_(std::move(text)), piece_(piece), pieces_limit_(pieces) {
        // The constructor waits up to about two seconds (2000 sleeps of 1 ms) for the thread to
        // report ownership and then returns either way, so a caller checks owned().
        thread_ = std::thread([this] { serve(); });
        for (int i = 0; i < 2000 && !owned_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~X11IncrOwner() {
        // The serve loop reads stop_ on each pass, at most about 1 ms late while nothing is
        // pending; join then waits until the window and connection are gone.
        stop_ = true;
        thread_.join();
    }
    X11IncrOwner(const X11IncrOwner&) = delete;
    X11IncrOwner& operator=(const X11IncrOwner&) = delete;

    bool owned() const { return owned_; }
    int pieces_sent() const { return pieces_; }

private:
    void serve() {
        // Every X call of the owner is made on this connection, opened and closed by the thread;
        // if it cannot open, owned() stays false.
        Display* d = XOpenDisplay(nullptr);
        if (d == nullptr) return;
        const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
                   incr = XInternAtom(d, "INCR", False), targets = XInternAtom(d, "TARGETS", False);
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(d, clipboard, w, CurrentTime);
        XSync(d, False);
        // The sync makes the ownership request reach the server first, so this is true only when
        // the server names this window as the owner.
        owned_ = XGetSelectionOwner(d, clipboard) == w;
        Window requestor = 0;
        Atom property = 0;
        size_t sent = 0;
        bool sending = false;
        while (!stop_) {
            // XPending keeps the loop from blocking in XNextEvent, where it could never see stop_
            // and the destructor's join would wait for ever.
            if (XPending(d) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XSelectionEvent answer{};
                answer.type = SelectionNotify;
                answer.requestor = r.requestor;
                answer.selection = r.selection;
                answer.target = r.target;
                answer.property = r.property;
                answer.time = r.time;
                if (r.target == targets) {
                    const Atom offered[] = {targets, utf8};
                    XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(offered), 2);
                } else if (r.target == utf8) {
                    // The size first, as INCR; the pieces follow as the requestor deletes each.
                    XSelectInput(d, r.requestor, PropertyChangeMask);
                    const long size = long(text_.size());
                    XChangeProperty(d, r.requestor, r.property, incr, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&size), 1);
                    requestor = r.requestor;
                    property = r.property;
                    sent = 0;
                    sending = true;
                } else {
                    // A property of 0 (None) in the answer refuses any target other than TARGETS
                    // and UTF8_STRING.
                    answer.property = 0;
                }
                XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&answer));
                XFlush(d);
            } else if (e.type == PropertyNotify && sending && e.xproperty.window == requestor &&
                       e.xproperty.atom == property && e.xproperty.state == PropertyDelete &&
                       pieces_ != pieces_limit_) {
                // With a 10-byte text and piece 4, successive deletions get 4, 4 and 2 bytes, then
                // an empty piece; pieces_sent() then reads 4, the empty piece included.
                const size_t n = std::min(piece_, text_.size() - sent);
                XChangeProperty(d, requestor, property, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text_.data() + sent), int(n));
                XFlush(d);
                sent += n;
                ++pieces_;
                if (n == 0) sending = false;  // the empty piece ends it
            }
        }
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    }

    std::string text_;
    size_t piece_;
    // With the default -1, pieces_ never equals it, so nothing stops the transfer early.
    int pieces_limit_;
    std::thread thread_;
    std::atomic<bool> owned_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> pieces_{0};
};
